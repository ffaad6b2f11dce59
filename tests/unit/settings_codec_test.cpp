// Reading and writing settings fields: every value type, its limits and its messages.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cps/config/band_plan.hpp"
#include "cps/config/settings_codec.hpp"
#include "cps/core/le_view.hpp"

namespace {

using Json = nlohmann::ordered_json;
using cps::Bytes;

// Reads two digits per byte in the order they are stored, so little-endian values appear low byte
// first: "E603" is the number 0x03E6. A single digit left at the end is ignored.
Bytes fromHex(std::string_view hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// Upper case with two digits per byte. Expected values in the tables are compared as text and must
// be written the same way.
std::string toHex(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (std::uint8_t b : bytes) out += fmt::format("{:02X}", b);
  return out;
}

// The seven settings regions filled with `fill`, addressed by absolute address.
class SettingsImage {
 public:
  explicit SettingsImage(std::uint8_t fill = 0) {
    for (const std::string& id : cps::settingsRegionIds()) {
      // Sizes come from the catalogue, so the image passes the codec's length checks until a test
      // shortens a region.
      const cps::Region* region = cps::LookupRegion(id, cps::RegionScope::Catalogue);
      regions.emplace(id, Bytes(region->Size, fill));
    }
  }

  // Writes raw bytes past the codec, which lets a test store values the codec would refuse. The
  // bytes must fit between the address and the region's end.
  void set(std::uint32_t address, std::string_view hex) {
    auto [bytes, at] = locate(address);
    std::ranges::copy(fromHex(hex), bytes->begin() + static_cast<std::ptrdiff_t>(at));
  }

  std::string get(std::uint32_t address, std::size_t length) const {
    // locate hands out a writable pointer for set to use. Here it is only read through, so the
    // cast changes nothing in the image.
    auto [bytes, at] = const_cast<SettingsImage*>(this)->locate(address);
    return toHex(std::span<const std::uint8_t>(*bytes).subspan(at, length));
  }

  // Public because the tests pass it straight to the codec and remove, shorten or add regions in
  // it.
  cps::RegionData regions;

 private:
  std::pair<Bytes*, std::size_t> locate(std::uint32_t address) {
    for (auto& [id, bytes] : regions) {
      const cps::Region* region = cps::LookupRegion(id, cps::RegionScope::WithAuxiliary);
      // The end is taken from the bytes present, not from the catalogue, so the cut-off part of a
      // shortened region belongs to no region. Address 0x13010 in a region that starts at 0x13000
      // gives index 16.
      if (address >= region->Address && address < region->Address + bytes.size()) {
        return {&bytes, address - region->Address};
      }
    }
    // A wrong address in a table stops the test here instead of touching bytes of some other
    // region.
    throw std::out_of_range(fmt::format("0x{:X} is in no region", address));
  }
};

// The id must exist in the shipped schema, since the result of the lookup is dereferenced
// unchecked.
const cps::SettingField& field(std::string_view id) { return *cps::mustLoadSettingsSchema().find(id); }

// Applies one value to a region image of the field's region and returns the field's
// bytes, or the error's text.
struct Applied {
  // The whole field as hex after an accepted write. It stays empty when the value was refused, and
  // then the error is set.
  std::string bytes;
  std::string error;
};

Applied applyTo(SettingsImage& image, const cps::SettingField& f, const Json& value) {
  const cps::Region* region = cps::settingRegion(f);
  Bytes& bytes = image.regions.at(region->ID);
  // Field offsets are absolute, so the codec gets the region's start address along with its bytes
  // to work out the index.
  auto result = cps::applySetting(bytes, region->Address, value, f);
  if (!result) return {"", result.error().text()};
  // Reads the field back from the image, so the result shows what was really stored.
  return {image.get(f.Offset, static_cast<std::size_t>(f.Length)), ""};
}

TEST(SettingsCodecTest, ReadsEveryTypeFromItsStoredForm) {
  struct Case {
    const char* id;
    const char* stored;
    Json value;
  };
  // Stored bytes are little-endian. 5852DC00 is 14439000, and times 10 Hz that is 144390000.
  // F820CC01 is 30155000, the coordinate 3015.5000 with its four decimals made whole. E603 is 998
  // and is shown as channel 999.
  const Case cases[] = {
      {"main_channel", "01", 1},
      {"call_channel", "0000", 1},                      // display offset: stored 0 is channel 1
      {"call_channel", "E603", 999},
      {"time_zone_index", "FFFF", -1},                  // i16
      {"aprs_tone_value", "78563412", 0x12345678},      // u32
      {"aprs_altitude_raw", "FFFFFFFF", -1},            // i32
      {"aprs_filter_mic_e", "02", true},                // bit 1
      {"aprs_filter_mic_e", "FD", false},
      {"aprs_filter_status", "80", true},               // bit 7
      {"vox_enabled", "00", false},                     // bool
      {"vox_enabled", "01", true},
      {"vox_enabled", "02", 2},                         // a byte above 1 as the integer
      {"aprs_frequency_0", "5852DC00", 144390000},      // count of 10 Hz
      {"aprs_frequency_7", "FFFFFFFF", 42949672950},
      {"aprs_latitude", "F820CC01", "3015.5000"},       // coordinate
      {"aprs_longitude", "00000000", "0.0000"},
      {"welcome_1", "D6D0CEC4000000000000000000000000", "中文"},
      {"dtmf_id", "31322A2300000000", "12*#"},
      {"ble_name", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", ""},
      {"aprs_path", "2057494445312D3120", "WIDE1-1"},   // ASCII, trimmed
  };
  for (const Case& c : cases) {
    // Each row gets a zeroed image, so bytes of a field beyond the stored hex are zero.
    SettingsImage image;
    image.set(field(c.id).Offset, c.stored);
    auto value = cps::readSetting(image.regions, field(c.id));
    ASSERT_TRUE(value) << c.id << ": " << value.error().text();
    // JSON keeps booleans and numbers apart, so this also checks the type: an on/off field must
    // give true for 1, but the integer 2 for a stored 2.
    EXPECT_EQ(*value, c.value) << c.id << " stored as " << c.stored;
  }
}

TEST(SettingsCodecTest, WritesValidatedValuesAndRefusesTheRestWithTheirMessage) {
  struct Case {
    const char* id;
    Json value;
    const char* before;  // the field's bytes before the write
    const char* after;   // the field's bytes after it, or empty when refused
    const char* error;
  };
  // The bytes before the write are picked so that a wrong write shows. Setting bit 1 in A5 gives
  // A7 and clearing it in FF gives FD, with the other bits kept. A bool replaces its whole byte,
  // so 02 becomes 01. Short text over FF bytes must fill the rest of its field with zeros. Reading
  // can return values that writing refuses, such as -1 for the time zone.
  const Case cases[] = {
      {"call_channel", 999, "0000", "E603", ""},
      {"call_channel", 1, "E603", "0000", ""},
      {"call_channel", 0, "0000", "", "数值 0 小于下限 1"},
      {"call_channel", 1000, "0000", "", "数值 1000 大于上限 999"},
      {"main_channel", true, "00", "01", ""},
      {"main_channel", "1", "00", "01", ""},
      {"main_channel", "+1", "00", "01", ""},
      {"main_channel", 1.5, "00", "", "数值字段必须是整数"},
      {"main_channel", "1e0", "00", "", "数值字段必须是整数"},
      {"main_channel", nullptr, "00", "", "数值字段必须是整数"},
      {"time_zone_index", 47, "0000", "2F00", ""},
      {"time_zone_index", -1, "0000", "", "数值 -1 小于下限 0"},
      {"aprs_tone_value", 4294967295, "00000000", "FFFFFFFF", ""},
      {"aprs_altitude_raw", 999999, "00000000", "3F420F00", ""},
      {"five_tone_frequency_0", 65535, "0000", "FFFF", ""},
      {"aprs_filter_mic_e", true, "A5", "A7", ""},        // only bit 1 changes
      {"aprs_filter_mic_e", false, "FF", "FD", ""},
      {"aprs_filter_mic_e", 1, "00", "02", ""},
      {"aprs_filter_mic_e", 2, "00", "", "数值 2 大于上限 1"},
      {"vox_enabled", true, "02", "01", ""},
      {"vox_enabled", 0, "01", "00", ""},
      {"vox_enabled", 2, "00", "", "数值 2 大于上限 1"},
      {"aprs_frequency_0", 144390000, "00000000", "5852DC00", ""},
      {"aprs_frequency_0", "144390000", "00000000", "5852DC00", ""},
      {"aprs_frequency_0", 42949672950, "00000000", "FFFFFFFF", ""},
      {"aprs_frequency_0", 144390005, "00000000", "", "频率必须是 10 Hz 的整倍数"},
      {"aprs_frequency_0", 42949672960, "00000000", "", "数值 42949672960 大于上限 42949672950"},
      {"aprs_latitude", "3015.5", "00000000", "F820CC01", ""},
      {"aprs_latitude", "9000.0000", "00000000", "804A5D05", ""},
      {"aprs_latitude", "9000.0001", "00000000", "", "坐标分钟必须小于 60，度数不得超过 90"},
      {"aprs_latitude", "9100.0000", "00000000", "", "坐标分钟必须小于 60，度数不得超过 90"},
      {"aprs_latitude", "3015.98765", "00000000", "", "坐标格式应为 ddmm.mmmm 或 dddmm.mmmm"},
      {"aprs_latitude", 3015, "00000000", "", "坐标必须是 ddmm.mmmm / dddmm.mmmm 字符串"},
      {"aprs_longitude", "18000.0000", "00000000", "0095BA0A", ""},
      {"dtmf_id", "12*#", "FFFFFFFFFFFFFFFF", "31322A2300000000", ""},
      {"dtmf_id", "12E", "FFFFFFFFFFFFFFFF", "", "文本不符合格式 ^[0-9A-D*#]*$"},
      {"dtmf_id", 12, "FFFFFFFFFFFFFFFF", "", "文本字段必须是字符串"},
      {"dtmf_separator", "", "2300", "0000", ""},
      {"dtmf_separator", "##", "0000", "", "文本不符合格式 ^[A-D*#]?$"},
      {"five_tone_id", "12*", "0000000000000000", "", "文本不符合格式 ^[0-9A-E]*$"},
      {"welcome_1", "八个汉字八个汉字", "00000000000000000000000000000000", "B0CBB8F6BABAD7D6B0CBB8F6BABAD7D6", ""},
      {"welcome_1", "八个汉字八个汉字九", "00000000000000000000000000000000", "", "文本需要 18 B，超过字段长度 16 B"},
      {"aprs_own_callsign", "中", "0000000000000000", "", "字符 '中' 不能编码为 ASCII"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} = {}", c.id, Json(c.value).dump()));
    SettingsImage image;
    const cps::SettingField& f = field(c.id);
    image.set(f.Offset, c.before);
    Applied applied = applyTo(image, f, c.value);
    EXPECT_EQ(applied.error, c.error);
    // Compares the full length of the field, so leftovers of a longer old text would show.
    EXPECT_EQ(applied.bytes, c.after);
    if (*c.error != '\0') {
      // The length is taken from the hex given for the old bytes, two digits to a byte.
      EXPECT_EQ(image.get(f.Offset, std::string_view(c.before).size() / 2), c.before) << "a refused value leaves the bytes alone";
    }
  }
}

// A schema of its own for the checks the shipped fields never reach.
const cps::SettingsSchema& unboundedSchema() {
  // Built on first use and kept for the whole run, so pointers to its fields stay valid. No field
  // has a minimum or maximum, which lets values get as far as the range check of their type. The
  // unsupported type and the unclosed pattern must load without error, because they are reported
  // only when a value is written.
  static const cps::SettingsSchema schema = [] {
    auto loaded = cps::LoadSettingsSchema(R"({"fields": [
      {"id": "u8", "offset": 77824, "type": "u8", "length": 1, "writable": true},
      {"id": "u16", "offset": 77824, "type": "u16", "length": 2, "writable": true},
      {"id": "u32", "offset": 77824, "type": "u32", "length": 4, "writable": true},
      {"id": "i16", "offset": 77824, "type": "i16", "length": 2, "writable": true},
      {"id": "i32", "offset": 77824, "type": "i32", "length": 4, "writable": true},
      {"id": "bit", "offset": 77824, "type": "bit", "bit": 3, "length": 1, "writable": true},
      {"id": "bool", "offset": 77824, "type": "bool", "length": 1, "writable": true},
      {"id": "frequency", "offset": 77824, "type": "frequency", "length": 4, "writable": true},
      {"id": "float", "offset": 77824, "type": "float", "length": 4, "writable": true},
      {"id": "locked", "offset": 77824, "type": "u8", "length": 1, "writable": false},
      {"id": "broken", "offset": 77824, "type": "text", "length": 4, "writable": true, "pattern": "[a-"},
      {"id": "shifted", "offset": 77824, "type": "u8", "length": 1, "writable": true, "display_add": -5}
    ]})");
    return *loaded;
  }();
  return schema;
}

TEST(SettingsCodecTest, EachTypeKeepsToWhatItsBytesCanHold) {
  struct Case {
    const char* id;
    Json value;
    const char* after;
    const char* error;
  };
  // The range check applies to the stored number. With a display offset of -5, a shown 0 is stored
  // as 5, and a shown 251 would be stored as 256, which no longer fits a byte. Likewise
  // 42949672960 Hz is 4294967296 steps of 10 Hz, one more than a u32 holds. Signed minimums appear
  // low byte first, -32768 as 0080.
  const Case cases[] = {
      {"u8", 255, "FF", ""},
      {"u8", 256, "", "u8 超出范围"},
      {"u8", -1, "", "u8 超出范围"},
      {"u16", 65536, "", "u16 超出范围"},
      {"u32", -1, "", "u32 超出范围"},
      {"u32", 4294967296, "", "u32 超出范围"},
      {"i16", -32768, "0080", ""},
      {"i16", 32768, "", "i16 超出范围"},
      {"i32", -2147483648, "00000080", ""},
      {"i32", 2147483648, "", "i32 超出范围"},
      {"bit", true, "08", ""},
      {"bit", 2, "", "位开关只能为 0 或 1"},
      {"bool", 2, "", "开关只能为 0 或 1"},
      {"frequency", 42949672960, "", "频率超出 u32/10 Hz 范围"},
      {"frequency", -10, "", "频率超出 u32/10 Hz 范围"},
      {"float", 1, "", "字段类型 \"float\" 不受支持"},
      {"locked", 1, "", "该字段为只读状态，不能通过普通配置表单修改"},
      {"broken", "a", "", "内建文本规则无效："},
      {"shifted", 0, "05", ""},  // the display offset is subtracted
      {"shifted", 251, "", "u8 超出范围"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} = {}", c.id, c.value.dump()));
    SettingsImage image;
    // All these fields share the address 77824 (0x13000), so they fall in one region and only the
    // type differs between rows.
    const cps::SettingField& f = *unboundedSchema().find(c.id);
    Applied applied = applyTo(image, f, c.value);
    // Just the start is compared, because the message for a bad pattern goes on after its colon.
    EXPECT_THAT(applied.error, ::testing::StartsWith(c.error));
    if (*c.error == '\0') {
      // A refused value returns no bytes, so a row that should be accepted fails here if the codec
      // refuses it.
      EXPECT_THAT(applied.bytes, ::testing::StartsWith(c.after));
    }
  }
}

TEST(SettingsCodecTest, AFieldOutsideTheGivenBytesIsRefused) {
  Bytes shortRegion(4, 0);
  // 0x13010 is index 16 from the given start, while only four bytes are there. The codec must go
  // by the length of the bytes it gets, not by the catalogue.
  auto applied = cps::applySetting(shortRegion, 0x13000, 1, field("beep"));  // 0x13010
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().text(), "字段地址超出区域");
  // Reading has its own check for an unsupported type, and unlike the one for writing its message
  // names the field.
  auto unknownType = cps::readSetting(SettingsImage().regions, *unboundedSchema().find("float"));
  ASSERT_FALSE(unknownType);
  EXPECT_EQ(unknownType.error().text(), "设置字段 float 类型 \"float\" 不受支持");
}

