#pragma once

#include <string>
#include <string_view>

#include "cps/core/error.hpp"

// The program's texts are UTF-8; the Windows API speaks UTF-16. Windows builds only.
namespace cps {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The system's words for a Windows error code (GetLastError), with the code.
std::string windowsErrorText(unsigned long code);

// "operation subject: cause" for a failed Windows call on a file or device.
Error windowsCallFailed(std::string_view operation, std::string_view subject, unsigned long code);

}  // namespace cps
