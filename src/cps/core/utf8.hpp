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
// Go's unicode.IsSpace: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F and U+3000.
bool isWhiteSpace(char32_t rune);
// `text` without leading and trailing white space; invalid bytes count as text.
std::string_view trimWhiteSpace(std::string_view text);

}  // namespace cps::utf8
