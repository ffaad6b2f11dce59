#pragma once

#include <cstdint>
#include <string_view>

namespace cps {

inline bool isPrintableAscii(std::uint32_t c) { return c >= 0x20 && c <= 0x7E; }

// `text` without surrounding white space (space, tab, line breaks, form feed).
inline std::string_view trimSpace(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace cps
