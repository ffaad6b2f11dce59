#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cps/core/error.hpp"

namespace cps {

// A single character for %c and %q ("'中'" rather than "\"中\"").
struct Rune {
  char32_t value;
};

// One argument of formatMessage. Integers keep their signedness so that %x of a
// negative number reads as Go prints it ("-1f").
class FormatArg {
 public:
  using Bytes = std::vector<std::uint8_t>;
  using Value = std::variant<std::int64_t, std::uint64_t, double, bool, std::string, Rune, Error, Bytes>;

  template <std::signed_integral T>
  FormatArg(T v) : value_(static_cast<std::int64_t>(v)) {}
  template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>)
  FormatArg(T v) : value_(static_cast<std::uint64_t>(v)) {}
  FormatArg(bool v) : value_(v) {}
  FormatArg(double v) : value_(v) {}
  FormatArg(float v) : value_(static_cast<double>(v)) {}
  // A char is a character, as a Go byte or rune is: %c and %q print it as one.
  FormatArg(char c) : value_(Rune{static_cast<unsigned char>(c)}) {}
  FormatArg(const char* s) : value_(std::string(s)) {}
  FormatArg(std::string_view s) : value_(std::string(s)) {}
  FormatArg(const std::string& s) : value_(s) {}
  FormatArg(Rune r) : value_(r) {}
  FormatArg(const Error& e) : value_(e) {}
  FormatArg(std::span<const std::uint8_t> b) : value_(Bytes(b.begin(), b.end())) {}
  FormatArg(const Bytes& b) : value_(b) {}

  const Value& value() const { return value_; }

 private:
  Value value_;
};

// Formats with Go's verbs: %s %d %v %x %X %o %c %t %f %q %w %T and %%, with the
// flags "-+ 0#", a width and a precision. %w prints the error's text.
std::string formatMessageList(std::string_view format, std::initializer_list<FormatArg> args);

template <class... Args>
std::string formatMessage(std::string_view format, const Args&... args) {
  return formatMessageList(format, {FormatArg(args)...});
}

// Go's strconv.Quote: a double-quoted string with printable Unicode kept.
std::string quoteText(std::string_view text);

// An error with the formatted text that wraps the first Error argument, if any
// (the one a "%w" names).
Error errorfList(std::string_view format, std::initializer_list<FormatArg> args);

template <class... Args>
Error errorf(std::string_view format, const Args&... args) {
  return errorfList(format, {FormatArg(args)...});
}

}  // namespace cps
