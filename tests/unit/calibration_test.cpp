// The calibration sector: its table of items, decoding, one-value edits within the
// effective limits, and the validator that admits exactly one such edit.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "cps/config/calibration.hpp"
#include "cps/core/le_view.hpp"
#include "sim_calibration.hpp"

namespace {

using cps::Bytes;
using ::testing::ElementsAre;

// An unknown id throws instead of returning null, so a misspelt id ends the running test with that
// id in the message, and callers can use the result without a check. The returned reference is to
// the row that the lookup found, not to a copy.
const cps::CalibrationItem& item(std::string_view id) {
  const cps::CalibrationItem* found = cps::findCalibrationItem(id);
  if (found == nullptr) throw std::runtime_error("no calibration item " + std::string(id));
  return *found;
}

// Every value inside its range: RSSI zero 160 + b, battery thresholds 1000..1500.
Bytes validSector() {
  // Bytes that no item covers keep 0xFF. The validator test depends on this when it writes 0 to
  // offsets 13 and 4000 and expects a real difference. LeView writes through to this vector, so
  // filling the view fills the sector that is returned.
  Bytes sector(cps::kCalibrationBytes, 0xFF);
  cps::LeView view(sector);
  for (std::size_t b = 0; b < 7; ++b) {
    // Seven 24-byte blocks take up offsets 0 to 167, and the 16-byte blocks follow from 168. The
    // values mix band and index so that a wrong stride or offset tends to show up: byte 3 of band
    // 2 holds 10 * 2 + 3 = 23.
    for (std::size_t j = 0; j < 12; ++j) view.setU8(24 * b + j, static_cast<std::uint8_t>(10 * b + j));
    view.setU8(24 * b + 12, 40);
    view.setU8(24 * b + 14, 0xFE);
    view.setU16(24 * b + 16, static_cast<std::uint16_t>(160 + b));
    for (std::size_t p = 0; p < 9; ++p) view.setU8(168 + 16 * b + p, static_cast<std::uint8_t>(50 + p));
    view.setU8(177 + 16 * b, static_cast<std::uint8_t>(30 + b));
  }
  // Thresholds must rise, because neighbours limit each other. Steps of 100 leave room on both
  // sides for the tests that move one of them.
  for (std::size_t n = 0; n < 6; ++n) view.setU16(280 + 2 * n, static_cast<std::uint16_t>(1000 + 100 * n));
  for (std::size_t n = 0; n < 10; ++n) {
    view.setU16(296 + 2 * n, static_cast<std::uint16_t>(200 + n));
    view.setU16(320 + 2 * n, static_cast<std::uint16_t>(100 + n));
  }
  for (std::size_t n = 0; n < 5; ++n) view.setU8(344 + n, static_cast<std::uint8_t>(10 + n));
  // These two neighbouring words need different readings. -25 is stored as 0xFFE7 and has to come
  // back signed, while 32768 has to come back unsigned, since a signed read would give -32768.
  view.setU16(352, static_cast<std::uint16_t>(-25));
  view.setU16(354, 32768);
  view.setU8(358, 50);
  view.setU8(359, 9);
  return sector;
}

// The loop runs over the length of the first argument, so the second must be at least as long, and
// extra bytes in it would go unreported. Offsets come out in ascending order.
std::vector<std::size_t> differingOffsets(const Bytes& a, const Bytes& b) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) out.push_back(i);
  }
  return out;
}

