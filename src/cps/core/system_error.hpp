#pragma once

#include <string>

#include "cps/core/error.hpp"

namespace cps {

// The text users read for a failed system call: a Chinese sentence for the common
// causes with the system's own words in brackets ("找不到该文件或设备（No such file or
// directory）"); other causes keep the system's words alone.
std::string systemErrorText(int errnum);

Error systemError(int errnum);

}  // namespace cps