TEST(SettingsCodecTest, RawIntegerAcceptsWholeNumbersOnly) {
  struct Case {
    Json value;
    std::optional<std::int64_t> expected;
  };
  // Text may have one sign and decimal digits, with no spaces, fraction or hex. JSON numbers
  // written as 1e3 or 2.0 are parsed as floating point and refused although they are whole. The
  // limits are those of a signed 64-bit integer: 9223372036854775808 is one too many, and so is
  // the largest unsigned value.
  const Case cases[] = {
      {true, 1},
      {false, 0},
      {5, 5},
      {-5, -5},
      {"12", 12},
      {"-3", -3},
      {"+4", 4},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {Json(9223372036854775807LL), INT64_MAX},
      {" 5", std::nullopt},
      {"", std::nullopt},
      {"1.0", std::nullopt},
      {"0x10", std::nullopt},
      {"9223372036854775808", std::nullopt},
      {1.5, std::nullopt},
      {Json::parse("1e3"), std::nullopt},
      {Json::parse("2.0"), std::nullopt},
      {Json(18446744073709551615ULL), std::nullopt},
      {nullptr, std::nullopt},
      {Json::array({1}), std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = cps::rawInteger(c.value);
    // A row without an expected number means refusal, with the same message whatever was wrong.
    if (c.expected) {
      ASSERT_TRUE(got) << c.value.dump();
      EXPECT_EQ(*got, *c.expected) << c.value.dump();
    } else {
      ASSERT_FALSE(got) << c.value.dump();
      EXPECT_EQ(got.error().text(), "数值字段必须是整数");
    }
  }
}

TEST(SettingsCodecTest, ParseCoordinateKeepsToItsFormatAndLimits) {
  struct Case {
    const char* text;
    // The highest number of degrees, not of the stored value. Very large limits let a row get past
    // this check to a later one.
    double limit;
    // Holds the stored number if the text is accepted, or the message if it is refused.
    std::variant<std::uint32_t, const char*> expected;
  };
  const char* format = "坐标格式应为 ddmm.mmmm 或 dddmm.mmmm";
  // The last two digits before the point are minutes and the ones ahead of them degrees. 3015.5 is
  // 3015 * 10000 + 5000 = 30155000, the fraction being padded to four digits. 3060 has 60 minutes
  // and is refused, and 90 degrees allow no minutes at all. 4294967296 does not fit 32 bits as an
  // integer part, while 430000 does but passes the u32 limit once multiplied by 10000.
  const Case cases[] = {
      {"3015.5", 90, 30155000u},
      {" 3015.5000 ", 90, 30155000u},
      {"0.0", 90, 0u},
      {"9000.0000", 90, 90000000u},
      {"5959.9999", 90, 59599999u},
      {"18000.0000", 180, 180000000u},
      {"9000.0001", 90, "坐标分钟必须小于 60，度数不得超过 90"},
      {"3060.0000", 90, "坐标分钟必须小于 60，度数不得超过 90"},
      {"18100.0000", 180, "坐标分钟必须小于 60，度数不得超过 180"},
      {"3015", 90, format},
      {".5", 90, format},
      {"3015.", 90, format},
      {"3015.12345", 90, format},
      {"1.2.3", 90, format},
      {"30a5.5", 90, "坐标整数部分无效"},
      {"-1.5", 90, "坐标整数部分无效"},
      {"4294967296.0", 1e12, "坐标整数部分无效"},
      {"3015.5x", 90, "坐标小数部分无效"},
      {"430000.0000", 1e6, "坐标超出存储范围"},
  };
  for (const Case& c : cases) {
    auto got = cps::parseCoordinate(c.text, c.limit);
    if (std::holds_alternative<std::uint32_t>(c.expected)) {
      ASSERT_TRUE(got) << c.text << ": " << got.error().text();
      EXPECT_EQ(*got, std::get<std::uint32_t>(c.expected)) << c.text;
    } else {
      ASSERT_FALSE(got) << c.text;
      // The error text is a std::string, so this compares characters and not pointers.
      EXPECT_EQ(got.error().text(), std::get<const char*>(c.expected)) << c.text;
    }
  }
}

TEST(SettingsCodecTest, ReadSettingsByGroupInSchemaOrder) {
  SettingsImage image;
  auto dtmf = cps::ReadSettings(image.regions, "dtmf");
  ASSERT_TRUE(dtmf);
  std::vector<std::string> ids;
  for (const cps::SettingValue& value : *dtmf) ids.push_back(value.field->ID);
  EXPECT_EQ(ids.front(), "dtmf_id");
  EXPECT_EQ(ids.size(), 13u);
  // Sorts by projection: each id is replaced by its position in the schema, so the check is for
  // schema order and not for alphabetical order.
  EXPECT_TRUE(std::ranges::is_sorted(ids, {}, [](const std::string& id) {
    const auto& fields = cps::mustLoadSettingsSchema().fields;
    return std::ranges::find(fields, id, &cps::SettingField::ID) - fields.begin();
  }));
  EXPECT_EQ(cps::ReadSettings(image.regions, "")->size(), 143u);
  // A group that no field belongs to gives an empty list, not an error.
  EXPECT_TRUE(cps::ReadSettings(image.regions, "nothing")->empty());
  // Goes through the conversion to JSON, which must carry the field's rules, here its pattern,
  // along with the value.
  Json first = dtmf->front();
  EXPECT_EQ(first["value"], "");
  EXPECT_EQ(first["pattern"], "^[0-9A-D*#]*$");
}

TEST(SettingsCodecTest, AReadFailsAtTheFirstFieldItCannotRead) {
  SettingsImage missing;
  // One missing region makes the whole read fail. Values read before it are not returned.
  missing.regions.erase("aprs");
  auto read = cps::ReadSettings(missing.regions, "");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text(), "缺少区域 aprs");

  SettingsImage truncated;
  // aprs_ack is at index 4 of its region, so with four bytes left it is the first byte past the
  // end.
  truncated.regions.at("aprs").resize(4);
  read = cps::ReadSettings(truncated.regions, "aprs");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text(), "设置字段 aprs_ack 超出区域 aprs");
}

