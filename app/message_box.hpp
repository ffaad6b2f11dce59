#pragma once

#include <string>
#include <string_view>

#include "cps/core/error.hpp"

// A native message box with the error icon, titled `title`, brought to the foreground;
// it returns once the user has closed it.
cps::Result<void> showErrorBox(std::string_view title, const std::string& text);
