/*
 * Builds, in one byte vector, the memory of a radio that looks programmed. demoImage starts from a
 * window of 0xFF, puts the calibration sector in and hands the same image to one writer after
 * another; they encode the demo data with the cps codecs and put the bytes in their regions. The
 * channel table is the hub: the VFO writer borrows its first channel in each band, and the scan
 * lists take their members and priorities from its indexes. The first writer that fails ends the
 * build, and its error is returned instead of an image.
 */
#include "demo_image.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "cps/channels/channel_codec.hpp"
#include "cps/channels/channel_storage.hpp"
#include "cps/channels/contacts.hpp"
#include "cps/channels/messages.hpp"
#include "cps/channels/scan_list.hpp"
#include "cps/channels/vfo_codec.hpp"
#include "cps/config/settings_codec.hpp"
#include "cps/core/format.hpp"
#include "cps/memory/memory_map.hpp"
#include "demo_picture.hpp"
#include "sim_calibration.hpp"
#include "sim_radio.hpp"

namespace radiosim {
namespace {

using cps::Bytes;
using cps::Result;

// One byte a channel from here on, holding the index of the band of its receive frequency. The
// bytes for the VFOs start kVFOAttributeOffset further on, one a band, shared by its sides.
constexpr std::uint32_t kAttributeAddress = 0x11000;

enum Shift : std::uint8_t { Simplex = 0, Plus = 1, Minus = 2 };
enum Audio : std::uint8_t { FM = 0, AM = 1, SSB = 2, CW = 3 };

// The text is what ParseToneValue reads for the kind: a frequency such as "88.5" for CTCSS, a code
// such as "023" for DCS. With kind 0 it is not looked at.
struct ToneSpec {
  std::int64_t kind = 0;  // 0 none, 1 CTCSS, 2 DCS
  std::string_view text;
};

// One row of the channel table. Everything after rxHz has a default, so a row of just name and
// frequency, as writeVFOs makes, is an FM simplex channel, not narrow, without tones and in no
// scan list.
struct DemoChannel {
  std::string_view name;
  std::uint64_t rxHz;
  std::uint64_t offsetHz = 0;
  Shift shift = Simplex;
  ToneSpec rxTone{};
  ToneSpec txTone{};
  Audio audio = FM;
  bool narrow = false;
  std::int64_t power = 1;
  std::int64_t scanList = 255;  // 0: 列表 1
};

// Hertz, rounded to the nearest whole and then cut down to a multiple of 10. The 0.5 matters
// because a floating-point product may land just under the whole number: 146.94 MHz cut straight
// to 146939999 would end as 146939990, not 146940000.
constexpr std::uint64_t MHz(double mhz) { return static_cast<std::uint64_t>(mhz * 1e6 + 0.5) / 10 * 10; }
constexpr ToneSpec ctcss(std::string_view hz) { return {1, hz}; }
constexpr ToneSpec dcs(std::string_view code) { return {2, code}; }

// Slot order: CH001 first.
const std::vector<DemoChannel>& demoChannels() {
  // A channel's place in this list is its index in the image and in the priorities of kScanLists:
  // index 2 is CH003. Putting a row in the middle moves the ones after it, so the priorities must
  // be changed along with it. The order also decides which channel the VFOs of a band copy.
  static const std::vector<DemoChannel> channels = {
      {"二米呼叫", MHz(145.000), 0, Simplex, {}, {}, FM, false, 1, 0},
      {"2M SIMPLEX", MHz(145.500), 0, Simplex, {}, {}, FM, false, 1, 0},
      {"北京中继", MHz(439.460), MHz(5.0), Minus, ctcss("88.5"), ctcss("88.5"), FM, false, 1, 0},
      {"上海中继", MHz(439.150), MHz(5.0), Minus, {}, ctcss("88.5"), FM, false, 1, 0},
      {"广州中继", MHz(439.050), MHz(8.0), Minus, ctcss("110.9"), ctcss("110.9"), FM, false, 1, 0},
      {"深圳中继", MHz(439.725), MHz(5.0), Minus, dcs("023"), dcs("023"), FM, false, 1, 0},
      {"成都 V 段", MHz(145.650), MHz(0.6), Minus, ctcss("100.0"), ctcss("100.0"), FM, false, 1, 0},
      {"杭州中继", MHz(438.500), MHz(8.0), Minus, ctcss("123.0"), ctcss("123.0"), FM, false, 1, 0},
      {"南京中继", MHz(439.200), MHz(5.0), Minus, {}, ctcss("151.4"), FM, false, 1, 0},
      {"武汉中继", MHz(439.525), MHz(5.0), Minus, dcs("754"), dcs("754"), FM, false, 1, 0},
      {"W2 REPEATER", MHz(146.940), MHz(0.6), Minus, {}, ctcss("136.5"), FM, false, 1, 1},
      {"W2 REPEATER B", MHz(147.120), MHz(0.6), Plus, ctcss("103.5"), ctcss("103.5"), FM, false, 1, 1},
      {"US 2M CALL", MHz(146.520), 0, Simplex, {}, {}, FM, false, 1, 1},
      {"US 70CM CALL", MHz(446.000), 0, Simplex, {}, {}, FM, false, 1, 1},
      {"70厘米呼叫", MHz(435.000), 0, Simplex, {}, {}, FM, false, 1, 0},
      {"卫星 SO-50", MHz(436.795), 0, Simplex, {}, ctcss("67.0"), FM, false, 1, 2},
      {"国际空间站", MHz(145.800), 0, Simplex, {}, {}, FM, false, 1, 2},
      {"APRS 中国", MHz(144.640), 0, Simplex, {}, {}, FM, false, 1},
      {"APRS 北美", MHz(144.390), 0, Simplex, {}, {}, FM, false, 1},
      {"6米 FM", MHz(51.000), 0, Simplex, {}, {}, FM, false, 1, 3},
      {"6米 呼叫", MHz(50.110), 0, Simplex, {}, {}, SSB, false, 1, 3},
      {"10米 FM", MHz(29.600), 0, Simplex, {}, {}, FM, false, 1, 3},
      {"首都机场塔台", MHz(118.100), 0, Simplex, {}, {}, AM, false, 0, 4},
      {"首都机场进近", MHz(119.700), 0, Simplex, {}, {}, AM, false, 0, 4},
      {"航空应急", MHz(121.500), 0, Simplex, {}, {}, AM, false, 0, 4},
      {"航空气象", MHz(128.600), 0, Simplex, {}, {}, AM, false, 0, 4},
      {"海事 16", MHz(156.800), 0, Simplex, {}, {}, FM, false, 0, 5},
      {"海事 06", MHz(156.300), 0, Simplex, {}, {}, FM, false, 0, 5},
      {"海事 70", MHz(156.525), 0, Simplex, {}, {}, FM, false, 0, 5},
      {"NOAA WX1", MHz(162.550), 0, Simplex, {}, {}, FM, false, 0, 5},
      {"NOAA WX2", MHz(162.400), 0, Simplex, {}, {}, FM, false, 0, 5},
      {"1.25M CALL", MHz(223.500), 0, Simplex, {}, {}, FM, false, 1},
      {"1.25M RPT", MHz(224.940), MHz(1.6), Minus, {}, ctcss("100.0"), FM, false, 1},
      {"350M 段", MHz(351.000), 0, Simplex, {}, {}, FM, true, 0},
      {"PMR446 1", MHz(446.00625), 0, Simplex, {}, {}, FM, true, 0, 6},
      {"PMR446 2", MHz(446.01875), 0, Simplex, {}, {}, FM, true, 0, 6},
      {"PMR446 3", MHz(446.03125), 0, Simplex, ctcss("67.0"), ctcss("67.0"), FM, true, 0, 6},
      {"PMR446 4", MHz(446.04375), 0, Simplex, {}, {}, FM, true, 0, 6},
      {"公众对讲 1", MHz(409.7500), 0, Simplex, {}, {}, FM, true, 0, 6},
      {"公众对讲 2", MHz(409.7625), 0, Simplex, dcs("114"), dcs("114"), FM, true, 0, 6},
      {"公众对讲 3", MHz(409.7750), 0, Simplex, {}, {}, FM, true, 0, 6},
      {"FRS 1", MHz(462.5625), 0, Simplex, {}, {}, FM, true, 0, 6},
      {"GMRS RPT 15", MHz(462.550), MHz(5.0), Plus, ctcss("141.3"), ctcss("141.3"), FM, false, 1},
      {"UHF 480", MHz(480.000), 0, Simplex, {}, {}, FM, true, 0},
      {"业余 CW 信标", MHz(144.050), 0, Simplex, {}, {}, CW, false, 0},
      {"应急联络", MHz(145.025), 0, Simplex, ctcss("88.5"), ctcss("88.5"), FM, false, 1, 0},
      {"车队 A", MHz(438.900), 0, Simplex, dcs("047"), dcs("047"), FM, false, 1},
      {"车队 B", MHz(438.925), 0, Simplex, dcs("047"), dcs("047"), FM, false, 1},
  };
  return channels;
}

// A list's place in kScanLists is the number channels give in scanList, so 0 is the first.
// Priorities are channel indexes from 0: 10 and 12 in "US RPT" are CH011 and CH013, both of which
// name that list.
struct DemoScanList {
  std::string_view name;
  std::vector<std::int64_t> priorities;  // channel indexes, kNoPriority, kCurrentChannelPriority
};

// The lists channels name by their scanList byte; members follow from the channels.
const std::array<DemoScanList, 7> kScanLists{{
    {"中继", {2, cps::kNoPriority}},
    {"US RPT", {10, 12}},
    {"卫星", {cps::kNoPriority, cps::kNoPriority}},
    {"短波 6M", {cps::kNoPriority, cps::kNoPriority}},
    {"航空", {24, cps::kNoPriority}},
    {"海事气象", {26, cps::kCurrentChannelPriority}},
    {"对讲", {cps::kNoPriority, cps::kNoPriority}},
}};

struct DemoContact {
  std::string_view name;
  std::string_view code;
};

const std::array<DemoContact, 6> kDtmfContacts{{
    {"基地台", "101"}, {"车台 1", "201"}, {"车台 2", "202"}, {"值班员", "888"}, {"全体", "999"}, {"BG1ABC", "12345678"},
}};
const std::array<DemoContact, 4> kFiveToneContacts{{{"一组", "11111"}, {"二组", "22222"}, {"调度", "12345"}, {"救援队", "54321"}}};

constexpr std::array<std::string_view, 8> kMessages = {
    "CQ CQ DE BG1ABC", "QRV 145.500", "QSL TNX 73", "ON MY WAY",     "QRT NOW",
    "WX FINE 25C",     "NEED HELP",   "BACK AT BASE",
};

// Settings a user typically sets; every other field gets its first choice or its minimum.
const std::vector<std::pair<std::string_view, nlohmann::ordered_json>>& settingOverrides() {
  // Matched by field ID in writeSettings. An entry whose ID belongs to no writable field of the
  // schema is passed over without an error, so a misspelt ID leaves the field at its base value.
  // Frequencies here are whole hertz: 144640000 is the 144.640 MHz of the channel "APRS 中国".
  static const std::vector<std::pair<std::string_view, nlohmann::ordered_json>> overrides = {
      {"welcome_1", "TALVEX"},
      {"welcome_2", "DEMO RADIO"},
      {"device_name", "TALVEX DEMO"},
      {"ble_name", "TALVEX-DEMO"},
      {"call_channel", 1},
      {"dual_watch", true},
      {"beep", true},
      {"sbar", true},
      {"tx_timeout_index", 3},
      {"cw_pitch_raw", 600},
      {"time_zone_index", 32},
      {"dtmf_id", "101"},
      {"dtmf_separator", "*"},
      {"dtmf_group_code", "#"},
      {"five_tone_id", "12345"},
      {"aprs_own_callsign", "BG1ABC"},
      {"aprs_target_callsign", "APRS"},
      {"aprs_path", "WIDE1-1,WIDE2-1"},
      {"aprs_text", "TALVEX DEMO"},
      {"aprs_latitude", "3954.4200"},
      {"aprs_longitude", "11623.4600"},
      {"aprs_frequency_0", 144640000},
      {"aprs_frequency_1", 144390000},
  };
  return overrides;
}

// The order of the tests matters: a field with options takes the first option's value whatever its
// type. A field that none of the tests catches gets its minimum, or 0 when it has none.
nlohmann::ordered_json baseValue(const cps::SettingField& field) {
  if (!field.Options.empty()) return field.Options.front().value;
  if (field.Type == "text") return "";
  if (field.Type == "coordinate") return "0000.0000";
  if (field.Type == "bool" || field.Type == "bit") return false;
  return static_cast<std::int64_t>(field.Min.value_or(0));
}

Result<void> writeSettings(Bytes& image) {
  for (const cps::SettingField& field : cps::mustLoadSettingsSchema().fields) {
    if (!field.Writable) continue;
    nlohmann::ordered_json value = baseValue(field);
    for (const auto& [id, chosen] : settingOverrides()) {
      if (id == field.ID) value = chosen;
    }
    if (auto applied = cps::applySetting(image, 0, value, field); !applied) {
      return cps::fail(cps::errorf("设置 %s：%w", field.ID, applied.error()));
    }
  }
  return {};
}

Result<Bytes> encodeChannel(const DemoChannel& spec) {
  cps::ChannelEdit edit = cps::NewChannelTemplate();
  edit.Name = std::string(spec.name);
  edit.FrequencyHz = spec.rxHz;
  edit.OffsetHz = spec.offsetHz;
  edit.Direction = spec.shift;
  edit.Audio = spec.audio;
  edit.Narrow = spec.narrow;
  edit.Power = spec.power;
  edit.ScanList = spec.scanList;
  // Pairs each tone of the edit with its wanted value so that one body does both. The edit side is
  // a pointer because the loop copies the pair; kind 0 leaves the template's tone alone.
  for (auto [tone, wanted] : {std::pair{&edit.RxTone, spec.rxTone}, std::pair{&edit.TxTone, spec.txTone}}) {
    if (wanted.kind == 0) continue;
    CPS_ASSIGN_OR_RETURN(auto&& parsed, cps::ParseToneValue(wanted.kind, wanted.text));
    *tone = parsed;
  }
  // From zeros, as the program builds a record in an erased slot: no flag bits left set.
  const Bytes blank(cps::kChannelRecordBytes, 0x00);
  auto record = cps::applyChannelFields(blank, nullptr, edit);
  if (!record) return cps::fail(cps::errorf("信道 %s：%w", spec.name, record.error()));
  return record;
}

// Overwrites the image from `address` on and does not check the range: the caller must see to it
// that address plus length stays within the window.
void place(Bytes& image, std::uint32_t address, std::span<const std::uint8_t> bytes) {
  std::ranges::copy(bytes, image.begin() + address);
}

Result<void> writeChannels(Bytes& image) {
  const auto& channels = demoChannels();
  for (std::size_t i = 0; i < channels.size(); ++i) {
    CPS_ASSIGN_OR_RETURN(auto&& record, encodeChannel(channels[i]));
    place(image, static_cast<std::uint32_t>(i * cps::kChannelRecordBytes), record);
    // The band lookup is dereferenced directly, so every frequency in demoChannels() must lie
    // inside a band.
    image[kAttributeAddress + i] = static_cast<std::uint8_t>(*cps::LookupBand(channels[i].rxHz));
  }
  return {};
}

// Both VFO sides of every band at the band's first channel frequency of the demo, or its low edge.
Result<void> writeVFOs(Bytes& image) {
  const cps::Region* vfo = cps::LookupRegion("vfo", cps::RegionScope::Catalogue);
  const auto bands = cps::ChannelBands();
  for (int band = 0; band < cps::kVFOBandCount; ++band) {
    // Stays as it is when no demo channel falls in the band: FM simplex at the low edge.
    DemoChannel spec{"", bands[static_cast<std::size_t>(band)].LowestHz};
    for (const DemoChannel& channel : demoChannels()) {
      if (cps::LookupBand(channel.rxHz) == band) {
        spec = channel;
        break;
      }
    }
    // The VFO record takes over the channel's frequency, shift, tones and mode, but neither its
    // name nor its scan list; 255 names none.
    spec.name = "";
    spec.scanList = 255;
    CPS_ASSIGN_OR_RETURN(auto&& record, encodeChannel(spec));
    for (int side = 0; side < cps::kVFOSideCount; ++side) {
      // The sides of a band are neighbours: with two sides, band 2 has records 4 and 5. They get
      // the same bytes.
      place(image, vfo->Address + static_cast<std::uint32_t>((band * cps::kVFOSideCount + side) * cps::kChannelRecordBytes),
            record);
    }
    image[kAttributeAddress + cps::kVFOAttributeOffset + static_cast<std::size_t>(band)] = static_cast<std::uint8_t>(band);
  }
  return {};
}

Result<void> writeScanLists(Bytes& image) {
  const cps::Region* scan = cps::LookupRegion("scan", cps::RegionScope::Catalogue);
  for (std::size_t list = 0; list < kScanLists.size(); ++list) {
    std::vector<std::int64_t> members;
    const auto& channels = demoChannels();
    for (std::size_t i = 0; i < channels.size(); ++i) {
      // Membership is read off the channels, in channel order: list 1 gets indexes 10, 11, 12 and
      // 13.
      if (channels[i].scanList == static_cast<std::int64_t>(list)) members.push_back(static_cast<std::int64_t>(i));
    }
    const std::uint32_t at = scan->Address + static_cast<std::uint32_t>(list * cps::kScanListRecordBytes);
    const Bytes erased(cps::kScanListRecordBytes, 0xFF);
    auto record = cps::PatchScanList(erased, static_cast<std::int64_t>(list), kScanLists[list].name,
                                     kScanLists[list].priorities, members);
    if (!record) return cps::fail(cps::errorf("扫描列表 %s：%w", kScanLists[list].name, record.error()));
    place(image, at, *record);
  }
  return {};
}

Result<void> writeContacts(Bytes& image, std::string_view regionId, std::span<const DemoContact> contacts) {
  const cps::Region* region = cps::LookupRegion(regionId, cps::RegionScope::Catalogue);
  // The whole region is built apart from the image and placed once. PatchContact hands back the
  // book with slot i filled in, and the next round builds on that; slots without a contact stay
  // 0xFF.
  Bytes book(region->Size, 0xFF);
  for (std::size_t i = 0; i < contacts.size(); ++i) {
    auto patched = cps::PatchContact(book, static_cast<std::int64_t>(i), contacts[i].name, contacts[i].code);
    if (!patched) return cps::fail(cps::errorf("联系人 %s：%w", contacts[i].name, patched.error()));
    book = std::move(*patched);
  }
  place(image, region->Address, book);
  return {};
}

Result<void> writeMessages(Bytes& image) {
  const cps::Region* region = cps::LookupRegion("messages", cps::RegionScope::Catalogue);
  // Same scheme as the contacts: one slot a round on a separate copy of the region, then a single
  // write to the image.
  Bytes messages(region->Size, 0xFF);
  for (std::size_t i = 0; i < kMessages.size(); ++i) {
    auto patched = cps::PatchMessage(messages, static_cast<std::int64_t>(i), true, kMessages[i]);
    if (!patched) return cps::fail(cps::errorf("短消息 %s：%w", kMessages[i], patched.error()));
    messages = std::move(*patched);
  }
  place(image, region->Address, messages);
  return {};
}

Result<void> writePicture(Bytes& image) {
  auto picture = demoPicture();
  if (!picture) return cps::fail(cps::errorf("开机图：%w", picture.error()));
  place(image, cps::kStartupPictureAddress, cps::encodePictureContainer(picture->Pixels));
  return {};
}

}  // namespace

Result<Bytes> demoImage() {
  Bytes image(kWindowSize, 0xFF);
  place(image, kCalibrationAddress, plausibleCalibrationSector());
  // These writers share one signature and can run from a list; writeContacts needs a region and a
  // table as well, so it is called by itself below. `image` is local and dropped on failure, so no
  // caller sees a half-built one.
  for (auto step : {writeSettings, writeChannels, writeVFOs, writeScanLists, writeMessages, writePicture}) {
    if (auto done = step(image); !done) return cps::fail(cps::errorf("演示电台镜像：%w", done.error()));
  }
  CPS_TRY(writeContacts(image, "dtmf_contacts", kDtmfContacts));
  CPS_TRY(writeContacts(image, "five_contacts", kFiveToneContacts));
  return image;
}

}  // namespace radiosim
