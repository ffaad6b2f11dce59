#pragma once

#include <string>
#include <string_view>

#include "cps/core/error.hpp"

namespace cps {

// The text users read for a failed system call: a Chinese sentence for the common
// causes with the system's own words in brackets ("找不到该文件或设备（No such file or
// directory）"); other causes keep the system's words alone.
std::string systemErrorText(int errnum);

Error systemError(int errnum);

// "operation subject: cause" for a failed call on a file or path ("open /tmp/x: …").
Error systemCallFailed(std::string_view operation, std::string_view subject, int errnum);

}  // namespace cps