TEST(CalibrationSpec, HoldsSixtyItemsInDisplayOrder) {
  // The checked positions add up from the group sizes: 3 reception items, 12 squelch, 9 bias
  // points, 1 gain, 6 battery, 20 VOX, 5 microphone and 4 closing items make 60. Open and close
  // thresholds alternate within VOX. The decode test also indexes its tuning list by position, so
  // moving a row breaks it too.
  auto rows = cps::calibrationSpec();
  ASSERT_EQ(rows.size(), 60u);
  std::vector<std::string> ids;
  for (const auto& row : rows) ids.push_back(row.id);
  EXPECT_EQ(ids[0], "rssi-zero");
  EXPECT_EQ(ids[3], "squelch-0-base");
  EXPECT_EQ(ids[4], "squelch-0-slope");
  EXPECT_EQ(ids[14], "squelch-5-slope");
  EXPECT_EQ(ids[15], "pa-bias-0");
  EXPECT_EQ(ids[23], "pa-bias-8");
  EXPECT_EQ(ids[24], "pa-gain");
  EXPECT_EQ(ids[25], "battery-0");
  EXPECT_EQ(ids[31], "vox-open-0");
  EXPECT_EQ(ids[32], "vox-close-0");
  EXPECT_EQ(ids[50], "vox-close-9");
  EXPECT_EQ(ids[51], "mic-gain-0");
  EXPECT_THAT(std::vector(ids.end() - 4, ids.end()), ElementsAre("af-gain", "dac-gain", "crystal", "broadcast-clock"));
  // Equal data pointers show that a second call returns the same storage, which equal contents
  // alone would not prove.
  EXPECT_EQ(cps::calibrationSpec().data(), rows.data()) << "built once";
}

TEST(CalibrationSpec, RowsCarryTheirLayoutLimitsAndTexts) {
  struct Case {
    const char* id;
    const char* group;
    const char* name;
    std::size_t offset;
    std::size_t stride;
    std::size_t size;
    std::int64_t min;
    std::int64_t max;
    std::uint16_t mask;
  };
  // Offset is the place in band 0 and stride the distance to the next band, so pa-bias-5 of band 3
  // lies at 173 + 3 * 16 = 221. Stride 0 marks a single value for the whole radio. Mask 0 means
  // the full byte or word is the value, not that no bits count. Battery limits here are the fixed
  // 1 to 4095, before neighbours narrow them.
  const Case cases[] = {
      {"rssi-zero", "接收显示", "接收 RSSI 零点", 16, 24, 2, 128, 224, 0},
      {"noise-slope", "接收显示", "接收噪声分级斜率", 14, 24, 1, -128, 127, 0},
      {"squelch-2-base", "静噪", "噪声开启基值", 4, 24, 1, 0, 255, 0},
      {"squelch-5-slope", "静噪", "毛刺关闭斜率", 11, 24, 1, -128, 127, 0},
      {"pa-bias-5", "发射功放", "高功率 · 高频点偏置", 173, 16, 1, 1, 254, 0},
      {"pa-gain", "发射功放", "PA 增益", 177, 16, 1, 0, 63, 0},
      {"battery-3", "电池 ADC", "电池门限 4", 286, 0, 2, 1, 4095, 0},
      {"vox-open-9", "VOX 声控", "VOX 10 档开启门限", 314, 0, 2, 0, 2047, 0x07FF},
      {"vox-close-0", "VOX 声控", "VOX 1 档关闭门限", 320, 0, 2, 0, 2047, 0x07FF},
      {"mic-gain-4", "对讲音频", "话筒 5 档增益", 348, 0, 1, 0, 31, 0},
      {"dac-gain", "对讲音频", "接收 DAC 增益", 359, 0, 1, 0, 15, 0},
      {"crystal", "参考时钟", "对讲晶振校正", 352, 0, 2, -1000, 1000, 0},
      {"broadcast-clock", "参考时钟", "Si4732 广播参考时钟", 354, 0, 2, 31130, 34406, 0},
  };
  for (const Case& c : cases) {
    const cps::CalibrationItem& row = item(c.id);
    EXPECT_EQ(row.group, c.group) << c.id;
    EXPECT_EQ(row.name, c.name) << c.id;
    EXPECT_EQ(row.offset, c.offset) << c.id;
    EXPECT_EQ(row.stride, c.stride) << c.id;
    EXPECT_EQ(row.size, c.size) << c.id;
    EXPECT_EQ(row.min, c.min) << c.id;
    EXPECT_EQ(row.max, c.max) << c.id;
    EXPECT_EQ(row.mask, c.mask) << c.id;
    EXPECT_FALSE(row.note.empty()) << c.id;
  }
  EXPECT_EQ(item("battery-5").note, "ADC 末门限，参与过压禁发。");
  EXPECT_EQ(item("squelch-0-base").note, "静噪 1–9 档采用基值 + 斜率 ×（档位 − 1），固件保留低 8 位。");
}

