#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "cps/core/error.hpp"

namespace cps {

// A single character for %c and %q ("'中'" rather than "\"中\"").
struct Rune {
  char32_t value;
};

// The kinds of argument the formatter tells apart, in the order of FormatArg::Value.
enum class ArgKind : std::uint8_t { Signed, Unsigned, Float, Bool, Text, Rune, Error, Bytes };

// The kind an argument of type T is formatted as; nothing for a type the formatter
// does not take. A char is a character, as a Go byte or rune is.
template <class T>
constexpr std::optional<ArgKind> argKindOf() {
  using D = std::remove_cvref_t<T>;
  if constexpr (std::same_as<D, bool>) return ArgKind::Bool;
  else if constexpr (std::same_as<D, char> || std::same_as<D, Rune>) return ArgKind::Rune;
  else if constexpr (std::signed_integral<D>) return ArgKind::Signed;
  else if constexpr (std::unsigned_integral<D>) return ArgKind::Unsigned;
  else if constexpr (std::floating_point<D>) return ArgKind::Float;
  else if constexpr (std::derived_from<D, Error>) return ArgKind::Error;
  else if constexpr (std::convertible_to<const D&, std::string_view>) return ArgKind::Text;
  else if constexpr (std::convertible_to<const D&, std::span<const std::uint8_t>>) return ArgKind::Bytes;
  else return std::nullopt;
}

template <class T>
concept Formattable = argKindOf<T>().has_value();

// Whether `verb` prints an argument of `kind`; any other pairing prints Go's
// "%!d(string=x)".
constexpr bool verbFits(char verb, ArgKind kind) {
  std::string_view verbs;
  switch (kind) {
    case ArgKind::Signed: case ArgKind::Unsigned: verbs = "dvxXoscqfegT"; break;
    case ArgKind::Float: verbs = "fFeEgGvT"; break;
    case ArgKind::Bool: verbs = "tvsT"; break;
    case ArgKind::Text: case ArgKind::Error: verbs = "svwqxXT"; break;
    case ArgKind::Rune: verbs = "cvsqdxXoT"; break;
    case ArgKind::Bytes: verbs = "vdxXsqT"; break;
  }
  return verbs.find(verb) != std::string_view::npos;
}

// One directive of a format: flags, width, precision and verb.
struct FormatSpec {
  bool minus = false;
  bool plus = false;
  bool space = false;
  bool zero = false;
  bool sharp = false;
  int width = -1;
  int precision = -1;
  char verb = 0;
};

namespace format_detail {

constexpr int readNumber(std::string_view format, std::size_t& i) {
  int n = 0;
  while (i < format.size() && format[i] >= '0' && format[i] <= '9') n = n * 10 + (format[i++] - '0');
  return n;
}

}  // namespace format_detail

// Reads the directive that starts after a '%' at `i` and moves `i` past it; nothing
// when the format ends before its verb.
constexpr std::optional<FormatSpec> readFormatSpec(std::string_view format, std::size_t& i) {
  FormatSpec spec;
  for (bool flags = true; flags && i < format.size();) {
    switch (format[i]) {
      case '-': spec.minus = true; ++i; break;
      case '+': spec.plus = true; ++i; break;
      case ' ': spec.space = true; ++i; break;
      case '0': spec.zero = true; ++i; break;
      case '#': spec.sharp = true; ++i; break;
      default: flags = false;
    }
  }
  if (i < format.size() && format[i] >= '1' && format[i] <= '9') spec.width = format_detail::readNumber(format, i);
  if (i < format.size() && format[i] == '.') {
    ++i;
    spec.precision = format_detail::readNumber(format, i);
  }
  if (i >= format.size()) return std::nullopt;
  spec.verb = format[i++];
  return spec;
}

enum class FormatProblem { None, NoVerb, MissingArgument, ExtraArgument, VerbDoesNotFit };

// What the formatter would mark in its output ("%!(NOVERB)", "%!d(MISSING)",
// "%!(EXTRA …)", "%!d(string=x)") for arguments of these kinds.
constexpr FormatProblem checkFormat(std::string_view format, std::span<const ArgKind> kinds) {
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size();) {
    if (format[i++] != '%') continue;
    auto spec = readFormatSpec(format, i);
    if (!spec) return FormatProblem::NoVerb;
    if (spec->verb == '%') continue;
    if (next == kinds.size()) return FormatProblem::MissingArgument;
    if (!verbFits(spec->verb, kinds[next++])) return FormatProblem::VerbDoesNotFit;
  }
  return next == kinds.size() ? FormatProblem::None : FormatProblem::ExtraArgument;
}

