#pragma once

#include <string>
#include <string_view>

#include "cps/core/error.hpp"

namespace ui {

// The base name of a path a file dialog chose. The browser shell's paths
// ("upload:NAME", "download:NAME") name only the file.
std::string chosenFileName(std::string_view path);

// Passes when `given` equals `expected` byte for byte; otherwise the
// `confirmation_required` bridge error that names the expected text.
cps::Result<void> requireConfirmation(std::string_view given, std::string_view expected);

}  // namespace ui
