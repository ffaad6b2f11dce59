// The band plan: stored definitions, the firmware's corrections, the plan in force
// and the edits of rows, groups and the selection.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "cps/config/band_plan.hpp"
#include "cps/core/le_view.hpp"

namespace {

using cps::Bytes;

// Byte offsets of the four frequency columns. A column holds one little-endian 32-bit count of 10
// Hz units per band, so band 2's receive start lies at 16 + 4 * 2 = 24 to 27. The flag bytes come
// before them: receive at the band index, transmit at 8 plus the index.
constexpr std::size_t kRxStart = 16;
constexpr std::size_t kRxEnd = 48;
constexpr std::size_t kTxStart = 80;
constexpr std::size_t kTxEnd = 112;

// A definition in which every band receives and transmits over its factory envelope.
Bytes envelopeDefinition() {
  // Starts from zeros so that bytes the loop does not reach, such as 7 and 15 behind the flags of
  // bands 0 to 6, have a known value when tests compare whole blocks.
  Bytes block(cps::kBandDefinitionBytes, 0);
  cps::LeView view(block);
  for (const cps::FactoryBandEnvelope& e : cps::factoryBandEnvelopes()) {
    const auto i = static_cast<std::size_t>(e.index);
    view.setU8(i, 1);
    view.setU8(8 + i, 1);
    // Hz become stored units here: band 0 starts at 25000000 Hz and is stored as 2500000.
    for (std::size_t column : {kRxStart, kTxStart}) view.setU32(column + 4 * i, static_cast<std::uint32_t>(e.startHz / 10));
    for (std::size_t column : {kRxEnd, kTxEnd}) view.setU32(column + 4 * i, static_cast<std::uint32_t>(e.endHz / 10));
  }
  return block;
}

// Stores a frequency with no check of range or order, so that tests can build definitions the edit
// functions would refuse. The parameter is 64 bits wide because 42949672950 Hz, which divides to
// 0xFFFFFFFF (four erased bytes), does not fit in 32.
void setHz(Bytes& block, std::size_t column, int band, std::uint64_t hz) {
  cps::LeView(block).setU32(column + 4 * static_cast<std::size_t>(band), static_cast<std::uint32_t>(hz / 10));
}

// `hidden` (168 bytes) with the mode, the selection and a global definition.
Bytes hiddenWith(std::uint8_t mode, std::uint8_t selection, const Bytes& global = envelopeDefinition()) {
  // The 0xFF fill stands for erased storage. Only bytes 8, 9 and 16 to 159 are overwritten, and
  // `global` has to fit in the 152 bytes from offset 16 because the copy does not check it.
  Bytes hidden(168, 0xFF);
  hidden[8] = mode;
  hidden[9] = selection;
  std::ranges::copy(global, hidden.begin() + 16);
  return hidden;
}

// `band_groups` with the first `enabled` groups switched on, each with the envelope definition.
Bytes groupsWith(int enabled, const std::vector<int>& alsoEnabled = {}) {
  Bytes groups(cps::kBandGroupsRegionBytes, 0xFF);
  for (int k = 0; k < cps::kBandGroupCount; ++k) {
    cps::LeView group = cps::LeView(groups).sub(static_cast<std::size_t>(k) * cps::kBandGroupBytes, cps::kBandGroupBytes);
    // `alsoEnabled` switches on groups behind a gap: `groupsWith(2, {4})` enables 0, 1 and 4,
    // which leaves a contiguous prefix of 2.
    const bool on = k < enabled || std::ranges::find(alsoEnabled, k) != alsoEnabled.end();
    group.setU32(0, on ? cps::kBandGroupEnabled : 0);
    const Bytes definition = envelopeDefinition();
    std::ranges::copy(definition, group.bytes().begin() + 16);
  }
  return groups;
}

// The span aliases `groups`, so writing through it changes the region, and it is valid only while
// that buffer lives and keeps its size. `k` counts from 0, whereas the selection byte counts
// groups from 1 and uses 0 for the global definition.
std::span<std::uint8_t> groupDefinition(Bytes& groups, int k) {
  return std::span<std::uint8_t>(groups).subspan(static_cast<std::size_t>(k) * cps::kBandGroupBytes + 16, 144);
}

TEST(BandPlanTest, DecodeReadsFlagsAndFrequencies) {
  Bytes block = envelopeDefinition();
  block[3] = 0;
  // Decoding keeps the raw byte next to the boolean: 2 reads as disabled here, while normalization
  // below resolves such a value from the band's envelope.
  block[8 + 3] = 2;
  auto bands = cps::DecodeBandDefinition(block);
  ASSERT_TRUE(bands);
  EXPECT_EQ((*bands)[0].rxStartHz, 25000000u);
  EXPECT_EQ((*bands)[6].txEndHz, 580000000u);
  EXPECT_FALSE((*bands)[3].rxEnabled);
  EXPECT_FALSE((*bands)[3].txEnabled) << "only 1 enables";
  EXPECT_EQ((*bands)[3].txFlagRaw, 2);
  // One byte short of the required 144.
  auto wrong = cps::DecodeBandDefinition(Bytes(143));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().text(), "频段定义长度应为 144 B");
}

