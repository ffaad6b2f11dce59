#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

// Small UTF-8 helpers for the formatter and text checks.
namespace cps::utf8 {

inline constexpr char32_t kInvalid = 0xFFFFFFFF;

// The first rune of `text` and its size in bytes; kInvalid with size 1 for a bad byte.
std::pair<char32_t, std::size_t> decodeRune(std::string_view text);
std::string encodeRune(char32_t rune);
std::size_t countRunes(std::string_view text);
std::string firstRunes(std::string_view text, std::size_t count);
bool isValid(std::string_view text);
// Printable as Go's unicode.IsPrint sees it: no controls, no format characters, and of
// the spaces only ASCII space.
bool isPrintable(char32_t rune);

}  // namespace cps::utf8
