/*
 * Formats messages from a format text and typed arguments in the style of Go's fmt, and builds
 * errors from them. formatMessageList scans the format, reads one directive at a time and gives it
 * the next argument; render checks that verb and argument fit, and Render then picks the form by
 * the argument's type. pad applies the width once sign, prefix and digits are in place. Faults in
 * a format are reported inside the output as "%!" marks.
 */
#include "cps/core/format.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "cps/core/utf8.hpp"

namespace cps {
namespace {

using Spec = FormatSpec;

// Width counts characters, not bytes, so "中" in width 3 gets two spaces. The minus flag wins over
// zero, and zeros are used only for numeric bodies.
std::string pad(std::string body, const Spec& spec, bool numeric) {
  if (spec.width < 0) return body;
  std::size_t runes = utf8::countRunes(body);
  if (runes >= static_cast<std::size_t>(spec.width)) return body;
  std::size_t fill = spec.width - runes;
  if (spec.minus) return body + std::string(fill, ' ');
  if (spec.zero && numeric) {
    // Zeros go between the sign or 0x prefix and the digits: "-5" in width 5 becomes "-0005", and
    // "0x1f" in width 8 becomes "0x00001f".
    std::size_t signEnd = (!body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' ')) ? 1 : 0;
    if (body.compare(signEnd, 2, "0x") == 0 || body.compare(signEnd, 2, "0X") == 0) signEnd += 2;
    return body.substr(0, signEnd) + std::string(fill, '0') + body.substr(signEnd);
  }
  return std::string(fill, ' ') + body;
}

// The buffer has room for the 22 octal digits a 64-bit number can need. to_chars writes no
// terminating null, so the string is built from the end pointer.
std::string digits(std::uint64_t magnitude, int base, bool upper) {
  char buf[72];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, magnitude, base);
  std::string out(buf, end);
  if (upper) {
    for (char& c : out) {
      if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return out;
}

std::string integer(bool negative, std::uint64_t magnitude, const Spec& spec) {
  int base = 10;
  bool upper = false;
  std::string prefix;
  switch (spec.verb) {
    case 'x': base = 16; if (spec.sharp) prefix = "0x"; break;
    case 'X': base = 16; upper = true; if (spec.sharp) prefix = "0X"; break;
    case 'o': base = 8; if (spec.sharp) prefix = "0"; break;
    default: break;
  }
  std::string body = digits(magnitude, base, upper);
  // Precision is a minimum number of digits and turns zero padding off: "%08.3d" of -5 gives
  // "005", then "-005", then four spaces in front.
  if (spec.precision >= 0 && body.size() < static_cast<std::size_t>(spec.precision)) {
    body.insert(0, spec.precision - body.size(), '0');
  }
  std::string sign = negative ? "-" : spec.plus ? "+" : spec.space ? " " : "";
  return pad(sign + prefix + body, spec, spec.precision < 0);
}

std::string hexBytes(std::string_view bytes, const Spec& spec) {
  static constexpr char lower[] = "0123456789abcdef";
  static constexpr char upper[] = "0123456789ABCDEF";
  const char* table = spec.verb == 'X' ? upper : lower;
  std::string out;
  // Read as unsigned, since a negative char would index before the table.
  for (unsigned char b : bytes) {
    out += table[b >> 4];
    out += table[b & 15];
  }
  return pad(out, spec, false);
}

// Reuses quoteText and swaps its outer quotes. The two quote characters trade roles: ' must be
// escaped here, which quoteText doesn't do, and an escaped " goes back to a plain one.
std::string quoteRune(char32_t r) {
  if (r == '\'') return "'\\''";
  std::string inner = quoteText(utf8::encodeRune(r));
  inner = inner.substr(1, inner.size() - 2);
  if (inner == "\\\"") inner = "\"";
  return "'" + inner + "'";
}

// Go's %v of a float: the shortest digits, in exponent form below 1e-4 and from 1e6 on.
std::string shortestFloat(double v) {
  // Expects a finite v without sign, as floating() passes it: "inf" has no exponent to find. 1500
  // is first written as "1.5e+03", exponent 3, and so comes out in fixed form as "1500"; 1234567
  // has exponent 6 and stays "1.234567e+06".
  char buf[64];
  std::string scientific(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific).ptr);
  std::size_t mark = scientific.find('e') + 1;
  // from_chars accepts a minus but no plus sign.
  if (scientific[mark] == '+') ++mark;
  int exponent = 0;
  std::from_chars(scientific.data() + mark, scientific.data() + scientific.size(), exponent);
  if (exponent < -4 || exponent >= 6) return scientific;
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed).ptr);
}

