#pragma once

#include <string_view>

#include "cps/core/error.hpp"

// Logs a failed start and tells the user: in a message box where a display can be
// opened and `dialogAllowed`, else on the console.
void showStartupError(const cps::Error& error, std::string_view logPath, bool dialogAllowed);
