// The broadcast receiver's banks: the bank table, station and header decoding, and
// the station and header edits with their refusals.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "cps/config/broadcast.hpp"
#include "cps/core/le_view.hpp"
#include "ui/core/json.hpp"

namespace {

using cps::Bytes;
using cps::RadioHeaderEdit;
using cps::RadioStationEdit;
using ::testing::ElementsAre;

// The SW bank starts at 0x700 (1792) and takes 1040 bytes, which gives 2832.
constexpr std::size_t kRegionBytes = 2832;

// Offsets inside the region.
constexpr std::size_t kFm = 0x100;
// FM has 33 stations and takes 8 + 33 * 8 = 272 bytes, so it ends at 0x210 and a gap is left
// before this bank.
constexpr std::size_t kLw = 0x300;
constexpr std::size_t kSw = 0x700;

// A bank is an 8-byte header followed by 8-byte stations. Station 128 of SW starts at 1792 + 8 +
// 1024 = 2824, the last record of the region.
std::size_t station(std::size_t bank, std::size_t index) { return bank + 8 + 8 * index; }

// Stations read as empty here, and a byte that a patch leaves alone is still 0xFF afterwards.
Bytes erasedRegion() { return Bytes(kRegionBytes, 0xFF); }

TEST(BroadcastTables, BanksTileTheRegionAndChipsListTheirBands) {
  auto banks = cps::radioBankTable();
  ASSERT_EQ(banks.size(), 4u);
  for (const cps::RadioBankInfo& bank : banks) {
    EXPECT_EQ(bank.length, 8u + 8u * static_cast<std::size_t>(bank.stations)) << bank.band;
    // Station 0 is the VFO, so a bank has one preset fewer than it has stations.
    EXPECT_EQ(bank.presets, bank.stations - 1) << bank.band;
  }
  EXPECT_EQ(banks.back().address + banks.back().length, cps::kBroadcastAddress + kRegionBytes) << "sw ends the region";

  ui::Json chips = cps::radioChips();
  EXPECT_EQ(chips, ui::Json::parse(R"([{"id":"si4732","label":"Si4732","bands":["fm","lw","mw","sw"]},
                                       {"id":"bk1080","label":"BK1080","bands":["fm"]}])"));
}

TEST(BroadcastTables, ChipNamesAreTrimmedAndLowerCasedWithSi4732ForNone) {
  // An unknown chip is trimmed and lower-cased like the others but not refused here; the bank
  // functions refuse it later.
  const std::pair<const char*, const char*> cases[] = {
      {"", "si4732"}, {"  ", "si4732"}, {" BK1080 ", "bk1080"}, {"Si4732", "si4732"}, {"rda5807", "rda5807"}};
  for (const auto& [text, chip] : cases) EXPECT_EQ(cps::normalizeChip(text), chip) << text;
}

TEST(BroadcastStation, DecodesFrequencyModeAndBfo) {
  struct Case {
    const char* name;
    const char* band;
    // The frequency in units of 10 Hz: 8'750'000 stands for 87.5 MHz.
    std::uint32_t word;
    std::uint8_t demodulation;
    std::uint16_t bfo;
    // Needs 64 bits, because an erased word times 10 is 42'949'672'950.
    std::uint64_t hz;
    const char* mode;
    int bfoHz;
    // The BFO cut to whole tens toward zero: -15 becomes -10, and 16384 becomes 16380. The erased
    // 0xFFFF reads as -1 and so becomes 0.
    int effective;
    bool inReceiverRange;
    bool empty;
    bool inCpsRange;
  };
  // An erased or zero word makes a station empty and puts it outside the band's range. The BFO is
  // a signed 16-bit value: 0xC004 is 49156 - 65536 = -16380. FM reports its own mode even when the
  // demodulation byte says 3.
  const Case cases[] = {
      {"erased", "fm", 0xFFFFFFFF, 0xFF, 0xFFFF, 42'949'672'950, "FM", -1, 0, true, true, false},
      {"zero", "mw", 0, 1, 0, 0, "AM", 0, 0, true, true, false},
      {"fm ignores the demodulation byte", "fm", 8'750'000, 3, 0, 87'500'000, "FM", 0, 0, true, false, true},
      {"lsb with a negative bfo", "sw", 710'000, 2, 0xC004, 7'100'000, "LSB", -16380, -16380, true, false, true},
      {"usb bfo truncates toward zero", "sw", 1'420'000, 3, static_cast<std::uint16_t>(-15), 14'200'000, "USB", -15, -10,
       true, false, true},
      {"bfo beyond the receiver", "lw", 15'300, 1, 16384, 153'000, "AM", 16384, 16380, false, false, true},
      {"unknown demodulation", "mw", 100'000, 7, 0, 1'000'000, "unknown", 0, 0, true, false, true},
      {"range ends are inclusive", "mw", 180'000, 1, 0, 1'800'000, "AM", 0, 0, true, false, true},
      {"below the band", "fm", 7'599'999, 0, 0, 75'999'990, "FM", 0, 0, true, false, false},
  };
  for (const Case& c : cases) {
    Bytes record(8, 0);
    cps::LeView view(record);
    view.setU32(0, c.word);
    view.setU8(4, c.demodulation);
    // A value that nothing else in the record has, to show that the reserved byte is passed on
    // unchanged.
    view.setU8(5, 0x42);
    view.setU16(6, c.bfo);
    auto s = cps::DecodeRadioStation(record, c.band, 3);
    ASSERT_TRUE(s) << c.name << ": " << s.error().text();
    EXPECT_EQ(s->frequencyHz, c.hz) << c.name;
    EXPECT_EQ(s->mode, c.mode) << c.name;
    EXPECT_EQ(s->demodulation, c.demodulation) << c.name;
    EXPECT_EQ(s->bfoRaw, c.bfo) << c.name;
    EXPECT_EQ(s->bfoHz, c.bfoHz) << c.name;
    EXPECT_EQ(s->bfoEffectiveHz, c.effective) << c.name;
    EXPECT_EQ(s->bfoInReceiverRange, c.inReceiverRange) << c.name;
    EXPECT_EQ(s->empty, c.empty) << c.name;
    EXPECT_EQ(s->inCpsRange, c.inCpsRange) << c.name;
    EXPECT_EQ(s->reserved, 0x42) << c.name;
    EXPECT_EQ(s->index, 3) << c.name;
    // Only index 0 is the VFO, and these records are decoded as station 3.
    EXPECT_FALSE(s->isVfo) << c.name;
  }
}

TEST(BroadcastStation, RefusesAShortRecordAndAnUnknownBand) {
  EXPECT_EQ(cps::DecodeRadioStation(Bytes(7, 0), "fm", 0).error().text(), "广播台位记录长度应为 8 B");
  EXPECT_EQ(cps::DecodeRadioStation(Bytes(8, 0), "am", 0).error().text(), "未知广播频段 \"am\"");
}

TEST(BroadcastHeader, DecodesStoredBytesAndStepsWithHighIndexesAsTheLast) {
  // In order: mode, channel, AGC, the FM, AM and SSB steps, then the AM and SSB bandwidths.
  const Bytes bytes = {1, 31, 37, 7, 1, 2, 6, 5};
  auto h = cps::DecodeRadioHeader(bytes, "sw", "si4732");
  ASSERT_TRUE(h) << h.error().text();
  EXPECT_EQ(h->mode, 1);
  EXPECT_EQ(h->channelIndex, 31);
  EXPECT_EQ(h->agc, 37);
  EXPECT_EQ(h->fmStep, 7);
  // The stored index 7 is beyond the table and stands for the last step, while fmStep itself still
  // shows the 7. A save can therefore keep the byte.
  EXPECT_EQ(h->fmStepHz, 200'000u);
  EXPECT_EQ(h->amStepHz, 5'000u);
  EXPECT_EQ(h->ssbStepHz, 10'000u);
  EXPECT_EQ(h->amBandwidth, 6);
  EXPECT_EQ(h->ssbBandwidth, 5);
  // Both bandwidth indexes are kept as stored, but for these two the width in Hz is given as 0.
  EXPECT_EQ(h->amBandwidthHz, 0u);
  EXPECT_EQ(h->ssbBandwidthHz, 0u);

  EXPECT_EQ(cps::DecodeRadioHeader(Bytes(7, 0), "fm", "si4732").error().text(), "广播头部不足 8 B");
  EXPECT_EQ(cps::DecodeRadioHeader(bytes, "sw", "bk1080").error().text(), "接收芯片不支持该频段");
}

TEST(BroadcastBank, DecodesEveryStationWithTheVfoFirst) {
  Bytes region = erasedRegion();
  cps::LeView view(region);
  // Only the VFO and the last preset are filled in, so both ends of the bank are checked and the
  // presets between them stay empty.
  view.setU32(station(kSw, 0), 710'000);
  view.setU32(station(kSw, 128), 2'500'000);
  auto bank = cps::DecodeRadioBank(region, "si4732", "sw");
  ASSERT_TRUE(bank) << bank.error().text();
  EXPECT_EQ(bank->label, "SW");
  // The offset is the address in the radio, not the place in the region: the bank lies 0x700 after
  // the region's start at 0x12000.
  EXPECT_EQ(bank->offset, 0x12700u);
  EXPECT_EQ(bank->count, 129);
  EXPECT_EQ(bank->presetCount, 128);
  EXPECT_EQ(bank->length, 1040u);
  ASSERT_EQ(bank->stations.size(), 129u);
  // The stations include the VFO and the presets do not, so the first preset has index 1.
  ASSERT_EQ(bank->presets.size(), 128u);
  EXPECT_TRUE(bank->vfo.isVfo);
  EXPECT_EQ(bank->vfo.frequencyHz, 7'100'000u);
  EXPECT_EQ(bank->presets.front().index, 1);
  EXPECT_EQ(bank->presets.back().frequencyHz, 25'000'000u);
  EXPECT_TRUE(bank->presets.front().empty);

  EXPECT_EQ(cps::DecodeRadioBank(region, "bk1080", "lw").error().text(), "接收芯片 \"bk1080\" 不支持频段 \"lw\"");
  // One byte short of the 1040 that the bank needs.
  EXPECT_EQ(cps::DecodeRadioBank(Bytes(kSw + 1039, 0xFF), "si4732", "sw").error().text(), "广播区域不含 sw 银行");
}

TEST(BroadcastStationPatch, StoresFrequencyDemodulationAndBfo) {
  struct Case {
    const char* name;
    const char* band;
    RadioStationEdit edit;
    std::size_t at;
    Bytes stored;  // the station's 8 bytes after the patch
  };
  // Words are stored low byte first: 87'500'000 / 10 is 0x8583B0, stored as B0 83 85 00. A BFO of
  // -16380 is 0xC004, stored as 04 C0. Members not given keep their 0xFF, and so does the reserved
  // byte 5.
  const Case cases[] = {
      {"fm frequency", "fm", {.index = 5, .frequencyHz = 87'500'000}, station(kFm, 5),
       {0xB0, 0x83, 0x85, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"zero empties", "fm", {.index = 0, .frequencyHz = 0}, station(kFm, 0), {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"sw bfo in Hz", "sw", {.index = 128, .demodulation = 2, .bfoHz = -16380}, station(kSw, 128),
       {0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0xFF, 0x04, 0xC0}},
      {"raw bfo", "lw", {.index = 32, .bfoRaw = 0x1234}, station(kLw, 32), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x34, 0x12}},
      {"mw all three", "mw", {.index = 1, .frequencyHz = 520'000, .demodulation = 1, .bfoHz = 10}, station(0x500, 1),
       {0x20, 0xCB, 0x00, 0x00, 0x01, 0xFF, 0x0A, 0x00}},
  };
  for (const Case& c : cases) {
    const Bytes region = erasedRegion();
    auto patched = cps::PatchRadioStation(region, "si4732", c.band, c.edit);
    ASSERT_TRUE(patched) << c.name << ": " << patched.error().text();
    EXPECT_EQ(Bytes(patched->begin() + static_cast<std::ptrdiff_t>(c.at), patched->begin() + static_cast<std::ptrdiff_t>(c.at + 8)),
              c.stored)
        << c.name;
    // Bytes written with the value they already had do not count, so the number may be below 8:
    // the SW case with a BFO changes three.
    std::size_t differing = 0;
    for (std::size_t i = 0; i < region.size(); ++i) differing += (*patched)[i] != region[i] ? 1 : 0;
    EXPECT_LE(differing, 8u) << c.name << ": nothing outside the station changes";
  }

  // Decodes what the patch stored, so that both directions agree on the sign and the scale of the
  // BFO.
  auto bfo = cps::PatchRadioStation(erasedRegion(), "si4732", "sw", {.index = 3, .bfoHz = -16380});
  ASSERT_TRUE(bfo);
  auto decoded = cps::DecodeRadioStation(std::span(*bfo).subspan(station(kSw, 3), 8), "sw", 3);
  EXPECT_EQ(decoded->bfoRaw, 0xC004);
  EXPECT_TRUE(decoded->bfoInReceiverRange);
}

TEST(BroadcastStationPatch, RefusesWhatTheBandOrChipDoesNotTake) {
  struct Case {
    const char* chip;
    const char* band;
    RadioStationEdit edit;
    const char* message;
  };
  // The members are optional, and a given zero still counts as given: a raw BFO of 0 is refused
  // for FM. The limits are tried one step beyond, such as 108'000'010 Hz and -16390 Hz. 87'500'005
  // Hz lies inside the band but is no multiple of 10.
  const Case cases[] = {
      {"bk1080", "sw", {.index = 1}, "接收芯片 \"bk1080\" 不支持频段 \"sw\""},
      {"si4732", "am", {.index = 1}, "接收芯片 \"si4732\" 不支持频段 \"am\""},
      {"rda5807", "fm", {.index = 1}, "接收芯片 \"rda5807\" 不支持频段 \"fm\""},
      {"si4732", "fm", {.index = 33}, "广播台位索引必须在 0..32"},
      {"si4732", "sw", {.index = -1}, "广播台位索引必须在 0..128"},
      {"si4732", "fm", {.index = 1, .frequencyHz = 87'500'005}, "广播频率必须是 10 Hz 的整倍数"},
      {"si4732", "fm", {.index = 1, .frequencyHz = 75'000'000}, "FM CPS 范围是 76000000..108000000 Hz"},
      {"si4732", "fm", {.index = 1, .frequencyHz = 108'000'010}, "FM CPS 范围是 76000000..108000000 Hz"},
      {"si4732", "lw", {.index = 1, .frequencyHz = 520'010}, "LW CPS 范围是 150000..520000 Hz"},
      {"si4732", "fm", {.index = 1, .demodulation = 1}, "FM 广播记录不提供 AM/SSB 模式编辑"},
      {"si4732", "mw", {.index = 1, .demodulation = 0}, "AM/LSB/USB 解调值必须在 1..3"},
      {"si4732", "mw", {.index = 1, .demodulation = 4}, "AM/LSB/USB 解调值必须在 1..3"},
      {"si4732", "sw", {.index = 1, .bfoRaw = 1, .bfoHz = 10}, "BFO 原值和 BFO Hz 不能同时提供"},
      {"si4732", "fm", {.index = 1, .bfoHz = 10}, "FM 广播记录不提供 BFO 编辑"},
      {"si4732", "fm", {.index = 1, .bfoRaw = 0}, "FM 广播记录不提供 BFO 编辑"},
      {"si4732", "sw", {.index = 1, .bfoRaw = 65536}, "BFO 原值必须在 0..65535"},
      {"si4732", "sw", {.index = 1, .bfoRaw = -1}, "BFO 原值必须在 0..65535"},
      {"si4732", "sw", {.index = 1, .bfoHz = -16390}, "BFO 必须是 -16380..16380 Hz 的 10 Hz 整倍数"},
      {"si4732", "sw", {.index = 1, .bfoHz = 15}, "BFO 必须是 -16380..16380 Hz 的 10 Hz 整倍数"},
  };
  for (const Case& c : cases) {
    auto patched = cps::PatchRadioStation(erasedRegion(), c.chip, c.band, c.edit);
    ASSERT_FALSE(patched) << c.message;
    EXPECT_EQ(patched.error().text(), c.message);
  }
  // The region ends after station 3: 256 + 8 + 32 = 296 bytes. Index 4 is valid for the band, so
  // the check against the region's size has to refuse it.
  EXPECT_EQ(cps::PatchRadioStation(Bytes(kFm + 8 + 8 * 4, 0), "si4732", "fm", {.index = 4}).error().text(),
            "广播台位超出区域");
}

TEST(BroadcastHeaderPatch, StoresGivenMembersOnly) {
  const Bytes region = erasedRegion();
  auto patched = cps::PatchRadioHeader(region, "si4732", "lw", {.mode = 1, .channelIndex = 31, .agc = 0, .ssbBandwidth = 5});
  ASSERT_TRUE(patched) << patched.error().text();
  // The AGC byte is written because 0 was given; the steps and the AM bandwidth were not given and
  // stay 0xFF.
  EXPECT_THAT(std::span(*patched).subspan(kLw, 8), ElementsAre(1, 31, 0, 0xFF, 0xFF, 0xFF, 0xFF, 5));
  EXPECT_TRUE(std::equal(patched->begin() + kLw + 8, patched->end(), region.begin() + kLw + 8));

  // The three members that may be edited for this chip. The AGC byte between them must stay as it
  // was.
  auto bk = cps::PatchRadioHeader(region, "bk1080", "fm", {.mode = 0, .channelIndex = 2, .fmStep = 2});
  ASSERT_TRUE(bk) << bk.error().text();
  EXPECT_THAT(std::span(*bk).subspan(kFm, 8), ElementsAre(0, 2, 0xFF, 2, 0xFF, 0xFF, 0xFF, 0xFF));
}

TEST(BroadcastHeaderPatch, RefusesRangesAndUnverifiedBk1080Members) {
  struct Case {
    const char* chip;
    const char* band;
    RadioHeaderEdit edit;
    const char* message;
  };
  const char* kBk1080 = "BK1080 的 AM/SSB/AGC 头部字段未经验证，不能编辑";
  // One allowed member does not carry a refused one: fmStep together with ssbStep is turned down
  // as a whole. The channel limit follows the band, 31 for FM and 127 for SW, one below the number
  // of presets. With both mode and AGC out of range, the mode is the one reported.
  const Case cases[] = {
      {"bk1080", "fm", {.agc = 1}, kBk1080},
      {"bk1080", "fm", {.amStep = 0}, kBk1080},
      {"bk1080", "fm", {.fmStep = 1, .ssbStep = 0}, kBk1080},
      {"bk1080", "fm", {.amBandwidth = 0}, kBk1080},
      {"bk1080", "fm", {.ssbBandwidth = 0}, kBk1080},
      {"bk1080", "mw", {.mode = 0}, "接收芯片 \"bk1080\" 不支持频段 \"mw\""},
      {"si4732", "fm", {.mode = 2}, "模式 必须在 0..1"},
      {"si4732", "fm", {.channelIndex = 32}, "信道索引 必须在 0..31"},
      {"si4732", "sw", {.channelIndex = 128}, "信道索引 必须在 0..127"},
      {"si4732", "fm", {.agc = 38}, "AGC 必须在 0..37"},
      {"si4732", "fm", {.fmStep = 3}, "FM 步进 必须在 0..2"},
      {"si4732", "mw", {.amStep = -1}, "AM 步进 必须在 0..2"},
      {"si4732", "sw", {.ssbStep = 3}, "SSB 步进 必须在 0..2"},
      {"si4732", "sw", {.amBandwidth = 7}, "AM 带宽 必须在 0..6"},
      {"si4732", "sw", {.ssbBandwidth = 6}, "SSB 带宽 必须在 0..5"},
      {"si4732", "fm", {.mode = 2, .agc = 99}, "模式 必须在 0..1"},
  };
  for (const Case& c : cases) {
    auto patched = cps::PatchRadioHeader(erasedRegion(), c.chip, c.band, c.edit);
    ASSERT_FALSE(patched) << c.message;
    EXPECT_EQ(patched.error().text(), c.message);
  }
  // Even an edit that gives no member needs the whole 8-byte header inside the region, and here 7
  // bytes are left.
  EXPECT_EQ(cps::PatchRadioHeader(Bytes(kSw + 7, 0), "si4732", "sw", {}).error().text(), "广播头部超出区域");
}

}  // namespace
