#pragma once

#include <string_view>

#include "cps/core/error.hpp"

namespace ui {

// Passes when `given` equals `expected` byte for byte; otherwise the
// `confirmation_required` bridge error that names the expected text.
cps::Result<void> requireConfirmation(std::string_view given, std::string_view expected);

}  // namespace ui
