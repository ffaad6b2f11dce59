// Previews of several views held side by side and merged into one region transaction,
// over the simulated radio.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cps/core/digest.hpp"
#include "sim_app.hpp"

// Named, since test files are compiled in batches and the constants are common names.
namespace held_transactions_test {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing_support::confirmationsOf;
using ui::Json;

// Base addresses for looking into the simulator directly; the commands name the same regions by
// id.
constexpr std::uint32_t kVFO = 0x10000;
constexpr std::uint32_t kGeneral = 0x13000;
constexpr std::uint32_t kDtmfContacts = 0x1A000;
constexpr std::uint32_t kAttributes = 0x11000;
constexpr std::uint32_t kChannels = 0x00000;
// Channel n starts at (n - 1) * 64, so channel 5 is at 4 * 64 = 256.
constexpr std::size_t kRecordSize = 64;

// A byte patch of one region: where, and what it becomes.
struct Patch {
  // Counted from the start of the region, and must be below its size, since previewPatched indexes
  // with it unchecked.
  std::size_t offset;
  std::uint8_t value;
};

class HeldTransactionsTest : public testing_support::SimAppTest {
 protected:
  // Looks into the simulator's memory directly, past the commands under test.
  cps::Bytes onSim(std::uint32_t address, std::size_t length) { return sim->peek(address, length).value(); }

  // A raw preview of `id` as it is on the radio now with `patches` applied: what a view's
  // own preview stages.
  Json previewPatched(const std::string& id, std::uint32_t address, std::size_t size, std::vector<Patch> patches) {
    cps::Bytes bytes = onSim(address, size);
    for (const Patch& patch : patches) bytes[patch.offset] = patch.value;
    return ok("previewRegionTransaction", {{"regions", {{id, cps::encodeBase64(bytes)}}}});
  }

  // Moves the pending preview named by its token to the held list under `view`. With `fresh` the
  // list is emptied first; without it the preview joins those already held, replacing an earlier
  // one of the same view. The reply lists the views now held.
  Json hold(const std::string& view, const Json& preview, bool fresh = false) {
    return ok("holdTransaction", {{"view", view}, {"token", preview["token"]}, {"fresh", fresh}});
  }

