/*
 * Turns a tone's kind and value into text and a validity flag, and parses the number a user typed
 * for a given kind. One table indexed by kind holds names, ranges and formatters, so display,
 * summary and range check agree. ParseToneValue picks a parser by kind and passes the number
 * through DecodeTone, whose range check decides last.
 */
#include "cps/channels/channel_tone.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <optional>

#include "cps/core/format.hpp"
#include "cps/text/text_field.hpp"
#include "cps/core/utf8.hpp"

namespace cps {
namespace {

// Both limits are inclusive and in the unit of the stored value: CTCSS 600 to 2600 means 60.0 to
// 260.0 Hz, and DCS 511 is octal 777.
struct ToneKind {
  std::string_view name;
  std::uint32_t lowest;
  std::uint32_t highest;
  std::string (*describe)(std::uint32_t value);
  std::string (*summarize)(std::uint32_t value);
};

std::string codeWordSummary(std::uint32_t value) { return formatMessage("码字 0x%X", value); }

// Indexed by the kind byte.
const std::array<ToneKind, 6> kToneKinds{{
    {"无", 0, 0, [](std::uint32_t) { return std::string(); }, [](std::uint32_t) { return std::string("无"); }},
    {"CTCSS", 600, 2600, [](std::uint32_t v) { return formatMessage("%d.%d Hz", v / 10, v % 10); },
     [](std::uint32_t v) { return formatMessage("CTCSS %.1f Hz", v / 10.0); }},
    {"DCS-N", 0, 511, [](std::uint32_t v) { return formatMessage("%03o N", v); },
     [](std::uint32_t v) { return formatMessage("DCS %o N", v); }},
    {"DCS-I", 0, 511, [](std::uint32_t v) { return formatMessage("%03o I", v); },
     [](std::uint32_t v) { return formatMessage("DCS %o I", v); }},
    {"RAW23", 0, 0x7FFFFF, [](std::uint32_t v) { return formatMessage("U23 0x%06X", v); }, codeWordSummary},
    {"RAW24", 0, 0xFFFFFF, [](std::uint32_t v) { return formatMessage("U24 0x%06X", v); }, codeWordSummary},
}};

constexpr std::string_view kUnknownKindName = "未知";

// The range is tested on the 64-bit kind before the cast, so a negative or too large kind gives
// null and not an index outside the table.
const ToneKind* findKind(std::int64_t kind) {
  if (kind < 0 || kind >= static_cast<std::int64_t>(kToneKinds.size())) return nullptr;
  return &kToneKinds[static_cast<std::size_t>(kind)];
}

// The whole text as an unsigned number below 2^bits, as strconv.ParseUint reads it.
std::optional<std::uint32_t> parseUnsigned(std::string_view text, int base, int bits) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // from_chars stops at the first character that is no digit, so the end test is what rejects text
  // like "12x".
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // With base 8 and 9 bits, "777" is 511 and passes, while "1000" is 512 and fails.
  if (value >= (std::uint64_t{1} << bits)) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  // The cast is needed because std::tolower is undefined for negative char values, which bytes of
  // Chinese text can be.
  auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
  return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

bool meansNoTone(std::string_view text) {
  return text.empty() || text == "0" || text == "无" || equalsIgnoringAsciiCase(text, "off");
}

Result<std::uint32_t> parseCtcss(std::string text) {
  // A whole number gets a zero tenth, so "88" is read as "88.0".
  if (text.find('.') == std::string::npos) text += ".0";
  auto dot = text.find('.');
  std::string_view whole = std::string_view(text).substr(0, dot);
  std::string_view tenth = std::string_view(text).substr(dot + 1);
  // Counts characters, not bytes, so a single non-ASCII character gets past this test and is
  // refused by the digit check below.
  if (tenth.find('.') != std::string_view::npos || utf8::countRunes(tenth) != 1) {
    return fail(Error::plain("CTCSS 必须是一位小数的 Hz 值"));
  }
  auto hertz = parseUnsigned(whole, 10, 16);
  if (!hertz) return fail(Error::plain("CTCSS 整数部分无效"));
  if (tenth[0] < '0' || tenth[0] > '9') return fail(Error::plain("CTCSS 小数部分无效"));
  // "88.5" gives 88 × 10 + 5 = 885. The 16-bit limit on the whole part keeps the product within 32
  // bits.
  return *hertz * 10 + static_cast<std::uint32_t>(tenth[0] - '0');
}

Result<std::uint32_t> parseRawCode(std::string_view text, int bits, std::string_view message) {
  // from_chars does not accept a 0x prefix in base 16, so it is removed first.
  if (text.starts_with("0x")) text.remove_prefix(2);
  if (text.starts_with("0X")) text.remove_prefix(2);
  auto code = parseUnsigned(text, 16, bits);
  if (!code) return fail(Error::plain(std::string(message)));
  return *code;
}

Result<std::uint32_t> parseToneNumber(std::int64_t kind, std::string_view text) {
  switch (kind) {
    case 1:
      return parseCtcss(std::string(text));
    case 2:
    case 3:
      if (auto code = parseUnsigned(text, 8, 9)) return *code;
      return fail(Error::plain("DCS 码必须是 0..777 的三位八进制样式"));
    case 4:
      return parseRawCode(text, 23, "RAW23 必须是 23 位十六进制码");
    case 5:
      return parseRawCode(text, 24, "RAW24 必须是 24 位十六进制码");
    default:
      return fail(errorf("未知亚音类型 %d", kind));
  }
}

}  // namespace

std::string Tone::description() const {
  const ToneKind* row = findKind(Kind);
  if (row == nullptr) return formatMessage("未知 %d / 0x%X", Kind, Value);
  return row->describe(Value);
}

// Does not reject anything: an unknown kind still yields a tone, with both numbers in its display
// text and Valid false.
Tone DecodeTone(std::int64_t kind, std::uint32_t value) {
  Tone tone;
  tone.Kind = kind;
  tone.Value = value;
  const ToneKind* row = findKind(kind);
  tone.Name = row != nullptr ? row->name : kUnknownKindName;
  tone.Display = tone.description();
  tone.Valid = row != nullptr && value >= row->lowest && value <= row->highest;
  return tone;
}

Result<Tone> ParseToneValue(std::int64_t kind, std::string_view text) {
  std::string trimmed = trimWhiteSpace(text);
  // Kind 0 accepts blank text, "0", "无" and "off" in any letter case, and stores the value 0.
  if (kind == 0) {
    if (!meansNoTone(trimmed)) return fail(Error::plain("关闭亚音时数值必须留空"));
    return DecodeTone(0, 0);
  }
  if (trimmed.empty()) return fail(Error::plain("请输入亚音数值"));
  CPS_ASSIGN_OR_RETURN(auto&& value, parseToneNumber(kind, trimmed));
  Tone tone = DecodeTone(kind, value);
  // Only CTCSS can fail here, for example "50.0" as 500, below 600. The bit limits of the other
  // parsers already match their table ranges.
  if (!tone.Valid) return fail(errorf("亚音值超出原厂范围：%s", tone.Display));
  return tone;
}

std::string toneSummaryText(std::int64_t kind, std::uint32_t value) {
  const ToneKind* row = findKind(kind);
  return row != nullptr ? row->summarize(value) : codeWordSummary(value);
}

}  // namespace cps