TEST(CalibrationEntry, ReadsSignedMaskedAndPerBandValues) {
  Bytes sector = validSector();
  cps::LeView view(sector);
  // 0x80 is the lowest signed byte, -128, and would read as 128 if the sign were lost. In the next
  // word, 0xF805 masked with 0x07FF leaves 5.
  view.setU8(24 * 4 + 14, 0x80);
  view.setU16(300, 0xF805);
  struct Case {
    const char* id;
    int band;
    std::uint32_t address;
    std::int64_t value;
  };
  // An address is 0x20000 + offset + band * stride, so pa-gain of band 6 sits 177 + 96 bytes into
  // the sector and reads 30 + 6 = 36. With stride 0 the band drops out, which is why crystal reads
  // the same for band 0 as for the whole radio. PatchCalibrationField is stricter and refuses
  // crystal with band 0.
  const Case cases[] = {
      {"rssi-zero", 6, 0x20000 + 24 * 6 + 16, 166},
      {"noise-slope", 0, 0x20000 + 14, -2},
      {"noise-slope", 4, 0x20000 + 24 * 4 + 14, -128},
      {"squelch-1-slope", 2, 0x20000 + 24 * 2 + 3, 23},
      {"pa-bias-8", 3, 0x20000 + 168 + 48 + 8, 58},
      {"pa-gain", 6, 0x20000 + 177 + 96, 36},
      {"vox-open-2", cps::kWholeRadio, 0x20000 + 300, 5},
      {"crystal", cps::kWholeRadio, 0x20000 + 352, -25},
      {"crystal", 0, 0x20000 + 352, -25},
      {"broadcast-clock", cps::kWholeRadio, 0x20000 + 354, 32768},
  };
  for (const Case& c : cases) {
    auto entry = item(c.id).entry(sector, c.band);
    EXPECT_EQ(entry.address, c.address) << c.id << " " << c.band;
    EXPECT_EQ(entry.value, c.value) << c.id << " " << c.band;
    EXPECT_TRUE(entry.valid) << c.id << " " << c.band;
  }
}

TEST(CalibrationEntry, AnRssiZeroOutsideItsRangeIsInvalidAndCannotBeChanged) {
  Bytes sector = validSector();
  cps::LeView(sector).setU16(24 * 2 + 16, 100);
  auto decoded = cps::DecodeCalibration(sector);
  // One bad value does not fail the decode. It only clears the valid flags for its own band, so
  // the rest of the sector can still be shown.
  ASSERT_TRUE(decoded);
  EXPECT_FALSE(decoded->bands[2].rssiValid);
  EXPECT_TRUE(decoded->bands[1].rssiValid);
  EXPECT_FALSE(decoded->tuning[0].values[2].valid);
  // 160 is a legal new value. The refusal comes from the stored 100, which is below the minimum of
  // 128.
  auto refused = cps::PatchCalibrationField(sector, "rssi-zero", 2, 160);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "接收 RSSI 零点 的原始校准值或相邻门限无效");
  EXPECT_TRUE(cps::PatchCalibrationField(sector, "rssi-zero", 1, 224)) << "other bands stay editable";
}

