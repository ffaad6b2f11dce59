#pragma once

#include <ctime>
#include <string>

// What the C library says, where Linux and Windows spell the call differently.
namespace cps {

// The C library's description of an errno value; "errno N" when it has none.
std::string errnoDescription(int errnum);

// `moment` in the local time zone.
std::tm localTime(std::time_t moment);

}  // namespace cps
