/*
 * Converts text to and from percent-encoding and breaks query strings into decoded names and
 * values. Queries are split on their separators first and decoded piece by piece afterwards, so an
 * encoded separator such as %26 stays inside its value. Decoding reports no errors: an escape
 * without its hex digits passes through as literal text.
 */
#include "shell/browser_url.hpp"

#include <optional>
#include <ranges>
#include <set>
#include <string_view>
#include <vector>

namespace shell {

namespace {

constexpr std::string_view kHexDigits = "0123456789ABCDEF";
constexpr std::string_view kUnreserved = "-_.!~*'()";

bool keptAsIs(char c) {
  const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  return letterOrDigit || kUnreserved.find(c) != std::string_view::npos;
}

std::optional<int> hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

// The number that the first `digits` characters of `text` write in hexadecimal.
std::optional<int> hexNumber(std::string_view text, std::size_t digits) {
  if (text.size() < digits) return std::nullopt;
  int value = 0;
  for (char c : text.substr(0, digits)) {
    auto digit = hexValue(c);
    if (!digit) return std::nullopt;
    value = value * 16 + *digit;
  }
  return value;
}

// The old %uXXXX escape: the code point as UTF-8, nothing for a surrogate.
void appendUtf8(std::string& out, int code) {
  auto byte = [&](int value) { out += static_cast<char>(value); };
  if (code < 0x80) return byte(code);
  if (code < 0x800) return byte(0xc0 | (code >> 6)), byte(0x80 | (code & 0x3f));
  if (code >= 0xd800 && code < 0xe000) return;
  // Three bytes carry 4, 6 and 6 bits: 0x4e2d becomes e4 b8 ad.
  byte(0xe0 | (code >> 12));
  byte(0x80 | ((code >> 6) & 0x3f));
  byte(0x80 | (code & 0x3f));
}

// The pieces of `text` between `separator`s, spaces and tabs trimmed, empty ones left out.
std::vector<std::string_view> splitPieces(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (auto range : text | std::views::split(separator)) {
    std::string_view piece(range.begin(), range.end());
    const std::size_t first = piece.find_first_not_of(" \t");
    if (first == std::string_view::npos) continue;
    pieces.push_back(piece.substr(first, piece.find_last_not_of(" \t") - first + 1));
  }
  return pieces;
}

}  // namespace

std::string encodeUrlComponent(std::string_view text) {
  std::string encoded;
  encoded.reserve(text.size());
  for (char c : text) {
    if (keptAsIs(c)) {
      encoded += c;
      continue;
    }
    // Where char is signed, a byte above 0x7f would shift to a negative index into kHexDigits;
    // 0xe9 must give "%E9".
    const auto byte = static_cast<unsigned char>(c);
    encoded += '%';
    encoded += kHexDigits[byte >> 4];
    encoded += kHexDigits[byte & 0xf];
  }
  return encoded;
}

std::string decodeUrl(std::string_view text, bool plusIsSpace) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && i + 1 < text.size() && text[i + 1] == 'u') {
      if (auto code = hexNumber(text.substr(i + 2), 4)) {
        appendUtf8(decoded, *code);
        // Five here and one from the loop step over all six characters of %uXXXX. Without four hex
        // digits just the % is copied, and the u follows as ordinary text on the next pass.
        i += 5;
      } else {
        decoded += c;
      }
      continue;
    }
    // Both digits must lie inside the text, so a trailing "%4" is copied unchanged.
    if (c == '%' && i + 2 < text.size()) {
      auto high = hexValue(text[i + 1]);
      auto low = hexValue(text[i + 2]);
      if (high && low) {
        decoded += static_cast<char>(*high * 16 + *low);
        i += 2;
        continue;
      }
    }
    decoded += plusIsSpace && c == '+' ? ' ' : c;
  }
  return decoded;
}

std::multimap<std::string, std::string> parseQuery(std::string_view query) {
  std::multimap<std::string, std::string> params;
  std::set<std::string_view> seen;
  for (std::string_view pair : splitPieces(query, '&')) {
    // Pairs are compared trimmed but still encoded: "a=1&a=1" yields one entry, while "a=1&a=2"
    // and "a=1&a=%31" each yield two.
    if (!seen.insert(pair).second) continue;
    std::string_view name;
    std::string_view value;
    // The first non-empty piece is the name and each later one overwrites the value: "a=b=c" gives
    // a the value c, and "=b" gives the name b with an empty value.
    for (std::string_view piece : splitPieces(pair, '=')) (name.empty() ? name : value) = piece;
    if (!name.empty()) params.emplace(decodeUrl(name, true), decodeUrl(value, true));
  }
  return params;
}

}  // namespace shell