namespace format_detail {
// Called only where a literal format fails its check, so that the compiler's error
// names the fault.
inline void formatEndsWithoutVerb() {}
inline void formatHasMoreVerbsThanArguments() {}
inline void formatHasMoreArgumentsThanVerbs() {}
inline void formatVerbDoesNotFitItsArgument() {}

constexpr void requireValid(FormatProblem problem) {
  switch (problem) {
    case FormatProblem::None: return;
    case FormatProblem::NoVerb: formatEndsWithoutVerb(); return;
    case FormatProblem::MissingArgument: formatHasMoreVerbsThanArguments(); return;
    case FormatProblem::ExtraArgument: formatHasMoreArgumentsThanVerbs(); return;
    case FormatProblem::VerbDoesNotFit: formatVerbDoesNotFitItsArgument(); return;
  }
}
}  // namespace format_detail

// A format for arguments of the types Args. A string literal is checked while
// compiling; any other text is taken as it is and its faults show in the output.
template <class... Args>
class FormatString {
 public:
  template <std::size_t N>
  consteval FormatString(const char (&literal)[N]) : text_(literal, N - 1) {
    constexpr std::array<ArgKind, sizeof...(Args)> kinds{*argKindOf<Args>()...};
    format_detail::requireValid(checkFormat(text_, kinds));
  }
  template <class Text>
    requires(std::convertible_to<const Text&, std::string_view> && !std::is_array_v<Text>)
  FormatString(const Text& text) : text_(text) {}

  std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

// One argument of formatMessage. Integers keep their signedness so that %x of a
// negative number reads as Go prints it ("-1f").
class FormatArg {
 public:
  using Bytes = std::vector<std::uint8_t>;
  using Value = std::variant<std::int64_t, std::uint64_t, double, bool, std::string, Rune, Error, Bytes>;

  template <Formattable T>
  FormatArg(const T& v) : value_(toValue(v)) {}

  const Value& value() const { return value_; }
  ArgKind kind() const { return static_cast<ArgKind>(value_.index()); }

 private:
  template <class T>
  static Value toValue(const T& v) {
    constexpr ArgKind kind = *argKindOf<T>();
    constexpr auto as = std::in_place_index<static_cast<std::size_t>(kind)>;
    if constexpr (kind == ArgKind::Signed) return Value(as, static_cast<std::int64_t>(v));
    else if constexpr (kind == ArgKind::Unsigned) return Value(as, static_cast<std::uint64_t>(v));
    else if constexpr (kind == ArgKind::Float) return Value(as, static_cast<double>(v));
    else if constexpr (kind == ArgKind::Text) return Value(as, std::string_view(v));
    else if constexpr (std::same_as<T, char>) return Value(as, Rune{static_cast<unsigned char>(v)});
    else if constexpr (kind == ArgKind::Bytes) {
      std::span<const std::uint8_t> bytes(v);
      return Value(as, bytes.begin(), bytes.end());
    } else return Value(as, v);
  }

  Value value_;
};

// Formats with Go's verbs: %s %d %v %x %X %o %c %t %f %q %w %T and %%, with the
// flags "-+ 0#", a width and a precision. %w prints the error's text.
std::string formatMessageList(std::string_view format, std::initializer_list<FormatArg> args);

template <class... Args>
std::string formatMessage(FormatString<std::type_identity_t<Args>...> format, const Args&... args) {
  return formatMessageList(format.text(), {FormatArg(args)...});
}

// Go's strconv.Quote: a double-quoted string with printable Unicode kept.
std::string quoteText(std::string_view text);

// An error with the formatted text that wraps the first Error argument, if any
// (the one a "%w" names).
Error errorfList(std::string_view format, std::initializer_list<FormatArg> args);

template <class... Args>
Error errorf(FormatString<std::type_identity_t<Args>...> format, const Args&... args) {
  return errorfList(format.text(), {FormatArg(args)...});
}

}  // namespace cps