std::string floating(double v, const Spec& spec) {
  // NaN and infinity are padded as non-numeric, so even the zero flag gives spaces.
  if (std::isnan(v)) return pad(spec.plus ? "+NaN" : spec.space ? " NaN" : "NaN", spec, false);
  if (std::isinf(v)) return pad(std::signbit(v) ? "-Inf" : "+Inf", spec, false);
  // The sign is taken off here and the digits come from fabs(v), so the flags work alike on both
  // paths below. signbit also catches negative zero, which %v prints as "-0".
  std::string sign = std::signbit(v) ? "-" : spec.plus ? "+" : spec.space ? " " : "";
  char verb = spec.verb == 'v' ? 'g' : spec.verb;
  if (verb == 'g' && spec.precision < 0) return pad(sign + shortestFloat(std::fabs(v)), spec, true);
  char fmt[16];
  int precision = spec.precision >= 0 ? spec.precision : 6;
  std::snprintf(fmt, sizeof fmt, "%%.%d%c", precision, verb);
  char buf[512];
  std::snprintf(buf, sizeof buf, fmt, std::fabs(v));
  return pad(sign + buf, spec, true);
}

std::string describe(const FormatArg::Value& value);

struct Render {
  const Spec& spec;
  const FormatArg::Value& value;

  // Go's form for a verb that does not fit the argument: "%!d(string=x)".
  std::string bad() const { return std::string("%!") + spec.verb + "(" + describe(value) + ")"; }

  std::string operator()(std::int64_t v) const {
    bool negative = v < 0;
    // Negated as unsigned, since -v overflows for the smallest int64, whose magnitude 2^63 fits
    // only in the unsigned type.
    std::uint64_t magnitude = negative ? ~static_cast<std::uint64_t>(v) + 1 : static_cast<std::uint64_t>(v);
    return signedOrUnsigned(negative, magnitude);
  }
  // %T is answered before the shared code, which would say "int".
  std::string operator()(std::uint64_t v) const { return spec.verb == 'T' ? "uint" : signedOrUnsigned(false, v); }

  std::string signedOrUnsigned(bool negative, std::uint64_t magnitude) const {
    switch (spec.verb) {
      case 'd': case 'v': case 'x': case 'X': case 'o': case 's':
        return integer(negative, magnitude, spec);
      case 'c': return pad(utf8::encodeRune(static_cast<char32_t>(magnitude)), spec, false);
      case 'q': return pad(quoteRune(static_cast<char32_t>(magnitude)), spec, false);
      case 'f': case 'e': case 'g': return floating(negative ? -static_cast<double>(magnitude) : magnitude, spec);
      case 'T': return "int";
      default: return bad();
    }
  }
  std::string operator()(double v) const {
    switch (spec.verb) {
      case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'v': return floating(v, spec);
      case 'T': return "float64";
      default: return bad();
    }
  }
  std::string operator()(bool v) const {
    if (spec.verb == 'T') return "bool";
    if (spec.verb == 't' || spec.verb == 'v' || spec.verb == 's') return pad(v ? "true" : "false", spec, false);
    return bad();
  }
  std::string operator()(const std::string& s) const { return text(s); }
  std::string text(std::string_view s) const {
    switch (spec.verb) {
      case 's': case 'v': case 'w': {
        std::string body(s);
        if (spec.precision >= 0) body = utf8::firstRunes(body, spec.precision);
        return pad(body, spec, false);
      }
      case 'q': return pad(quoteText(s), spec, false);
      case 'x': case 'X': return hexBytes(s, spec);
      case 'T': return "string";
      default: return bad();
    }
  }
  std::string operator()(Rune r) const {
    switch (spec.verb) {
      case 'c': case 'v': case 's': return pad(utf8::encodeRune(r.value), spec, false);
      case 'q': return pad(quoteRune(r.value), spec, false);
      case 'd': case 'x': case 'X': case 'o': return integer(false, r.value, spec);
      case 'T': return "int32";
      default: return bad();
    }
  }
  std::string operator()(const Error& e) const {
    if (spec.verb == 'T') return "error";
    return text(e.text());
  }
  std::string operator()(const FormatArg::Bytes& b) const {
    std::string_view view(reinterpret_cast<const char*>(b.data()), b.size());
    if (spec.verb == 'T') return "[]uint8";
    if (spec.verb == 'x' || spec.verb == 'X') return hexBytes(view, spec);
    if (spec.verb == 's' || spec.verb == 'q') return text(view);
    // %v and %d end here: bytes 1 and 255 give "[1 255]", and no bytes give "[]".
    std::string out = "[";
    for (std::size_t i = 0; i < b.size(); ++i) {
      if (i > 0) out += ' ';
      out += std::to_string(b[i]);
    }
    out += ']';
    return out;
  }
};

