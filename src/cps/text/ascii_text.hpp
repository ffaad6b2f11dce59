#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "cps/core/utf8.hpp"

namespace cps {

inline bool isPrintableAscii(std::uint32_t c) { return c >= 0x20 && c <= 0x7E; }

// The printable ASCII text at the start of a field (up to its first zero byte or
// first non-printable byte), trimmed.
inline std::string asciiField(std::span<const std::uint8_t> bytes) {
  auto end = std::ranges::find_if_not(bytes, [](std::uint8_t b) { return isPrintableAscii(b); });
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(end - bytes.begin()));
  return std::string(utf8::trimWhiteSpace(text));
}

// The text with ASCII letters in lower or upper case; other bytes unchanged.
inline std::string asciiLower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}
inline std::string asciiUpper(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  return out;
}

}  // namespace cps