TEST(CalibrationEntry, BatteryThresholdsCloseInToTheirNeighbours) {
  const Bytes sector = validSector();  // 1000, 1100, ..., 1500
  struct Case {
    int n;
    std::int64_t min;
    std::int64_t max;
  };
  // Each limit stops one short of the neighbour: battery-2 lies between 1100 and 1300, so it gets
  // 1101 to 1299. The outer ends have no neighbour and fall back to the row's own 1 and 4095.
  const Case cases[] = {{0, 1, 1099}, {2, 1101, 1299}, {5, 1401, 4095}};
  for (const Case& c : cases) {
    auto entry = item("battery-" + std::to_string(c.n)).entry(sector, cps::kWholeRadio);
    EXPECT_EQ(entry.min, c.min) << c.n;
    EXPECT_EQ(entry.max, c.max) << c.n;
    EXPECT_TRUE(entry.valid) << c.n;
  }
  EXPECT_TRUE(cps::PatchCalibrationField(sector, "battery-2", cps::kWholeRadio, 1101));
  EXPECT_TRUE(cps::PatchCalibrationField(sector, "battery-2", cps::kWholeRadio, 1299));
  EXPECT_EQ(cps::PatchCalibrationField(sector, "battery-2", cps::kWholeRadio, 1300).error().text(), "电池门限 3 须在 1101–1299");
  EXPECT_EQ(cps::PatchCalibrationField(sector, "battery-2", cps::kWholeRadio, 1100).error().text(), "电池门限 3 须在 1101–1299");

  Bytes touching = sector;
  cps::LeView(touching).setU16(286, 1101);  // threshold 4 right above threshold 2 leaves 3 no room
  // battery-2 now has a minimum of 1101 and a maximum of 1100, an empty range, so it is invalid
  // although its own 1200 is untouched. battery-3 stays valid even though its 1101 is below the
  // 1201 its neighbour demands: validity needs a non-empty range, not a present value inside the
  // narrowed one.
  EXPECT_FALSE(item("battery-2").entry(touching, cps::kWholeRadio).valid);
  EXPECT_TRUE(item("battery-3").entry(touching, cps::kWholeRadio).valid);
  EXPECT_EQ(cps::PatchCalibrationField(touching, "battery-2", cps::kWholeRadio, 1100).error().text(),
            "电池门限 3 的原始校准值或相邻门限无效");
  Bytes erased = sector;
  cps::LeView(erased).setU16(290, 0xFFFF);  // an erased last threshold lifts nothing above 4095
  // One below the neighbour would be 65534, so the row's own maximum has to cap the result.
  EXPECT_EQ(item("battery-4").entry(erased, cps::kWholeRadio).max, 4095);
}

TEST(CalibrationPatch, StoresBytesAndWordsKeepingBitsOutsideTheMask) {
  Bytes sector = validSector();
  // All five bits above the mask are set while the value itself is 0. Writing 2047 must therefore
  // give 0xFFFF; a patch that dropped the outside bits would store 0x07FF and fail the first case
  // below.
  cps::LeView(sector).setU16(296, 0xF800);
  EXPECT_EQ(item("vox-open-0").entry(sector, cps::kWholeRadio).value, 0) << "only the low 11 bits are the value";
  struct Case {
    const char* id;
    int band;
    std::int64_t value;
    std::size_t at;
    Bytes stored;
  };
  // Words are stored low byte first: -1000 is 0xFC18 and becomes 18 FC, and 34406 is 0x8666 and
  // becomes 66 86.
  const Case cases[] = {
      {"vox-open-0", cps::kWholeRadio, 2047, 296, {0xFF, 0xFF}},
      {"vox-close-9", cps::kWholeRadio, 0, 338, {0x00, 0x00}},
      {"crystal", cps::kWholeRadio, -1000, 352, {0x18, 0xFC}},
      {"noise-slope", 5, -128, 24 * 5 + 14, {0x80}},
      {"squelch-0-slope", 0, 127, 1, {0x7F}},
      {"rssi-zero", 3, 224, 24 * 3 + 16, {0xE0, 0x00}},
      {"pa-bias-0", 6, 254, 168 + 96, {0xFE}},
      {"broadcast-clock", cps::kWholeRadio, 34406, 354, {0x66, 0x86}},
  };
  for (const Case& c : cases) {
    auto patched = cps::PatchCalibrationField(sector, c.id, c.band, c.value);
    ASSERT_TRUE(patched) << c.id << ": " << patched.error().text();
    EXPECT_EQ(Bytes(patched->begin() + static_cast<std::ptrdiff_t>(c.at),
                    patched->begin() + static_cast<std::ptrdiff_t>(c.at + c.stored.size())),
              c.stored)
        << c.id;
    // The changed offsets may be fewer than the stored bytes. For rssi-zero in band 3, 163 becomes
    // 224 and the high byte stays 0, so the test asks only that no change falls outside the item.
    for (std::size_t at : differingOffsets(sector, *patched)) {
      EXPECT_TRUE(at >= c.at && at < c.at + c.stored.size()) << c.id << " changed offset " << at;
    }
    EXPECT_EQ(item(c.id).entry(*patched, c.band).value, c.value) << c.id;
  }
}