// "type=value", as Go names a misplaced argument.
std::string describe(const FormatArg::Value& value) {
  // Fresh specs drop the caller's flags and width. T and v fit every kind in verbFits, so these
  // visits don't come back through bad() and can't recurse without end.
  Spec type{.verb = 'T'};
  Spec plain{.verb = 'v'};
  return std::visit(Render{type, value}, value) + "=" + std::visit(Render{plain, value}, value);
}

std::string render(const Spec& spec, const FormatArg& arg) {
  const Render renderer{spec, arg.value()};
  // The same test that checkFormat runs on literals while compiling, so both agree on what fits.
  if (!verbFits(spec.verb, arg.kind())) return renderer.bad();
  return std::visit(renderer, arg.value());
}

}  // namespace

std::string quoteText(std::string_view text) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < text.size()) {
    auto [rune, size] = utf8::decodeRune(text.substr(i));
    // A byte that doesn't decode is written alone as \xNN and decoding restarts at the next byte,
    // so one bad byte doesn't swallow the text after it.
    if (rune == utf8::kInvalid) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(text[i]));
      out += buf;
      i += 1;
      continue;
    }
    std::string_view raw = text.substr(i, size);
    i += size;
    switch (rune) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\a': out += "\\a"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\v': out += "\\v"; continue;
      default: break;
    }
    if (utf8::isPrintable(rune)) {
      out += raw;
      continue;
    }
    char buf[16];
    if (rune < 0x80) std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(rune));
    else if (rune < 0x10000) std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(rune));
    else std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(rune));
    out += buf;
  }
  return out + "\"";
}

// Arguments are taken strictly in order. "%d %s" with only 5 gives "5 %!s(MISSING)"; "%d" with 1
// and "x" gives "1%!(EXTRA string=x)".
std::string formatMessageList(std::string_view format, std::initializer_list<FormatArg> args) {
  std::string out;
  auto next = args.begin();
  std::size_t i = 0;
  while (i < format.size()) {
    char c = format[i++];
    if (c != '%') {
      out += c;
      continue;
    }
    auto spec = readFormatSpec(format, i);
    if (!spec) {
      out += "%!(NOVERB)";
      // Leaves only the loop, so arguments not yet used are still listed below as EXTRA.
      break;
    }
    if (spec->verb == '%') {
      out += '%';
      continue;
    }
    if (next == args.end()) {
      out += std::string("%!") + spec->verb + "(MISSING)";
      continue;
    }
    out += render(*spec, *next++);
  }
  if (next != args.end()) {
    out += "%!(EXTRA ";
    for (auto extra = next; extra != args.end(); ++extra) out += (extra == next ? "" : ", ") + describe(extra->value());
    out += ")";
  }
  return out;
}

// The first Error argument becomes the cause whatever verb prints it; a further one is not linked
// into the chain. Without an Error argument the result is a plain error.
Error errorfList(std::string_view format, std::initializer_list<FormatArg> args) {
  std::string text = formatMessageList(format, args);
  for (const FormatArg& arg : args) {
    if (const Error* cause = std::get_if<Error>(&arg.value())) return Error::wrap(std::move(text), *cause);
  }
  return Error::plain(std::move(text));
}

}  // namespace cps
