/*
 * Runs the readVFO and previewVFO commands against a simulated radio and follows an edit from
 * preview to write to reread. A preview returns the regions that would change and writes nothing;
 * confirmationsOf turns that reply into the arguments of writeRegionTransaction, which does the
 * writing. The bytes are then looked at directly through sim->peek, so a mistake shared by reading
 * and writing would still show. The other tests cover refusals by firmware version, by argument
 * and by missing session.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "sim_app.hpp"

namespace {

using ::testing::Contains;
using ::testing::IsEmpty;
using testing_support::confirmationsOf;
using ui::Json;

// Region base addresses on the simulated radio; the offsets peeked at below are added to them.
constexpr std::uint32_t kVFO = 0x10000;
constexpr std::uint32_t kAttributes = 0x11000;

// An edit lands in entry band * 2 + side: band 2, side 1 is entry 5 of the 14 that readVFO
// returns. The number 500 differs from the 1 that comes back, which is how the reread can tell it
// was ignored. The tone value counts tenths of a hertz, so 885 reads back as 88.5 Hz.
Json vfoEdit(std::int64_t band, std::int64_t side, std::uint64_t hz, std::int64_t aprsTxChannel = 0) {
  return {{"edit",
           {{"band", band},
            {"side", side},
            {"channel",
             {{"number", 500},
              {"frequencyHz", hz},
              {"name", "甚高频"},
              {"power", 1},
              {"scanList", 255},
              {"squelch", 3},
              {"aprsTxChannel", aprsTxChannel},
              {"rxTone", {{"kind", 1}, {"value", 885}}}}}}}};
}

class VFOCommandsTest : public testing_support::SimAppTest {};

TEST_F(VFOCommandsTest, ReadPreviewWriteReread) {
  connect();
  auto read = call("readVFO");
  ASSERT_TRUE(read) << read.error().text();
  ASSERT_EQ((*read)["vfos"].size(), 14u);
  EXPECT_EQ((*read)["vfos"][5]["empty"], true);
  EXPECT_EQ((*read)["steps"].size(), 13u);
  EXPECT_EQ((*read)["steps"][12], 25000);
  EXPECT_THAT(messages("progress"), Contains("读取VFO 与频段窗口"));

  auto preview = call("previewVFO", vfoEdit(2, 1, 145500000));
  ASSERT_TRUE(preview) << preview.error().text();
  ASSERT_EQ((*preview)["regions"].size(), 2u);
  EXPECT_EQ((*preview)["regions"][0]["region"]["id"], "vfo");
  EXPECT_EQ((*preview)["regions"][1]["region"]["id"], "attributes");
  EXPECT_EQ((*preview)["regions"][1]["changedBytes"], 1);
  EXPECT_THAT(sim->writeLog(), IsEmpty());

  auto written = call("writeRegionTransaction", confirmationsOf(*preview));
  ASSERT_TRUE(written) << written.error().text();
  EXPECT_EQ((*sim->peek(kAttributes + 1001, 1))[0], 0x02);
  // Entry 5 starts at 5 * 64 = 320. The frequency is little-endian in units of 10 Hz: 0x00DE03F0
  // is 14550000, which is 145500000 Hz.
  EXPECT_EQ(*sim->peek(kVFO + 320, 4), (cps::Bytes{0xF0, 0x03, 0xDE, 0x00}));

  auto reread = call("readVFO");
  ASSERT_TRUE(reread);
  const Json& vfo = (*reread)["vfos"][5];
  EXPECT_EQ(vfo["label"], "B / 136–174 MHz");
  EXPECT_EQ(vfo["empty"], false);
  EXPECT_EQ(vfo["channel"]["number"], 1) << "the edit's number is never used";
  EXPECT_EQ(vfo["channel"]["name"], "甚高频");
  EXPECT_EQ(vfo["channel"]["frequency"], "145.50000");
  EXPECT_EQ(vfo["channel"]["squelch"], 3);
  EXPECT_EQ(vfo["channel"]["rxTone"]["display"], "88.5 Hz");
}

TEST_F(VFOCommandsTest, APRSChannelABIsGatedByFirmware) {
  struct Case {
    const char* version;
    bool accepted;
  };
  // Both versions get the same edit, with aprsTxChannel 10, so the version alone decides the
  // outcome.
  for (const Case& c : {Case{"8.01.49", false}, Case{"8.01.53", true}}) {
    SCOPED_TRACE(c.version);
    connect(c.version);
    auto preview = call("previewVFO", vfoEdit(5, 0, 438500000, 10));
    EXPECT_EQ(preview.has_value(), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(preview.error().code(), "aprs_tx_channel_unsupported");
    }
  }
}

TEST_F(VFOCommandsTest, RefusalsStageNothing) {
  connect();
  // Staged first, so that the write at the end can show that no refused preview replaced or
  // cleared it.
  auto staged = call("previewVFO", vfoEdit(0, 0, 50000000));
  ASSERT_TRUE(staged) << staged.error().text();

  struct Case {
    const char* name;
    Json args;
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {"band 7", vfoEdit(7, 0, 145500000), "operation_failed", "VFO 频段必须在 0..6"},
      {"side 2", vfoEdit(2, 2, 145500000), "operation_failed", "VFO 侧必须在 A/B"},
      {"frequency outside the bands", vfoEdit(2, 0, 100000000), "operation_failed", "频率不在原厂七段信道频段内"},
      {"channel of the wrong type", {{"edit", {{"band", 0}, {"channel", {{"frequencyHz", "145"}}}}}}, "invalid_args",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto preview = call("previewVFO", c.args);
    ASSERT_FALSE(preview);
    EXPECT_EQ(preview.error().code(), c.code);
    // A null message skips the text comparison; that case checks the code alone.
    if (c.message) {
      EXPECT_EQ(preview.error().text(), c.message);
    }
  }
  EXPECT_TRUE(call("writeRegionTransaction", confirmationsOf(*staged))) << "the earlier preview is still pending";
}

TEST_F(VFOCommandsTest, ReadNeedsASessionAndPreviewAWritableOne) {
  EXPECT_EQ(call("readVFO").error().code(), "not_connected");
  EXPECT_EQ(call("previewVFO", vfoEdit(0, 0, 50000000)).error().code(), "not_connected");
}

}  // namespace
