/*
 * Translates settings between raw region bytes and JSON values, following schema fields that give
 * an address, a type name and display rules. For reading, ReadSettings filters by group, and
 * readSetting finds the region, checks the bounds and hands a field-sized view to decodeValue. For
 * writing, PatchSettings works on a copy of the regions, and applySetting sends the value down the
 * text, coordinate or number path. Numbers enter through rawInteger and end in storeNumber, which
 * makes the final range check on the stored form. The first failure ends a batch, and the caller
 * then gets an error instead of partly patched regions.
 */
#include "cps/config/settings_codec.hpp"

#include <limits>
#include <optional>
#include <regex>
#include <set>

#include "cps/config/band_plan.hpp"
#include "cps/core/format.hpp"
#include "cps/core/le_view.hpp"
#include "cps/text/text_field.hpp"

namespace cps {
namespace {

using Json = nlohmann::ordered_json;

// The stored word counts steps of 10 Hz, so this is the largest u32 times ten: 4294967295 × 10.
constexpr std::int64_t kMaxFrequencyHz = 42'949'672'950;
constexpr std::string_view kDefaultEncoding = "gb2312";

enum class ValueType { U8, U16, I16, U32, I32, Bit, Bool, Text, Frequency, Coordinate };

struct TypeRow {
  std::string_view name;
  ValueType type;
  std::size_t width;  // bytes used; 0 means the field's length
};

constexpr TypeRow kTypes[] = {
    {"u8", ValueType::U8, 1},     {"u16", ValueType::U16, 2},   {"i16", ValueType::I16, 2},
    {"u32", ValueType::U32, 4},   {"i32", ValueType::I32, 4},   {"bit", ValueType::Bit, 1},
    {"bool", ValueType::Bool, 1}, {"text", ValueType::Text, 0}, {"frequency", ValueType::Frequency, 4},
    {"coordinate", ValueType::Coordinate, 4},
};

// Null means an unknown type name. Callers carry the null through their bounds check and report
// the type afterwards.
const TypeRow* typeRow(std::string_view name) {
  for (const TypeRow& row : kTypes) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

// The declared length can widen a field but not narrow it below its type: u16 with length 1 uses 2
// bytes, u32 with length 8 uses 8. Text and unknown types go by the length alone, and a negative
// length counts as 0.
std::size_t usedBytes(const SettingField& field, const TypeRow* row) {
  const auto length = static_cast<std::size_t>(std::max(field.Length, 0));
  return row == nullptr || row->width == 0 ? length : std::max(length, row->width);
}

std::string_view encodingOf(const SettingField& field) {
  return field.Encoding.empty() ? kDefaultEncoding : std::string_view(field.Encoding);
}

// The bit of a `bit` field as a mask; a bit number outside the byte selects nothing.
std::uint8_t bitMask(const SettingField& field) {
  return field.Bit >= 0 && field.Bit < 8 ? static_cast<std::uint8_t>(1u << field.Bit) : 0;
}

// Reads at offset 0 because readSetting has already cut the view down to the field.
Json decodeValue(ConstLeView view, const SettingField& field, ValueType type) {
  const std::int64_t add = field.DisplayAdd;
  switch (type) {
    case ValueType::U8: return view.u8(0) + add;
    case ValueType::U16: return view.u16(0) + add;
    case ValueType::I16: return static_cast<std::int16_t>(view.u16(0)) + add;
    case ValueType::U32: return view.u32(0) + add;
    case ValueType::I32: return static_cast<std::int32_t>(view.u32(0));
    case ValueType::Bit: return (view.u8(0) & bitMask(field)) != 0;
    case ValueType::Bool: {
      const std::uint8_t b = view.u8(0);
      // Only 0 and 1 become JSON booleans. Another byte comes back as a number, so an unexpected 5
      // with a DisplayAdd of 0 shows as 5 and not as true.
      if (b <= 1) return b == 1;
      return b + add;
    }
    case ValueType::Text: return DecodeVisibleText(view.bytes(), encodingOf(field));
    // Widened to 64 bits before multiplying, since ten times a large u32 would not fit: a stored
    // 43850000 gives 438500000 Hz.
    case ValueType::Frequency: return static_cast<std::int64_t>(view.u32(0)) * 10 + add;
    case ValueType::Coordinate: {
      const std::uint32_t v = view.u32(0);
      // The padding keeps the fraction's decimal places: 31300056 gives 3130.0056, where unpadded
      // digits would read 3130.56.
      return formatMessage("%d.%04d", v / 10000, v % 10000);
    }
  }
  return nullptr;
}

Result<void> applyText(LeView view, const Json& value, const SettingField& field) {
  if (!value.is_string()) return fail(Error::plain("文本字段必须是字符串"));
  const std::string text = value.get<std::string>();
  if (!field.Pattern.empty()) {
    std::optional<std::regex> pattern;
    try {
      pattern.emplace(field.Pattern, std::regex::ECMAScript);
    } catch (const std::regex_error& e) {
      return fail(errorf("内建文本规则无效：%w", Error::plain(e.what())));
    }
    // The search accepts a match anywhere in the text, so a pattern must carry its own ^ and $ to
    // constrain the whole string.
    if (!std::regex_search(text, *pattern)) return fail(errorf("文本不符合格式 %s", field.Pattern));
  }
  // The encoder gets the same length that sized the view, and the text is encoded in full before a
  // byte is written, so an encoding error leaves the field untouched.
  auto encoded = EncodeVisibleText(text, field.Length, encodingOf(field));
  if (!encoded) return fail(encoded.error());
  std::ranges::copy(*encoded, view.bytes().begin());
  return {};
}

Result<void> applyCoordinate(LeView view, const Json& value, const SettingField& field) {
  if (!value.is_string()) return fail(Error::plain("坐标必须是 ddmm.mmmm / dddmm.mmmm 字符串"));
  CPS_ASSIGN_OR_RETURN(auto&& stored, parseCoordinate(value.get<std::string>(), field.MaxDegrees));
  view.setU32(0, stored);
  return {};
}

bool within(std::int64_t v, std::int64_t lo, std::int64_t hi) { return v >= lo && v <= hi; }

template <class T>
bool fits(std::int64_t v) {
  return within(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
}

// Stores `v` as a little-endian T when T can hold it.
template <class T>
Result<void> storeInteger(LeView view, std::int64_t v, std::string_view overflow) {
  if (!fits<T>(v)) return fail(Error::plain(std::string(overflow)));
  // Casting to T and then to its unsigned twin keeps the two's-complement bits: -2 as i16 is
  // stored as 0xFFFE.
  const auto bits = static_cast<std::make_unsigned_t<T>>(static_cast<T>(v));
  if constexpr (sizeof(T) == 1) {
    view.setU8(0, bits);
  } else if constexpr (sizeof(T) == 2) {
    view.setU16(0, bits);
  } else {
    view.setU32(0, bits);
  }
  return {};
}

Result<void> storeNumber(LeView view, std::int64_t v, const SettingField& field, ValueType type) {
  switch (type) {
    case ValueType::U8: return storeInteger<std::uint8_t>(view, v, "u8 超出范围");
    case ValueType::U16: return storeInteger<std::uint16_t>(view, v, "u16 超出范围");
    case ValueType::U32: return storeInteger<std::uint32_t>(view, v, "u32 超出范围");
    case ValueType::I16: return storeInteger<std::int16_t>(view, v, "i16 超出范围");
    case ValueType::I32: return storeInteger<std::int32_t>(view, v, "i32 超出范围");
    case ValueType::Bit: {
      if (!within(v, 0, 1)) return fail(Error::plain("位开关只能为 0 或 1"));
      const std::uint8_t mask = bitMask(field);
      // Read-modify-write keeps the neighbouring bits, which may belong to other fields: setting
      // bit 2 in 0x81 gives 0x85.
      view.setU8(0, static_cast<std::uint8_t>(v == 1 ? view.u8(0) | mask : view.u8(0) & ~mask));
      return {};
    }
    case ValueType::Bool:
      if (!within(v, 0, 1)) return fail(Error::plain("开关只能为 0 或 1"));
      view.setU8(0, static_cast<std::uint8_t>(v));
      return {};
    case ValueType::Frequency:
      // A negative count cannot be stored either.
      if (!within(v, 0, kMaxFrequencyHz)) return fail(Error::plain("频率超出 u32/10 Hz 范围"));
      view.setU32(0, static_cast<std::uint32_t>(v / 10));
      return {};
    case ValueType::Text:
    case ValueType::Coordinate:
      break;
  }
  return fail(errorf("字段类型 %q 不受支持", field.Type));
}

// The 10 Hz rule, Min and Max apply to the value as shown, and DisplayAdd is subtracted only
// afterwards. A u8 with DisplayAdd 1 and Min 1 therefore accepts 1 and stores 0.
Result<void> applyNumber(LeView view, const Json& value, const SettingField& field, const TypeRow* row) {
  CPS_ASSIGN_OR_RETURN(auto&& number, rawInteger(value));
  const std::int64_t v = number;
  if (row != nullptr && row->type == ValueType::Frequency && v % 10 != 0) {
    return fail(Error::plain("频率必须是 10 Hz 的整倍数"));
  }
  if (field.Min && static_cast<double>(v) < *field.Min) return fail(errorf("数值 %d 小于下限 %.0f", v, *field.Min));
  if (field.Max && static_cast<double>(v) > *field.Max) return fail(errorf("数值 %d 大于上限 %.0f", v, *field.Max));
  if (row == nullptr) return fail(errorf("字段类型 %q 不受支持", field.Type));
  // On overflow this becomes the lowest 64-bit value, which lies outside every range that
  // storeNumber accepts.
  std::int64_t stored = 0;
  // Past the 64-bit range no type can hold it; the type's own message says so.
  if (__builtin_sub_overflow(v, field.DisplayAdd, &stored)) stored = std::numeric_limits<std::int64_t>::min();
  return storeNumber(view, stored, field, row->type);
}

bool allDigits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// Stopping once the value passes the u32 maximum keeps the accumulator from overflowing, however
// long the text is. The 64-bit result lets parseCoordinate multiply it by 10000 without loss.
std::optional<std::uint64_t> parseUnsigned32(std::string_view text) {
  if (!allDigits(text)) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return value;
}

// A base-10 signed 64-bit integer with an optional sign, nothing else.
std::optional<std::int64_t> parseSigned64(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (!allDigits(text)) return std::nullopt;
  std::uint64_t magnitude = 0;
  // The negative side reaches one further than the positive: 2^63 against 2^63 - 1.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  for (char c : text) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so the accumulator cannot pass the limit: after
    // 922337203685477580, a last digit of 7 is accepted for a positive number, while 8 is accepted
    // only for a negative one.
    if (magnitude > (limit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  if (!negative) return static_cast<std::int64_t>(magnitude);
  // A magnitude of 2^63 has no positive int64 form, so the lowest value is returned directly
  // instead of by negation.
  return magnitude == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                                : -static_cast<std::int64_t>(magnitude);
}

}  // namespace

// Dereferences the field pointer, so the schema behind a SettingValue must still exist when it is
// serialised.
void to_json(Json& j, const SettingValue& value) {
  j = writeRecord(*value.field);
  j["value"] = value.value;
}

Result<Json> readSetting(const RegionData& regions, const SettingField& field) {
  const Region* region = settingRegion(field);
  if (region == nullptr) return fail(errorf("设置字段 %s 地址不在已知区域", field.ID));
  auto bytes = regions.find(region->ID);
  if (bytes == regions.end()) return fail(errorf("缺少区域 %s", region->ID));
  const TypeRow* row = typeRow(field.Type);
  const std::size_t at = field.Offset - region->Address;
  // Checked against the bytes actually supplied, so a region shorter than the catalog size still
  // serves the fields that fit in it.
  if (at + usedBytes(field, row) > bytes->second.size()) {
    return fail(errorf("设置字段 %s 超出区域 %s", field.ID, region->ID));
  }
  if (row == nullptr) return fail(errorf("设置字段 %s 类型 %q 不受支持", field.ID, field.Type));
  ConstLeView view = ConstLeView(bytes->second).sub(at, usedBytes(field, row));
  return decodeValue(view, field, row->type);
}

// An empty group selects all fields. The results point into schema.fields, so they must not
// outlive the schema, and one unreadable field fails the whole call.
Result<std::vector<SettingValue>> ReadSettings(const RegionData& regions, std::string_view group,
                                               const SettingsSchema& schema) {
  std::vector<SettingValue> out;
  for (const SettingField& field : schema.fields) {
    if (!group.empty() && field.Group != group) continue;
    CPS_ASSIGN_OR_RETURN(auto&& value, readSetting(regions, field));
    out.push_back({&field, std::move(value)});
  }
  return out;
}

Result<void> applySetting(std::span<std::uint8_t> bytes, std::uint32_t regionAddress, const Json& value,
                          const SettingField& field) {
  if (!field.Writable) return fail(Error::plain("该字段为只读状态，不能通过普通配置表单修改"));
  const TypeRow* row = typeRow(field.Type);
  const std::size_t used = usedBytes(field, row);
  // The lower bound is tested first because the subtraction would otherwise wrap to a huge offset.
  if (field.Offset < regionAddress || field.Offset - regionAddress + used > bytes.size()) {
    return fail(Error::plain("字段地址超出区域"));
  }
  LeView view = LeView(bytes).sub(field.Offset - regionAddress, used);
  if (row != nullptr && row->type == ValueType::Text) return applyText(view, value, field);
  if (row != nullptr && row->type == ValueType::Coordinate) return applyCoordinate(view, value, field);
  // An unknown type also goes this way, and applyNumber rejects it before anything is stored.
  return applyNumber(view, value, field, row);
}

// Changes accumulate in one copy, so several fields in the same region, even bits of one byte,
// build on each other while the caller's regions stay as they were.
Result<PatchedSettings> PatchSettings(const RegionData& regions, const SettingChanges& changes,
                                      const SettingsSchema& schema) {
  PatchedSettings out{regions, {}};
  std::set<std::string, std::less<>> marked;
  for (const auto& [id, value] : changes) {
    const SettingField* field = schema.find(id);
    if (field == nullptr) return fail(errorf("未知设置字段 %q", id));
    const Region* region = settingRegion(*field);
    if (region == nullptr) return fail(errorf("设置字段 %s 地址不在已知区域", field->ID));
    auto copy = out.regions.find(region->ID);
    if (copy == out.regions.end()) return fail(errorf("缺少设置字段 %s 所在区域 %s", field->ID, region->ID));
    // Stricter than readSetting: a region must have its exact catalog size before it is patched.
    if (copy->second.size() != region->Size) return fail(errorf("区域 %s 长度应为 %d B", region->ID, region->Size));
    if (auto applied = applySetting(copy->second, region->Address, value, *field); !applied) {
      return fail(errorf("%s：%w", field->Label, applied.error()));
    }
    marked.insert(region->ID);
  }
  // Runs after the loop so that it sees the selection byte with the whole batch applied. A missing
  // band_groups region is passed on as an empty span.
  if (changes.contains("band_lock_selection")) {
    const Bytes& hidden = out.regions.at("hidden");
    auto groups = regions.find("band_groups");
    const std::span<const std::uint8_t> groupBytes =
        groups == regions.end() ? std::span<const std::uint8_t>() : std::span<const std::uint8_t>(groups->second);
    CPS_TRY(validateBandSelection(hidden.at(kBandSelectionByte), groupBytes));
  }
  // Walking the catalog puts `changed` in catalog order, whatever the order of the changes, and
  // lists a region once however many fields touched it. A region counts as changed even if the new
  // value equals the old one.
  for (const Region& region : RegionCatalog()) {
    if (marked.contains(region.ID)) out.changed.push_back(region.ID);
  }
  return out;
}

// Accepts booleans as 1 or 0, integers, and strings of plain digits with an optional sign; "+12"
// passes, while " 12" and the number 5.0 do not. The unsigned test must precede the general
// integer test, which is also true for unsigned numbers and would skip the upper-limit check.
Result<std::int64_t> rawInteger(const Json& value) {
  const Error notInteger = Error::plain("数值字段必须是整数");
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return fail(notInteger);
    }
    return static_cast<std::int64_t>(value.get<std::uint64_t>());
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_string()) {
    if (auto parsed = parseSigned64(value.get<std::string>())) return *parsed;
  }
  return fail(notInteger);
}

Result<std::uint32_t> parseCoordinate(std::string_view text, double maxDegrees) {
  const std::string trimmed = trimWhiteSpace(text);
  const Error badFormat = Error::plain("坐标格式应为 ddmm.mmmm 或 dddmm.mmmm");
  const std::size_t dot = trimmed.find('.');
  if (dot == std::string::npos || trimmed.find('.', dot + 1) != std::string::npos) return fail(badFormat);
  const std::string_view whole = std::string_view(trimmed).substr(0, dot);
  const std::string_view fraction = std::string_view(trimmed).substr(dot + 1);
  if (whole.empty() || fraction.empty() || fraction.size() > 4) return fail(badFormat);
  auto first = parseUnsigned32(whole);
  if (!first) return fail(Error::plain("坐标整数部分无效"));
  // Pads the fraction on the right to four digits, so "3130.5" gives 5000 and not 5.
  auto second = parseUnsigned32(std::string(fraction) + std::string(4 - fraction.size(), '0'));
  if (!second) return fail(Error::plain("坐标小数部分无效"));
  const std::uint64_t value = *first * 10000 + *second;
  // Splits the packed number at six digits: 3130.5678 becomes 31305678, which is 31 degrees and
  // 305678 ten-thousandths of a minute.
  const std::uint64_t minutes = value % 1'000'000;
  const auto degrees = static_cast<double>(value / 1'000'000);
  // 600000 stands for 60 minutes. At exactly the maximum degrees the minutes must be zero, so with
  // a maximum of 90, 9000.0000 passes and 9000.0001 fails.
  if (minutes >= 600'000 || degrees > maxDegrees || (degrees == maxDegrees && minutes != 0)) {
    return fail(errorf("坐标分钟必须小于 60，度数不得超过 %.0f", maxDegrees));
  }
  if (value > std::numeric_limits<std::uint32_t>::max()) return fail(Error::plain("坐标超出存储范围"));
  return static_cast<std::uint32_t>(value);
}

}  // namespace cps
