// The channel grid through the program over --stdio, against the radio-sim program:
// what reaches the radio is read from the simulator's own write log.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channel_record.hpp"
#include "confirmations.hpp"
#include "cps/memory/memory_map.hpp"
#include "stdio_client.hpp"

namespace {

using testing_support::channelRecord;
using testing_support::confirmationsOf;
using testing_support::CpsProgram;
using testing_support::hexOf;
using testing_support::RadioSim;
using Json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;


// Records lie one after another, 64 bytes each, from address 0. Slot 600 starts at 599 * 64 =
// 0x95C0. A 128-byte block holds two records, so slots 1 and 2 share the first block.
std::uint32_t recordAddress(int slot) { return static_cast<std::uint32_t>(slot - 1) * 64; }

// Fixture whose slots lie far apart, so the simulator's write log shows which blocks a change
// touched and which it left alone.
class ChannelGridStdioTest : public testing_support::StdioProgramTest {
 protected:
  // Slots 1, 2, 300 and 900 in use, and the program connected.
  void start(RadioSim& sim, CpsProgram& program) {
    putChannel(sim, 1, 145500000, "ONE", 0x02);
    putChannel(sim, 2, 438500000, "TWO", 0x05);
    putChannel(sim, 300, 145600000, "THREEHUNDRED", 0x02);
    putChannel(sim, 900, 145700000, "NINEHUNDRED", 0x02);
    ASSERT_TRUE(program.call("connectRadio", {{"port", sim.ptyPath()}})["status"]["canWrite"]);
  }

  // A slot needs both parts: the record with its content, and the attribute byte that marks it as
  // in use.
  static void putChannel(RadioSim& sim, int slot, std::uint64_t hz, const std::string& name, std::uint8_t attribute) {
    sim.setBytes(recordAddress(slot), hexOf(channelRecord(hz, name)));
    sim.setBytes(cps::kAttributesAddress + slot - 1, hexOf({attribute}));
  }

  static std::vector<std::string> channelNames(const Json& grid) {
    std::vector<std::string> names;
    for (const Json& channel : grid["channels"])
      names.push_back(std::to_string(channel["number"].get<int>()) + ":" + channel["name"].get<std::string>());
    return names;
  }