TEST(SettingsCodecTest, PatchSettingsCopiesAndMarksTheChangedRegionsInCatalogueOrder) {
  SettingsImage image;
  // Stores 1 beforehand, so the change to 1 below alters no byte. The region is still reported as
  // changed.
  image.set(field("main_channel").Offset, "01");
  // A deep copy of the input, needed to show that the patch works on its own copy.
  const cps::RegionData before = image.regions;
  auto patched = cps::PatchSettings(image.regions, {{"aprs_ack", true}, {"main_channel", 1}, {"ultra_high_power_flag", 1}});
  ASSERT_TRUE(patched) << patched.error().text();
  // The changes name aprs first, but the regions are listed in catalogue order.
  EXPECT_EQ(patched->changed, (std::vector<std::string>{"general", "power_option", "aprs"}))
      << "a field written with its old value marks its region too";
  EXPECT_EQ(image.regions, before);
  EXPECT_EQ(patched->regions.at("aprs")[4], 1);
  EXPECT_EQ(patched->regions.at("power_option")[0], 1);
  // Regions without a change are in the result too, so it can stand in for the full set.
  EXPECT_EQ(patched->regions.size(), before.size());
}

TEST(SettingsCodecTest, PatchSettingsRefusesTheWholeChangeSetOnAnyFailure) {
  struct Case {
    const char* name;
    cps::SettingChanges changes;
    // Damages the regions before the patch, for failures that come from the data and not from the
    // changes.
    std::function<void(cps::RegionData&)> alter;
    const char* error;
  };
  const auto keep = [](cps::RegionData&) {};
  // The second row pairs a valid change with a bad one, and the valid one must not get through
  // alone. The size row takes one byte off the 296 of the region. The last row fails because a
  // band selection can be checked only against the band groups, which the plain image does not
  // hold.
  const Case cases[] = {
      {"unknown field", {{"nope", 1}}, keep, "未知设置字段 \"nope\""},
      {"a value out of range, with the field's label", {{"beep", true}, {"call_channel", 0}}, keep,
       "即呼信道编号：数值 0 小于下限 1"},
      {"the field's region not read", {{"aprs_ack", true}}, [](cps::RegionData& r) { r.erase("aprs"); },
       "缺少设置字段 aprs_ack 所在区域 aprs"},
      {"a region of the wrong size", {{"beep", true}}, [](cps::RegionData& r) { r.at("general").pop_back(); },
       "区域 general 长度应为 296 B"},
      {"band selection without the groups", {{"band_lock_selection", 0}}, keep, "频段方案数据长度不符"},
  };
  for (const Case& c : cases) {
    SettingsImage image;
    c.alter(image.regions);
    auto patched = cps::PatchSettings(image.regions, c.changes);
    // On failure there is an error and no regions, so a caller cannot go on with half of the
    // changes.
    ASSERT_FALSE(patched) << c.name;
    EXPECT_EQ(patched.error().text(), c.error) << c.name;
  }
}

TEST(SettingsCodecTest, TheBandSelectionMustLieInTheEnabledPrefixOfTheGroupsAsRead) {
  SettingsImage image;
  Bytes groups(cps::kBandGroupsRegionBytes, 0);
  cps::LeView(groups).setU32(0, cps::kBandGroupEnabled);
  // Group 2 is enabled but lies behind the gap, so it does not count. The enabled prefix is group
  // 0 alone, its length is 1, and the allowed selections are 0..1.
  cps::LeView(groups).setU32(2 * cps::kBandGroupBytes, cps::kBandGroupEnabled);  // a gap at group 1
  image.regions.emplace("band_groups", groups);
  auto accepted = cps::PatchSettings(image.regions, {{"band_lock_selection", 1}});
  ASSERT_TRUE(accepted) << accepted.error().text();
  EXPECT_EQ(accepted->regions.at("hidden")[9], 1);
  // The groups are only read for the check, so their region is not marked as changed.
  EXPECT_EQ(accepted->changed, std::vector<std::string>{"hidden"});
  // 3 would be in range only if the count went past the gap to group 2.
  auto refused = cps::PatchSettings(image.regions, {{"band_lock_selection", 3}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "所选频段组必须在 0..1 的连续启用前缀内");
}

}  // namespace
