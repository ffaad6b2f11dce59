/*
 * Turns the text cells of the channel CSV into numbers, booleans and tones, and turns stored
 * values back into cell text. Enumerated cells are normalised and looked up in the constant tables
 * below; numeric cells are trimmed and have to parse as a whole. Scan lists and APRS channels try
 * their words first and fall back to a number. What fits neither way comes back as an error with a
 * message for the user. The functions share no changing state, so they can be called in any order.
 */
#include "cps/channels/csv_cells.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <optional>

#include "cps/core/format.hpp"
#include "cps/core/utf8.hpp"

namespace cps {
namespace {

// One accepted spelling of an enumerated cell, in normalised form.
struct Spelling {
  // Has to be in the form normalizeCSVCell gives, because lookup normalises the cell but not this
  // text: an entry "Off" or "scan all ch" could not match.
  std::string_view text;
  std::int64_t value;
};
using Spellings = std::initializer_list<Spelling>;

// Initialising straight from braces ties the backing array to this list, so it lives as long as
// the program. An empty cell is in none of these tables and is therefore refused.
const Spellings kBoolSpellings{{"0", 0},    {"off", 0},  {"false", 0}, {"关", 0},    {"否", 0},
                               {"关闭", 0}, {"關閉", 0}, {"1", 1},     {"on", 1},    {"true", 1},
                               {"开", 1},   {"是", 1},   {"开启", 1},  {"打开", 1},  {"打開", 1}};
// The values are the tone kinds: 0 none, 1 CTCSS, 2 normal DCS, 3 reversed DCS. csvTone hands 1 to
// 3 on to ParseToneValue unchanged.
const Spellings kToneKindSpellings{
    {"0", 0},          {"off", 0},          {"null", 0},           {"无", 0},           {"無", 0},
    {"关闭", 0},       {"关闭亚音", 0},     {"1", 1},              {"ctcss", 1},        {"ctcss亚音", 1},
    {"模拟亚音", 1},   {"模擬亞音", 1},     {"2", 2},              {"dn", 2},           {"ndcs", 2},
    {"dcs-n", 2},      {"数字亚音", 2},     {"數位亞音", 2},       {"3", 3},            {"di", 3},
    {"idcs", 3},       {"dcs-i", 3},        {"反向数字亚音", 3},   {"反向數位亞音", 3}};
// Both values lie above 0..31, the range parseCSVScan uses for numbered lists.
const Spellings kScanSpellings{{"无", 255},       {"無", 255},          {"null", 255},
                               {"scanallch", 32}, {"扫描所有信道", 32}, {"掃描所有信道", 32}};
const Spellings kPowerSpellings{{"0", 0},      {"低", 0},        {"低功率", 0},        {"lowpower", 0},
                                {"1", 1},      {"高", 1},        {"高功率", 1},        {"highpower", 1},
                                {"2", 2},      {"超高", 2},      {"超高功率", 2},      {"ultrahighpower", 2}};
const Spellings kPTTIDSpellings{{"0", 0},     {"off", 0},         {"关闭", 0},      {"1", 1},
                                {"start", 1}, {"开始", 1},        {"2", 2},         {"end", 2},
                                {"结束", 2},  {"3", 3},           {"start&end", 3}, {"startandend", 3},
                                {"开始&结束", 3}, {"开始和结束", 3}};
const Spellings kSignalingSpellings{{"0", 0}, {"dtmf", 0}, {"1", 1}, {"5tone", 1}, {"5-tone", 1}, {"五音", 1}};
const Spellings kAprsPTTSpellings{{"0", 0},     {"off", 0},  {"null", 0}, {"无", 0},   {"無", 0},
                                  {"1", 1},     {"start", 1}, {"开始", 1}, {"2", 2},   {"end", 2},
                                  {"结束", 2}};
// Plain 1 to 10 are left to the number path of parseCSVAprsChannel; 0 has to be listed because
// that path starts at 1.
const Spellings kAprsChannelSpellings{{"0", 0},          {"current", 0},  {"当前", 0},     {"当前信道", 0},
                                      {"currentchannel", 0}, {"a", 9},   {"channela", 9}, {"信道a", 9},
                                      {"对应信道a", 9},  {"b", 10},       {"channelb", 10}, {"信道b", 10},
                                      {"对应信道b", 10}};

std::string_view trimmed(std::string_view cell) { return utf8::trimWhiteSpace(cell); }

std::optional<std::int64_t> lookup(const Spellings& spellings, std::string_view cell) {
  const std::string normal = normalizeCSVCell(cell);
  for (const Spelling& s : spellings) {
    if (s.text == normal) return s.value;
  }
  return std::nullopt;
}

// Parses an enumerated cell, or fails with `message` formatted with the trimmed cell.
Result<std::int64_t> enumerated(const Spellings& spellings, std::string_view cell, std::string_view message) {
  if (auto value = lookup(spellings, cell)) return *value;
  return fail(errorf(message, trimmed(cell)));
}

// "+12" and "-3" as strconv.Atoi reads them; nothing for any other text.
std::optional<std::int64_t> parseDecimal(std::string_view text) {
  // from_chars accepts a leading minus but not a plus, so one plus is taken off first.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.starts_with('+')) return std::nullopt;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text has to be used up: "12a" stops at the a and gives nothing, as does a number too
  // large for 64 bits.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> parseNumber(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.starts_with('+') || text.starts_with('-')) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars also reads "inf" and "nan" without an error, hence the finite check.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string_view withoutPrefix(std::string_view text, std::string_view prefix) {
  if (text.starts_with(prefix)) text.remove_prefix(prefix.size());
  return text;
}

}  // namespace

std::string normalizeCSVCell(std::string_view cell) {
  std::string out;
  out.reserve(cell.size());
  while (!cell.empty()) {
    auto [rune, size] = utf8::decodeRune(cell);
    // Bytes that do not decode are kept, so a damaged cell cannot shrink into an accepted
    // spelling.
    if (rune == utf8::kInvalid || !utf8::isWhiteSpace(rune)) {
      // Lower-casing byte by byte is enough for UTF-8: the bytes of a multi-byte character are
      // 0x80 or above, outside A to Z.
      for (char c : cell.substr(0, size)) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    cell.remove_prefix(size);
  }
  return out;
}

Result<std::int64_t> parseCSVInt(std::string_view cell, std::string_view label, std::int64_t min, std::int64_t max) {
  const std::string_view text = trimmed(cell);
  if (text.empty()) return fail(errorf("%s 不能为空", label));
  auto value = parseDecimal(text);
  if (!value || *value < min || *value > max) return fail(errorf("%s 应为 %d..%d 的整数", label, min, max));
  return *value;
}

Result<double> parseCSVFloat(std::string_view cell, std::string_view label) {
  const std::string_view text = trimmed(cell);
  if (text.empty()) return fail(errorf("%s 不能为空", label));
  auto value = parseNumber(text);
  if (!value || *value <= 0) return fail(errorf("%s 不是有效频率", label));
  return *value;
}

Result<std::uint64_t> parseCSVMegahertz(std::string_view cell, std::string_view label, bool zeroAllowed) {
  const std::string_view text = trimmed(cell);
  // Text that is not a number compares unequal to 0.0 and falls through, so parseCSVFloat reports
  // it.
  if (zeroAllowed && (text.empty() || parseNumber(text) == 0.0)) return 0;
  auto mhz = parseCSVFloat(text, label);
  if (!mhz) return fail(mhz.error());
  // Rounds to the nearest hertz, since many decimal fractions have no exact binary form: "145.5"
  // gives 145500000.
  const double hz = std::floor(*mhz * 1000000.0 + 0.5);
  // The limit is 2 to the power 64. Converting a double that large to uint64_t is undefined, so
  // the test has to come first.
  if (hz >= 18446744073709551616.0) return fail(errorf("%s 不是有效频率", label));
  return static_cast<std::uint64_t>(hz);
}

Result<bool> csvBool(std::string_view cell, std::string_view label) {
  if (auto value = lookup(kBoolSpellings, cell)) return *value == 1;
  return fail(errorf("%s 值 %q 不是 OFF/ON", label, trimmed(cell)));
}

Result<Tone> csvTone(std::string_view kindCell, std::string_view valueCell, std::string_view label) {
  auto kind = lookup(kToneKindSpellings, kindCell);
  if (!kind) return fail(errorf("%s 类型 %q 不在官方 CSV 枚举中", label, trimmed(kindCell)));
  // With kind none the value cell is ignored, whatever it holds.
  if (*kind == 0) return DecodeTone(0, 0);
  auto tone = ParseToneValue(*kind, trimmed(valueCell));
  if (!tone) return fail(errorf("%s：%w", label, tone.error()));
  return tone;
}

Result<std::int64_t> parseCSVScan(std::string_view cell) {
  // Words come first, then the list number stored one lower: "5" gives 4 and "32" gives 31.
  if (auto value = lookup(kScanSpellings, cell)) return *value;
  CPS_ASSIGN_OR_RETURN(auto&& list, parseCSVInt(cell, "扫描列表", 1, 32));
  return list - 1;
}

Result<std::int64_t> parseCSVPower(std::string_view cell) {
  return enumerated(kPowerSpellings, cell, "功率值 %q 不在官方 CSV 枚举中");
}

Result<std::int64_t> parseCSVPTTID(std::string_view cell) {
  return enumerated(kPTTIDSpellings, cell, "PTTID 值 %q 不在官方 CSV 枚举中");
}

Result<std::int64_t> parseCSVSignaling(std::string_view cell) {
  return enumerated(kSignalingSpellings, cell, "信令系统值 %q 不在官方 CSV 枚举中");
}

Result<std::int64_t> parseCSVAprsPTT(std::string_view cell) {
  return enumerated(kAprsPTTSpellings, cell, "APRS PTT 值 %q 不在官方 CSV 枚举中");
}

Result<std::int64_t> parseCSVAprsChannel(std::string_view cell) {
  if (auto value = lookup(kAprsChannelSpellings, cell)) return *value;
  // "Channel A" has already matched the table as 9. Here "Channel 3" loses its prefix and gives 3;
  // the prefix match is case-sensitive and needs the space.
  const std::string_view number = withoutPrefix(withoutPrefix(trimmed(cell), "Channel "), "信道 ");
  return parseCSVInt(number, "APRS 发射信道", 1, 10);
}

ToneCells toneCSVValue(const Tone& tone) {
  switch (tone.Kind) {
    case 1:
      // CTCSS is held in tenths of a hertz: 885 gives "88.5".
      return {"Ctcss", formatMessage("%d.%d", tone.Value / 10, tone.Value % 10)};
    case 2:
      // A DCS code is written as three octal digits: the value 19 gives "023".
      return {"NDCS", formatMessage("%03o", tone.Value)};
    case 3:
      return {"IDCS", formatMessage("%03o", tone.Value)};
    default:
      return {"Null", ""};
  }
}

// Reverses parseCSVScan: 0 gives "1", 31 gives "32", and both phrases normalise to entries of
// kScanSpellings.
std::string scanCSV(std::int64_t scanList) {
  if (scanList == 255) return "Null";
  if (scanList == 32) return "Scan all CH";
  return std::to_string(scanList + 1);
}

// The words written here normalise to entries of kAprsChannelSpellings, so an exported cell
// imports as the same value: "Channel A" becomes "channela", which is 9.
std::string aprsChannelCSV(std::int64_t channel) {
  if (channel == 0) return "Current Channel";
  if (channel == 9) return "Channel A";
  if (channel == 10) return "Channel B";
  return std::to_string(channel);
}

}  // namespace cps