TEST(BandPlanTest, NormalizationRepairsWhatTheFirmwareRepairs) {
  struct Case {
    const char* name;
    std::function<void(Bytes&)> store;
    bool strict;
    std::function<void(const cps::BandRows&)> check;
    // Byte offsets whose value changed, in ascending order, not the offsets of whole fields. A
    // zero transmit end of band 0 becomes 7600000 units, bytes 80 F7 73 00, so 112 to 114 are
    // listed and 115, which was already 0, is not.
    std::vector<std::size_t> corrected;
  };
  const Case cases[] = {
      {"an envelope definition needs nothing", [](Bytes&) {}, true, [](const cps::BandRows&) {}, {}},
      {"an erased receive start takes the envelope start", [](Bytes& b) { setHz(b, kRxStart, 1, 42949672950); }, false,
       [](const cps::BandRows& d) { EXPECT_EQ(d[1].rxStartHz, 108000000u); }, {20, 21, 22, 23}},
      {"a zero transmit end takes the envelope end, which inverts nothing",
       [](Bytes& b) { setHz(b, kTxEnd, 0, 0); }, false,
       [](const cps::BandRows& d) { EXPECT_EQ(d[0].txEndHz, 76000000u); }, {112, 113, 114}},
      {"an inverted receive pair takes the whole envelope",
       [](Bytes& b) {
         // Both values lie inside band 2's envelope, so the order alone triggers the repair, and
         // both ends are replaced rather than swapped.
         setHz(b, kRxStart, 2, 150000000);
         setHz(b, kRxEnd, 2, 140000000);
       },
       false,
       [](const cps::BandRows& d) {
         EXPECT_EQ(d[2].rxStartHz, 136000000u);
         // The end is stored as 17399990 units, above 2^24, so its fourth byte changes too and 59
         // is listed. The start stays below 2^24, and its top byte 27 remains 0.
         EXPECT_EQ(d[2].rxEndHz, 173999900u);
       },
       {24, 25, 26, 56, 57, 58, 59}},
      {"loose bounds keep a value outside the envelope", [](Bytes& b) { setHz(b, kRxStart, 2, 100000000); }, false,
       [](const cps::BandRows& d) { EXPECT_EQ(d[2].rxStartHz, 100000000u); }, {}},
      {"strict bounds pull it into the envelope", [](Bytes& b) { setHz(b, kRxStart, 2, 100000000); }, true,
       [](const cps::BandRows& d) { EXPECT_EQ(d[2].rxStartHz, 136000000u); }, {24, 25, 26}},
      {"flags of 2 or more: receive on, transmit as the band's envelope says",
       [](Bytes& b) {
         // Receive byte 7 turns band 4 on. The transmit bytes of bands 4 and 5 are both out of
         // range yet resolve differently, since only band 5's envelope transmits.
         b[4] = 7;
         b[8 + 4] = 2;
         b[8 + 5] = 0xFF;
       },
       false,
       [](const cps::BandRows& d) {
         EXPECT_TRUE(d[4].rxEnabled);
         EXPECT_FALSE(d[4].txEnabled);
         EXPECT_TRUE(d[5].txEnabled);
       },
       {4, 12, 13}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes block = envelopeDefinition();
    c.store(block);
    auto normalized = cps::normalizeBandDefinition(block, c.strict);
    ASSERT_TRUE(normalized);
    c.check(normalized->bands);
    // Compares the whole list, so a correction to a byte the case did not expect fails as well.
    EXPECT_EQ(normalized->corrected, c.corrected);
  }
}

TEST(BandPlanTest, FactoryPlanUsesTheEnvelopesWithTheGlobalTransmitFlags) {
  Bytes global = envelopeDefinition();
  // Clears band 1's transmit flag in the global definition. Mode 0 ignores the stored ranges but
  // still takes transmit permission from here.
  global[8 + 1] = 0;
  auto plan = cps::ReadBandPlan(hiddenWith(0, 0, global), groupsWith(0));
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->source, "factory");
  EXPECT_FALSE(plan->customEnabled);
  EXPECT_TRUE(plan->active[1].rxEnabled);
  EXPECT_FALSE(plan->active[1].txEnabled);
  EXPECT_EQ(plan->active[3].txStartHz, 174000000u);
  // The stored receive byte is 1, so the 0 shows that the factory rows do not carry over the raw
  // receive flag.
  EXPECT_EQ(plan->active[3].rxFlagRaw, 0);
  EXPECT_TRUE(plan->warnings.empty());
}

