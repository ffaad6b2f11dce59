#include "cps/core/utf8.hpp"

#include <algorithm>

namespace cps::utf8 {

std::pair<char32_t, std::size_t> decodeRune(std::string_view text) {
  if (text.empty()) return {kInvalid, 0};
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char b0 = byte(0);
  if (b0 < 0x80) return {b0, 1};
  std::size_t size = b0 >= 0xF5 ? 0 : b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 ? 2 : 0;
  if (size == 0 || text.size() < size) return {kInvalid, 1};
  char32_t rune = b0 & (size == 2 ? 0x1F : size == 3 ? 0x0F : 0x07);
  for (std::size_t i = 1; i < size; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {kInvalid, 1};
    rune = (rune << 6) | (byte(i) & 0x3F);
  }
  bool overlong = (size == 3 && rune < 0x800) || (size == 4 && rune < 0x10000);
  bool surrogate = rune >= 0xD800 && rune <= 0xDFFF;
  if (overlong || surrogate || rune > 0x10FFFF) return {kInvalid, 1};
  return {rune, size};
}

std::string encodeRune(char32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = 0xFFFD;
  std::string out;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
  return out;
}

std::size_t countRunes(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++n) i += decodeRune(text.substr(i)).second;
  return n;
}

std::string firstRunes(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < count && i < text.size(); ++n) i += decodeRune(text.substr(i)).second;
  return std::string(text.substr(0, i));
}

bool isValid(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    auto [rune, size] = decodeRune(text.substr(i));
    if (rune == kInvalid) return false;
    i += size;
  }
  return true;
}

bool isPrintable(char32_t r) {
  if (r < 0x20 || r == 0x7F) return false;
  if (r < 0x7F) return true;
  if (r < 0xA0) return false;
  switch (r) {
    case 0xA0: case 0xAD: case 0x1680: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
    case 0x2028: case 0x2029:
      return false;
    default: break;
  }
  if (r >= 0x2000 && r <= 0x200F) return false;
  if (r >= 0x202A && r <= 0x202E) return false;
  if (r >= 0x2060 && r <= 0x206F) return false;
  if (r >= 0xE000 && r <= 0xF8FF) return false;
  if (r >= 0xFFF9 && r <= 0xFFFB) return false;
  if ((r & 0xFFFE) == 0xFFFE) return false;
  return true;
}

bool isWhiteSpace(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

std::string_view trimWhiteSpace(std::string_view text) {
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size();) {
    auto [rune, size] = decodeRune(text.substr(i));
    if (!isWhiteSpace(rune)) {
      begin = std::min(begin, i);
      end = i + size;
    }
    i += size;
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

}  // namespace cps::utf8
