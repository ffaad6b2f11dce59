#pragma once

#include <string>
#include <string_view>

#include "cps/core/error.hpp"

namespace ui {

// A path a file dialog chose, as its user knows it: the browser shell's paths
// ("upload:NAME", "download:NAME") without their scheme, others as they are.
std::string shownFilePath(std::string_view path);

// The base name of a path a file dialog chose.
std::string chosenFileName(std::string_view path);

// Passes when `given` equals `expected` byte for byte; otherwise the
// `confirmation_required` bridge error that names the expected text.
cps::Result<void> requireConfirmation(std::string_view given, std::string_view expected);

}  // namespace ui