TEST(BandPlanTest, SelectionOutsideTheEnabledPrefixFallsBackToTheGlobalDefinition) {
  // Mode 1 asks for group 3, but only groups 1 and 2 are enabled. The plan keeps the request in
  // `requestedGroup` and reports the effective choice, 0, in `selectedGroup`.
  auto plan = cps::ReadBandPlan(hiddenWith(1, 3), groupsWith(2));
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->requestedGroup, 3);
  EXPECT_EQ(plan->selectedGroup, 0);
  EXPECT_EQ(plan->availableGroupCount, 2);
  EXPECT_EQ(plan->source, "vfo");
  EXPECT_FALSE(plan->groupIndex);
  EXPECT_EQ(plan->warnings, std::vector<std::string>{"所选频段组不在连续启用前缀内，固件回退到全局定义"});
  EXPECT_TRUE(plan->groups[1].selectable);
  EXPECT_FALSE(plan->groups[2].selectable);
}

TEST(BandPlanTest, AGroupWithAStartBelowItsEnvelopeIsCorrectedOnlyWhereItIsInForce) {
  Bytes groups = groupsWith(2);
  // `setHz` needs a `Bytes`, so the definition is copied out, edited and copied back into the
  // region.
  Bytes definition(groupDefinition(groups, 1).begin(), groupDefinition(groups, 1).end());
  setHz(definition, kRxStart, 2, 120000000);
  std::ranges::copy(definition, groupDefinition(groups, 1).begin());
  // Selection 2 means index 1, the group edited above.
  auto plan = cps::ReadBandPlan(hiddenWith(1, 2), groups);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->source, "group");
  EXPECT_EQ(plan->groupIndex, 1);
  // The group list shows the stored 120 MHz, while the active plan holds the start pulled up to
  // the envelope's 136 MHz. The warning tells the user why the two differ.
  EXPECT_EQ(plan->groups[1].definition.bands[2].rxStartHz, 120000000u);
  EXPECT_EQ(plan->active[2].rxStartHz, 136000000u);
  EXPECT_EQ(plan->warnings, std::vector<std::string>{"原厂固件会校正超出运行范围的边界。当前使用显示校正值，全局方案和自定义组显示保存值。"});
}

TEST(BandPlanTest, APlanThatReceivesNowhereIsForcedOnBandSix) {
  Bytes global = envelopeDefinition();
  // Clears the seven receive flags, bytes 0 to 6, and leaves the transmit flags set.
  std::fill_n(global.begin(), 7, 0);
  auto plan = cps::ReadBandPlan(hiddenWith(2, 0, global), groupsWith(0));
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->source, "factory") << "a mode byte above 1 is the factory plan";
  // The exact list also shows that no forced-band warning appears here: factory mode does not
  // depend on the stored receive flags.
  EXPECT_EQ(plan->warnings, std::vector<std::string>{"自定义频段模式字节大于 1，固件会按原厂模式处理"});

  plan = cps::ReadBandPlan(hiddenWith(1, 0, global), groupsWith(0));
  ASSERT_TRUE(plan);
  // Index 5 is the band the warning calls 6. Only the plan in force is changed; the stored
  // definition still shows it off.
  EXPECT_TRUE(plan->active[5].rxEnabled);
  EXPECT_FALSE(plan->global.bands[5].rxEnabled);
  EXPECT_EQ(plan->warnings, std::vector<std::string>{"所选方案全部关闭接收，固件会在 RAM 中强制启用频段 6"});
}