  // A source equal to the number edits the slot in place; another source copies that slot. The
  // token names the grid read on which the change is based.
  static Json renameSlot2(const std::string& token, const std::string& name) {
    return {{"token", token}, {"changes", Json::array({{{"number", 2}, {"source", 2}, {"fields", {{"name", name}}}}})}};
  }
};

TEST_F(ChannelGridStdioTest, ReadPreviewWriteRereadWritesTheTouchedBlocksOnly) {
  RadioSim sim;
  CpsProgram program(cacheDir);
  start(sim, program);
  Json grid = program.call("readChannelGrid");
  EXPECT_THAT(channelNames(grid), ::testing::ElementsAre("1:ONE", "2:TWO", "300:THREEHUNDRED", "900:NINEHUNDRED"));

  Json preview = program.call("previewChannelGrid", {{"token", grid["token"]}, {"changes", Json::parse(R"([
                                   {"number": 2, "source": 2, "fields": {"name": "中继"}},
                                   {"number": 600, "source": 1},
                                   {"number": 300, "clear": true}])")}});
  EXPECT_EQ(preview["regions"][0]["region"]["id"], "channels");
  // Slot 2 lies in block 0x0000 and slot 600 in block 0x9580. Clearing slot 300 leaves its record
  // alone and changes its attribute byte instead.
  EXPECT_EQ(preview["regions"][0]["changedBlocks"], 2);
  // The attribute bytes of slots 300 and 600. Slot 2 is renamed but keeps its attribute.
  EXPECT_EQ(preview["regions"][1]["changedBytes"], 2);
  EXPECT_EQ(sim.control("written"), "ok");

  // A change elsewhere in the record area does not concern this preview.
  sim.setBytes(recordAddress(900) + 24, hexOf({'N', 'E', 'W'}));
  Json written = program.call("writeRegionTransaction", confirmationsOf(preview));
  EXPECT_EQ(written["regions"], Json({"channels", "attributes"}));
  // 999 attribute bytes need 8 blocks of 128, since 7 * 128 = 896 is too few.
  EXPECT_EQ(written["blocks"], 3 + 8) << "one unit per span, one per attribute block";
  // Two record blocks, then the attribute blocks of slots 300 and 600. Attribute blocks without a
  // change are not written.
  EXPECT_EQ(sim.control("written"), "ok 0x000000:128 0x009580:128 0x011100:128 0x011200:128");
  EXPECT_EQ(sim.control("get " + std::to_string(recordAddress(600)) + " 64"),
            "ok " + hexOf(channelRecord(145500000, "ONE")));

  Json reread = program.call("readChannelGrid");
  // Slot 900 shows the name set after the preview, so the write did not put older content back.
  EXPECT_THAT(channelNames(reread), ::testing::ElementsAre("1:ONE", "2:中继", "600:ONE", "900:NEWEHUNDRED"));
  EXPECT_NE(reread["token"], grid["token"]);
}

// Three ways for a preview or a grid token to go out of date. The write log is checked once at the
// end and covers all three cases.
TEST_F(ChannelGridStdioTest, StalePreviewsAreRefusedAndWriteNothing) {
  RadioSim sim;
  CpsProgram program(cacheDir);
  start(sim, program);
  {
    SCOPED_TRACE("a touched block changed on the radio after the preview");
    Json preview = program.call("previewChannelGrid", renameSlot2(program.call("readChannelGrid")["token"], "X"));
    // Slot 1 is not being edited, but it shares its 128-byte block with slot 2. Writing the
    // previewed block would undo this change, so the write is refused.
    sim.setBytes(recordAddress(1) + 24, hexOf({'Z'}));
    Json error = program.callError("writeRegionTransaction", confirmationsOf(preview));
    EXPECT_EQ(error["code"], "stale_preview");
    EXPECT_EQ(error["message"], "999 条信道记录 在预检后已变化，本次写入未开始；请重新读取并预检");
  }
  {
    SCOPED_TRACE("the token of an older grid read");
    const std::string older = program.call("readChannelGrid")["token"];
    // A second read gives a new token, which makes the older one stale even though the radio has
    // not changed.
    program.call("readChannelGrid");
    Json error = program.callError("previewChannelGrid", renameSlot2(older, "X"));
    EXPECT_EQ(error["code"], "stale_preview");
    EXPECT_EQ(error["message"], "电台或信道表读取已变化，请重新读取");
  }
  {
    SCOPED_TRACE("a grid read before reconnecting");
    const std::string token = program.call("readChannelGrid")["token"];
    program.call("disconnectRadio");
    program.call("connectRadio", {{"port", sim.ptyPath()}});
    EXPECT_EQ(program.callError("previewChannelGrid", renameSlot2(token, "X"))["code"], "stale_preview");
  }
  EXPECT_EQ(sim.control("written"), "ok");
}

TEST_F(ChannelGridStdioTest, BulkCopyWritesTheBlocksThatChange) {
  RadioSim sim;
  CpsProgram program(cacheDir);
  start(sim, program);
  // The order of the sources does not matter: they are copied in slot order, 1 to 2 and 2 to 3.
  // Slot 3 still receives TWO although slot 2 is overwritten in the same copy. The overwrite count
  // is 1 because slot 2 was in use and slot 3 was free.
  Json copied = program.call("previewChannelCopy", {{"sources", Json::array({2, 1})}, {"first", 2}});
  EXPECT_EQ(copied["copy"], Json({{"count", 2}, {"first", 2}, {"last", 3}, {"overwrite", 1}}));
  program.call("writeRegionTransaction", confirmationsOf(copied["transaction"]));
  // Slot 2 is in the first record block and slot 3 in the second. Both attribute bytes fall into
  // one block.
  EXPECT_EQ(sim.control("written"), "ok 0x000000:128 0x000080:128 0x011000:128");
  EXPECT_THAT(channelNames(program.call("readChannelGrid")),
              ::testing::ElementsAre("1:ONE", "2:ONE", "3:TWO", "300:THREEHUNDRED", "900:NINEHUNDRED"));
}

}  // namespace