TEST(CalibrationPatch, RefusesWrongSectorsItemsBandsAndValues) {
  const Bytes sector = validSector();
  struct Case {
    std::size_t size;
    const char* id;
    std::int64_t band;
    std::int64_t value;
    const char* message;
  };
  // Each row spoils one argument and leaves the others acceptable. Band 0x100000000 would turn
  // into 0 if cut to 32 bits and then pass as a real band, so the band has to be checked at full
  // width.
  const Case cases[] = {
      {4095, "rssi-zero", 0, 150, "校准区长度不符"},
      {4096, "rssi-one", 0, 150, "未知的校准项目"},
      {4096, "pa-gain", -1, 10, "校准项目与所选频段不匹配"},
      {4096, "pa-gain", 7, 10, "校准项目与所选频段不匹配"},
      {4096, "crystal", 3, 10, "校准项目与所选频段不匹配"},
      {4096, "crystal", 0, 10, "校准项目与所选频段不匹配"},
      {4096, "rssi-zero", 0x100000000, 150, "校准项目与所选频段不匹配"},
      {4096, "rssi-zero", 0, 127, "接收 RSSI 零点 须在 128–224"},
      {4096, "noise-slope", 0, 128, "接收噪声分级斜率 须在 -128–127"},
      {4096, "vox-open-0", -1, 2048, "VOX 1 档开启门限 须在 0–2047"},
      {4096, "crystal", -1, -1001, "对讲晶振校正 须在 -1000–1000"},
      {4096, "pa-bias-3", 0, 0, "高功率 · 低频点偏置 须在 1–254"},
  };
  for (const Case& c : cases) {
    Bytes bytes(sector.begin(), sector.begin() + static_cast<std::ptrdiff_t>(std::min(c.size, sector.size())));
    auto patched = cps::PatchCalibrationField(bytes, c.id, c.band, c.value);
    ASSERT_FALSE(patched) << c.message;
    EXPECT_EQ(patched.error().text(), c.message);
  }
}

TEST(CalibrationDecode, FillsBandsAndWholeRadioValues) {
  Bytes sector = validSector();
  // Offset 298 is vox-open-1. Its upper five bits are set to show that the decoder applies the
  // mask as the single-item read does.
  cps::LeView(sector).setU16(298, 0xF9FF);
  auto c = cps::DecodeCalibration(sector);
  ASSERT_TRUE(c) << c.error().text();
  ASSERT_EQ(c->bands.size(), 7u);
  const cps::CalibrationBand& band = c->bands[1];
  EXPECT_EQ(band.name, "108–136 MHz");
  EXPECT_EQ(band.squelch[0], (std::array<int, 2>{10, 11}));
  EXPECT_EQ(band.squelch[5], (std::array<int, 2>{20, 21}));
  EXPECT_EQ(band.noiseBase, 40);
  EXPECT_EQ(band.noiseSlope, -2);
  EXPECT_EQ(band.rssiZero, 161);
  // The nine bias bytes are split into three groups of three, so [2][1] is byte 2 * 3 + 1 = 7,
  // which holds 50 + 7.
  EXPECT_EQ(band.powerPoints[2][1], 57);
  EXPECT_EQ(band.paGain, 31);
  EXPECT_THAT(c->battery, ElementsAre(1000, 1100, 1200, 1300, 1400, 1500));
  EXPECT_EQ(c->voxOpen[1], 0x1FF) << "masked to 11 bits";
  EXPECT_EQ(c->voxClose[9], 109);
  EXPECT_THAT(c->micGain, ElementsAre(10, 11, 12, 13, 14));
  EXPECT_EQ(c->crystal, -25);
  EXPECT_EQ(c->broadcastClock, 32768);
  EXPECT_EQ(c->afGain, 50);
  EXPECT_EQ(c->dacGain, 9);
  ASSERT_EQ(c->tuning.size(), 60u);
  EXPECT_EQ(c->tuning[0].values.size(), 7u);
  // Entry 25 is battery-0, a whole-radio item with one value, while per-band items such as entry 0
  // have seven.
  EXPECT_EQ(c->tuning[25].values.size(), 1u);
  EXPECT_EQ(c->tuning[25].values[0].address, 0x20000u + 280);

  EXPECT_EQ(cps::DecodeCalibration(Bytes(4097, 0)).error().text(), "校准文件须为 4096 字节");
}