TEST(BandPlanTest, ReadRefusesRegionsOfTheWrongSize) {
  // The hidden region needs at least 16 + 144 = 160 bytes and may be longer, as the 168-byte
  // helper shows. The groups region has an exact length.
  EXPECT_EQ(cps::ReadBandPlan(Bytes(159), groupsWith(0)).error().text(), "隐藏参数区域不足以容纳频段计划头");
  EXPECT_EQ(cps::ReadBandPlan(hiddenWith(0, 0), Bytes(2175)).error().text(), "频段组区域长度应为 2176 B");
}

TEST(BandPlanTest, RowEditsAreCheckedAgainstTheNormalizedRow) {
  struct Case {
    const char* name;
    int band;
    // Fields left unset keep their stored value. Designated initializers must follow the order in
    // which the struct declares its fields.
    cps::BandRowEdit edit;
    const char* error;
  };
  // Ranges are checked after the edit is merged with the stored row: a transmit start of 180 MHz
  // alone fails against band 2's stored end of 173.9999 MHz. 42949672950 Hz is refused although
  // its count fits in 32 bits, because that count is 0xFFFFFFFF, the erased pattern.
  const Case cases[] = {
      {"a valid range", 2, {.rxStartHz = 144000000, .rxEndHz = 146000000}, ""},
      {"switching one band's receive off", 2, {.rxEnabled = false}, ""},
      {"start above end", 2, {.rxStartHz = 150000000, .rxEndHz = 140000000}, "接收起点必须小于终点"},
      {"transmit start above the stored end", 2, {.txStartHz = 180000000}, "发射起点必须小于终点"},
      {"not a multiple of 10 Hz", 2, {.txStartHz = 145000005}, "发射起点应为可保存的正频率，精度为 10 Hz"},
      {"zero", 0, {.rxEndHz = 0}, "接收终点应为可保存的正频率，精度为 10 Hz"},
      {"beyond the 32-bit count", 0, {.txEndHz = 42949672950}, "发射终点应为可保存的正频率，精度为 10 Hz"},
      {"band 7", 7, {}, "频段索引必须在 0..6"},
      {"band -1", -1, {}, "频段索引必须在 0..6"},
  };
  for (const Case& c : cases) {
    auto patched = cps::PatchBandDefinitionRow(envelopeDefinition(), c.band, c.edit);
    // An empty error text marks a case that must succeed.
    if (*c.error == '\0') {
      EXPECT_TRUE(patched) << c.name << ": " << patched.error().text();
    } else {
      ASSERT_FALSE(patched) << c.name;
      EXPECT_EQ(patched.error().text(), c.error) << c.name;
    }
  }
}

TEST(BandPlanTest, ARowEditChangesOnlyItsBytesAndKeepsOneReceivingBand) {
  Bytes block = envelopeDefinition();
  auto patched = cps::PatchBandDefinitionRow(block, 2, {.txEnabled = false, .rxStartHz = 144000000});
  ASSERT_TRUE(patched);
  for (std::size_t at = 0; at < block.size(); ++at) {
    // Band 2's transmit flag is byte 10 and its receive start is bytes 24 to 27. Everything else
    // must be identical, so a row edit may not normalize its neighbours in passing.
    const bool edited = at == 8 + 2 || (at >= kRxStart + 8 && at < kRxStart + 12);
    if (!edited) {
      EXPECT_EQ((*patched)[at], block[at]) << at;
    }
  }
  EXPECT_EQ(cps::ConstLeView(*patched).u32(kRxStart + 8), 14400000u);

  Bytes lastReceiver = envelopeDefinition();
  // Leaves band 4 as the only receiver, so switching it off would leave none.
  std::fill_n(lastReceiver.begin(), 7, 0);
  lastReceiver[4] = 1;
  auto refused = cps::PatchBandDefinitionRow(lastReceiver, 4, {.rxEnabled = false});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "至少保留一个接收频段。全部关闭会被固件强制打开频段 6");
}

