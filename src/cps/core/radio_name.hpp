#pragma once

#include <string_view>

namespace cps {

// How the program's texts name the radio it programs. The user also gives it back to
// confirm that a DAT file is this radio's, since the file carries no model mark.
inline constexpr std::string_view kRadioName = "Talvex 手台";

}  // namespace cps