  // Keeps the order of the reply, so the comparisons check the order of the regions too.
  static std::vector<std::string> regionIds(const Json& preview) {
    std::vector<std::string> ids;
    for (const Json& region : preview["regions"]) ids.push_back(region["region"]["id"]);
    return ids;
  }
};

TEST_F(HeldTransactionsTest, DisjointRegionsOfTwoViewsAreWrittenByOneTransaction) {
  connect();
  const cps::Bytes generalBefore = onSim(kGeneral, 296);
  hold("设置", previewPatched("general", kGeneral, 296, {{1, 0x11}}), true);
  hold("联系人", previewPatched("dtmf_contacts", kDtmfContacts, 384, {{30, 0x22}}));

  // One changed byte in each of the two regions makes changedBytes 2. The merged reply can be
  // passed to confirmationsOf like a single view's preview, and is written by the same command.
  Json merged = ok("mergeHeldTransactions");
  EXPECT_EQ(regionIds(merged), (std::vector<std::string>{"general", "dtmf_contacts"}));
  EXPECT_EQ(merged["changedBytes"], 2);
  EXPECT_EQ(merged["views"], Json::parse(R"([{"view":"设置","regions":["通用设置"]},
                                            {"view":"联系人","regions":["DTMF 联系人"]}])"));
  // Previewing, holding and merging have written nothing up to this point.
  EXPECT_THAT(sim->writeLog(), IsEmpty());

  auto written = call("writeRegionTransaction", confirmationsOf(merged));
  ASSERT_TRUE(written) << written.error().text();
  EXPECT_EQ((*written)["regions"], Json::parse(R"(["general","dtmf_contacts"])"));
  // The expected region is the earlier one with a single byte replaced, so a stray change to one
  // of the other 295 would fail the comparison.
  cps::Bytes general = generalBefore;
  general[1] = 0x11;
  EXPECT_EQ(onSim(kGeneral, 296), general);
  EXPECT_EQ(onSim(kDtmfContacts + 30, 1)[0], 0x22);
  // The merge used the held list up.
  EXPECT_EQ(refusal("mergeHeldTransactions").code(), "nothing_to_write");
}

TEST_F(HeldTransactionsTest, TheChannelGridAndTheVFOChangeDifferentBytesOfTheAttributeTable) {
  connect();
  Json grid = ok("readChannelGrid");
  ASSERT_TRUE(grid.contains("token"));
  // The token of the grid just read goes along with the changes, tying the preview to that read.
  hold("信道", ok("previewChannelGrid", {{"token", grid["token"]},
                                        {"changes", Json::parse(R"([{"number": 5, "fields": {"frequencyHz": 438500000,
                                                                     "name": "HOLD"}}])")}}),
       true);
  ok("readVFO");
  hold("VFO", ok("previewVFO", {{"edit",
                                 {{"band", 2},
                                  {"side", 1},
                                  {"channel",
                                   {{"number", 500}, {"frequencyHz", 145500000}, {"name", "VFO"}, {"power", 1},
                                    {"scanList", 255}, {"squelch", 3}}}}}}));

  Json merged = ok("mergeHeldTransactions");
  // This is neither the order of holding, in which the channel edit came first, nor that of
  // addresses, in which channels would lead at 0x00000.
  EXPECT_EQ(regionIds(merged), (std::vector<std::string>{"vfo", "channels", "attributes"}));
  EXPECT_EQ(merged["regions"][2]["changedBytes"], 2) << "slot 5's byte and the VFO's byte";
  // Channel spans were kept: the note is the channel edit's.
  EXPECT_EQ(merged["atomicNote"], "写入前重新核对相关信道块和属性表，发现变化就中止。写入中断时会报告已完成的区域。");

  auto written = call("writeRegionTransaction", confirmationsOf(merged));
  ASSERT_TRUE(written) << written.error().text();
  // The attribute byte of slot n is at n - 1, hence + 4 for channel 5.
  EXPECT_NE(onSim(kAttributes + 4, 1)[0], 0xFF) << "slot 5 is in use";
  EXPECT_EQ(onSim(kAttributes + 1001, 1)[0], 0x02) << "band 2 side B is in use";
  // Band 2, side 1 is entry 2 * 2 + 1 = 5, at 5 * 64 = 320. The bytes are 0x00DE03F0
  // little-endian: 14550000 units of 10 Hz.
  EXPECT_EQ(onSim(kVFO + 320, 4), (cps::Bytes{0xF0, 0x03, 0xDE, 0x00}));
  const cps::Bytes record = onSim(kChannels + 4 * kRecordSize, kRecordSize);
  // The record merely has to differ from a blank one here; its name is checked through the reread
  // below.
  EXPECT_NE(record, cps::Bytes(kRecordSize, 0xFF));

  Json reread = ok("readChannelGrid");
  bool found = false;
  for (const Json& channel : reread["channels"]) found = found || (channel["number"] == 5 && channel["name"] == "HOLD");
  EXPECT_TRUE(found);
}

TEST_F(HeldTransactionsTest, BytesOfOneRegionChangedByTwoViewsAreMergedUnlessTheyDisagree) {
  struct Case {
    const char* name;
    std::vector<Patch> first;
    std::vector<Patch> second;
    const char* code;  // nullptr: merged
  };
  // In the last case the second view also changes byte 5, which the first leaves alone, so byte 1
  // is the sole clash. The message counts from one and therefore calls offset 1 the second byte.
  const Case cases[] = {
      {"different bytes", {{1, 0x11}}, {{257, 0x22}}, nullptr},
      {"one byte to the same value", {{1, 0x11}, {2, 0x12}}, {{1, 0x11}}, nullptr},
      {"one byte to different values", {{1, 0x11}}, {{5, 0x05}, {1, 0x22}}, "merge_conflict"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to come before connect(), so that the session opens on the new simulator.
    sim = std::make_shared<radiosim::SimRadio>();  // as it was before the earlier cases wrote it
    connect();
    const cps::Bytes before = onSim(kGeneral, 296);
    hold("设置", previewPatched("general", kGeneral, 296, c.first), true);
    hold("按键", previewPatched("general", kGeneral, 296, c.second));
    auto merged = call("mergeHeldTransactions");
    if (c.code != nullptr) {
      ASSERT_FALSE(merged);
      EXPECT_EQ(merged.error().code(), c.code);
      EXPECT_EQ(merged.error().text(),
                "“设置”和“按键”把通用设置的同一位置（第 2 字节）改成了不同的值，不能一起写入；请先分别写入其中一项");
      EXPECT_THAT(sim->writeLog(), IsEmpty());
      EXPECT_EQ(refusal("mergeHeldTransactions").code(), "nothing_to_write") << "a refused merge drops what was held";
    } else {
      ASSERT_TRUE(merged) << merged.error().text();
      ASSERT_EQ((*merged)["regions"].size(), 1u);
      // The two patch lists can be applied in either order, because the merged cases agree
      // wherever they overlap.
      cps::Bytes expected = before;
      for (const Patch& patch : c.first) expected[patch.offset] = patch.value;
      for (const Patch& patch : c.second) expected[patch.offset] = patch.value;
      ASSERT_TRUE(call("writeRegionTransaction", confirmationsOf(*merged)));
      EXPECT_EQ(onSim(kGeneral, 296), expected);
    }
    ASSERT_TRUE(call("disconnectRadio"));
  }
}

TEST_F(HeldTransactionsTest, ARegionThatChangedBetweenTwoViewsPreviewsIsRefused) {
  connect();
  hold("设置", previewPatched("general", kGeneral, 296, {{1, 0x11}}), true);
  const std::uint8_t elsewhere[] = {0x77};
  // Neither view changes byte 100, yet the merge is refused: the second preview is based on a
  // region that holds 0x77 there and the first is not, so the two no longer describe the same
  // contents.
  ASSERT_TRUE(sim->poke(kGeneral + 100, elsewhere));
  hold("按键", previewPatched("general", kGeneral, 296, {{257, 0x22}}));

  cps::Error error = refusal("mergeHeldTransactions");
  EXPECT_EQ(error.code(), "stale_preview");
  EXPECT_EQ(error.text(), "通用设置 在预检“设置”和“按键”之间已变化，本次写入未开始；请重新读取并预检");
  EXPECT_THAT(sim->writeLog(), IsEmpty());
}

TEST_F(HeldTransactionsTest, HoldingTakesOnlyThePreviewItNames) {
  connect();
  Json preview = previewPatched("general", kGeneral, 296, {{1, 0x11}});
  // One token is empty and the other has a plausible form but names no preview; neither may take
  // the pending one by default.
  for (const char* token : {"", "0123456789abcdef01234567"}) {
    cps::Error error = refusal("holdTransaction", {{"view", "设置"}, {"token", token}});
    EXPECT_EQ(error.code(), "preview_required");
  }
  // An empty view name is refused without using up the preview, as the write below shows.
  EXPECT_EQ(refusal("holdTransaction", {{"view", ""}, {"token", preview["token"]}}).text(), "缺少视图名称");
  // The preview is still pending and can be written on its own.
  ASSERT_TRUE(call("writeRegionTransaction", confirmationsOf(preview)));
  EXPECT_EQ(onSim(kGeneral + 1, 1)[0], 0x11);
  // None of the refused holds left anything in the list.
  EXPECT_EQ(refusal("mergeHeldTransactions").code(), "nothing_to_write");
}

TEST_F(HeldTransactionsTest, AHeldPreviewIsNoLongerPendingAndAViewHeldAgainReplacesItsEarlierOne) {
  connect();
  Json first = previewPatched("general", kGeneral, 296, {{1, 0x11}});
  hold("设置", first, true);
  // Holding took the preview out of its pending place, so it can no longer be written on its own.
  EXPECT_EQ(refusal("writeRegionTransaction", confirmationsOf(first)).code(), "preview_required");

  // Previewed anew, since the hold above spent the first token. The entry of this view is then
  // replaced twice, which leaves just the patch at offset 257: one view, one changed byte, and
  // byte 1 is not set to 0x11.
  first = previewPatched("general", kGeneral, 296, {{1, 0x11}});
  hold("设置", first);
  hold("设置", previewPatched("general", kGeneral, 296, {{257, 0x22}}));
  Json merged = ok("mergeHeldTransactions");
  EXPECT_EQ(merged["views"].size(), 1u);
  EXPECT_EQ(merged["changedBytes"], 1);
  ASSERT_TRUE(call("writeRegionTransaction", confirmationsOf(merged)));
  EXPECT_NE(onSim(kGeneral + 1, 1)[0], 0x11);
  EXPECT_EQ(onSim(kGeneral + 257, 1)[0], 0x22);
}

TEST_F(HeldTransactionsTest, AFreshHoldDropsAnUnfinishedRound) {
  connect();
  hold("设置", previewPatched("general", kGeneral, 296, {{1, 0x11}}), true);
  // The second `fresh` comes in the middle of a round and discards the other view's entry, which
  // is then missing from the merge as well.
  Json held = hold("联系人", previewPatched("dtmf_contacts", kDtmfContacts, 384, {{30, 0x22}}), true);
  EXPECT_EQ(held["views"], Json::parse(R"(["联系人"])"));
  EXPECT_EQ(regionIds(ok("mergeHeldTransactions")), (std::vector<std::string>{"dtmf_contacts"}));
}

TEST_F(HeldTransactionsTest, ANewConnectionDropsWhatWasHeld) {
  connect();
  hold("设置", previewPatched("general", kGeneral, 296, {{1, 0x11}}), true);
  // The simulator and its memory stay as they were, so it is the change of session that empties
  // the list, not altered contents.
  ASSERT_TRUE(call("disconnectRadio"));
  connect();
  EXPECT_EQ(refusal("mergeHeldTransactions").code(), "nothing_to_write");
}

}  // namespace held_transactions_test