TEST(BandPlanTest, GroupsStayAGapFreePrefix) {
  struct Case {
    const char* name;
    int enabledBefore;
    int index;
    // The group name to store; `name` above only labels the case. The limit counts bytes, so 8
    // ASCII letters fit and 9 do not.
    std::string name_;
    bool enabled;
    const char* error;
  };
  const Case cases[] = {
      {"enabling the next group", 1, 1, "山区", true, ""},
      {"disabling the last group", 2, 1, "", false, ""},
      {"renaming an enabled group", 2, 0, "ABCDEFGH", true, ""},
      {"enabling past a gap", 1, 2, "", true, "启用频段组前必须先启用前面的连续组"},
      {"disabling before an enabled group", 2, 0, "", false, "请先禁用后面的频段组，避免形成不可达空洞"},
      {"a name longer than 8 bytes", 0, 0, "ABCDEFGHI", true, "频段组名称：文本需要 9 B，超过字段长度 8 B"},
      {"index 8", 0, 8, "", true, "频段组索引必须在 0..7"},
  };
  for (const Case& c : cases) {
    const Bytes groups = groupsWith(c.enabledBefore);
    auto patched = cps::PatchBandGroup(groups, c.index, c.name_, c.enabled);
    if (*c.error != '\0') {
      ASSERT_FALSE(patched) << c.name;
      EXPECT_EQ(patched.error().text(), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(patched) << c.name << ": " << patched.error().text();
    // Reads the result back through the plan. Mode 0 is enough because the groups are decoded even
    // when none is in force.
    auto plan = cps::ReadBandPlan(hiddenWith(0, 0), *patched);
    EXPECT_EQ(plan->groups[static_cast<std::size_t>(c.index)].enabled, c.enabled) << c.name;
    EXPECT_EQ(plan->groups[static_cast<std::size_t>(c.index)].name, c.name_) << c.name;
    const std::size_t start = static_cast<std::size_t>(c.index) * cps::kBandGroupBytes;
    for (std::size_t at = 0; at < groups.size(); ++at) {
      // An edit may touch the flag in bytes 0 to 3 and the name in 8 to 15 of its group. Bytes 4
      // to 7 and the definition from 16 on must survive, also when the group is disabled.
      const bool edited = at >= start && at < start + 16 && !(at >= start + 4 && at < start + 8);
      if (!edited) {
        ASSERT_EQ((*patched)[at], groups[at]) << c.name << " at " << at;
      }
    }
  }
  EXPECT_EQ(cps::PatchBandGroup(Bytes(10), 0, "", true).error().text(), "频段组区域长度应为 2176 B");
}

TEST(BandPlanTest, SelectionPatchesModeAndGroupWithinThePrefix) {
  // Groups 0, 1 and 4 are on, so the valid selections are 0 to 2. Selection 5 would name index 4,
  // which is enabled but unreachable.
  const Bytes groups = groupsWith(2, {4});
  auto patched = cps::PatchBandSelection(hiddenWith(0, 0), true, 2, groups);
  ASSERT_TRUE(patched);
  EXPECT_EQ((*patched)[8], 1);
  EXPECT_EQ((*patched)[9], 2);
  // An absent mode or group leaves its byte as stored.
  auto keep = cps::PatchBandSelection(hiddenWith(1, 1), std::nullopt, std::nullopt, groups);
  EXPECT_EQ(*keep, hiddenWith(1, 1));
  EXPECT_TRUE(cps::PatchBandSelection(hiddenWith(0, 5), false, 0, groupsWith(0))) << "0 is always selectable";
  EXPECT_EQ(cps::PatchBandSelection(hiddenWith(0, 0), std::nullopt, 5, groups).error().text(),
            "所选频段组必须在 0..2 的连续启用前缀内") << "group 5 lies behind a gap";
  EXPECT_EQ(cps::PatchBandSelection(hiddenWith(0, 0), std::nullopt, -1, groups).error().text(),
            "所选频段组必须在 0..2 的连续启用前缀内");
  EXPECT_EQ(cps::PatchBandSelection(Bytes(15), true, std::nullopt, groups).error().text(), "频段选择输入区域长度不足");
  // Selection 0 needs no enabled group, yet the region's length is still checked.
  EXPECT_EQ(cps::validateBandSelection(0, Bytes(3)).error().text(), "频段方案数据长度不符");
}

}  // namespace