TEST(CalibrationValidator, AdmitsExactlyOneVerifiedValue) {
  const Bytes before = validSector();
  // The result is dereferenced unchecked, so these cases must use ids, bands and values that
  // PatchCalibrationField accepts.
  auto one = [&](std::string_view id, int band, std::int64_t value) { return *cps::PatchCalibrationField(before, id, band, value); };
  struct Case {
    const char* name;
    Bytes after;
    const char* message;  // empty: accepted
  };
  Bytes twoItems = one("crystal", cps::kWholeRadio, 10);
  twoItems[359] = 3;  // dac-gain too
  Bytes itemAndUncovered = one("pa-gain", 2, 20);
  itemAndUncovered[4000] = 0;
  Bytes uncovered = before;
  uncovered[13] = 0;  // between noise base and slope
  Bytes maskedBits = before;
  // The masked value remains 200, so no item counts as changed although a byte differs. Hence the
  // message about unverified bytes, not the one about several edits.
  maskedBits[297] ^= 0x80;  // bit 15 of vox-open-0
  Bytes outsideLimits = before;
  cps::LeView(outsideLimits).setU16(284, 1300);  // battery-2 onto its upper neighbour
  Bytes sameBandTwice = one("rssi-zero", 0, 200);
  cps::LeView(sameBandTwice).setU16(24 + 16, 200);  // band 1 as well
  Bytes maskedWithHighBits = before;
  // The low bits give 300, a legal edit on its own, but bit 15 flips as well, and that counts as a
  // second change.
  cps::LeView(maskedWithHighBits).setU16(296, 0x8000 | 300);

  const Case cases[] = {
      {"one per-band value", one("squelch-3-slope", 6, -100), ""},
      {"one whole-radio word", one("broadcast-clock", cps::kWholeRadio, 31130), ""},
      {"one masked value", one("vox-open-0", cps::kWholeRadio, 2047), ""},
      {"two items", twoItems, "每次只允许微调一个已核实的校准项目"},
      {"one item and an uncovered byte", itemAndUncovered, "每次只允许微调一个已核实的校准项目"},
      {"only an uncovered byte", uncovered, "校准微调仅允许修改已核实的校准项目"},
      {"only bits outside a mask", maskedBits, "校准微调仅允许修改已核实的校准项目"},
      {"a value outside its effective limits", outsideLimits, "电池门限 3 须在 1101–1299"},
      {"one item in two bands", sameBandTwice, "每次只允许微调一个已核实的校准项目"},
      {"a masked value that also flips the high bits", maskedWithHighBits, "每次只允许微调一个已核实的校准项目"},
  };
  for (const Case& c : cases) {
    auto verdict = cps::ValidateCalibrationEdit(before, c.after);
    if (std::string_view(c.message).empty()) {
      EXPECT_TRUE(verdict) << c.name << ": " << verdict.error().text();
    } else {
      ASSERT_FALSE(verdict) << c.name;
      EXPECT_EQ(verdict.error().text(), c.message) << c.name;
    }
  }
  EXPECT_EQ(cps::ValidateCalibrationEdit(before, Bytes(4095, 0)).error().text(), "校准区长度不符");
}

TEST(SimulatedCalibration, IsPlausibleByDefault) {
  const Bytes sector = radiosim::plausibleCalibrationSector();
  auto c = cps::DecodeCalibration(sector);
  ASSERT_TRUE(c) << c.error().text();
  for (const cps::CalibrationBand& band : c->bands) EXPECT_TRUE(band.rssiValid) << band.name;
  // Strict order matters here: equal or falling neighbours would leave a threshold little or no
  // room to be edited.
  for (std::size_t n = 1; n < c->battery.size(); ++n) EXPECT_LT(c->battery[n - 1], c->battery[n]) << n;
  for (const cps::CalibrationField& field : c->tuning) {
    const cps::CalibrationItem& row = item(field.id);
    for (const cps::CalibrationFieldValue& v : field.values) {
      EXPECT_TRUE(v.valid) << field.id;
      // The comparison uses the fixed limits of the row. Narrowing by neighbours is already
      // covered by the valid flag above.
      EXPECT_TRUE(v.value >= row.min && v.value <= row.max) << field.id << " " << v.value;
    }
  }
}

}  // namespace
