/*
 * Drives the channel read, save and delete commands by name with JSON arguments against a
 * simulated radio. The tests seed the radio's memory directly, run a command, then check three
 * things: its result or error, the progress and journal messages it sent, and the bytes left in
 * simulated memory. A test calls connect() before it seeds or reads memory, and the delete
 * confirmation test leaves it out on purpose. Seeding does not show up in the simulator's write
 * log, so that log reflects what the commands wrote.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cps/channels/channel_codec.hpp"
#include "sim_app.hpp"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using ui::Json;

// Start of the attribute table, with one byte per channel. Channel numbers start at 1, so channel
// 7 has its byte at kAttributes + 6.
constexpr std::uint32_t kAttributes = 0x11000;

class ChannelCommandsTest : public testing_support::SimAppTest {
 protected:
  // Seeds one channel as a 64-byte record plus its attribute byte. Channel 3, for example, has its
  // record at 2 * 64 = 128. A failed ASSERT here leaves this helper but not the calling test,
  // which then carries on with the failure recorded.
  void putChannel(int number, std::uint64_t hz, const std::string& name, std::uint8_t attribute) {
    auto edit = cps::NewChannelTemplate();
    edit.FrequencyHz = hz;
    edit.Name = name;
    auto record = cps::applyChannelFields(cps::Bytes(64, 0), nullptr, edit);
    ASSERT_TRUE(record);
    ASSERT_TRUE(sim->poke(static_cast<std::uint32_t>(number - 1) * 64, *record));
    ASSERT_TRUE(sim->poke(kAttributes + number - 1, cps::Bytes{attribute}));
  }
};

TEST_F(ChannelCommandsTest, ReadChannelsReportsTheCatalogue) {
  connect();
  putChannel(1, 438500000, "ONE", 0x05);
  putChannel(3, 145500000, "THREE", 0x02);
  // Offset 4 is channel 5. Its attribute 0x09 is reported under issues and is not counted as
  // valid, so validCount stays at 2.
  ASSERT_TRUE(sim->poke(kAttributes + 4, cps::Bytes{0x09}));

  auto result = call("readChannels");
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ((*result)["validCount"], 2);
  EXPECT_EQ((*result)["slotCount"], 999);
  EXPECT_EQ((*result)["attributeBytes"], 1006);
  ASSERT_EQ((*result)["channels"].size(), 2u);
  // The list is packed: index 1 holds channel 3, because channel 2 is unused.
  EXPECT_EQ((*result)["channels"][1]["name"], "THREE");
  EXPECT_EQ((*result)["channels"][1]["frequency"], "145.50000");
  EXPECT_EQ((*result)["issues"], Json::parse(R"([{"number":5,"reason":"频段属性异常（0x09）"}])"));

  // The attribute scan gives one message, then each valid channel gives one. The total is
  // therefore 2, not 999.
  EXPECT_THAT(messages("progress"), ElementsAre("读取 999 项信道属性", "读取信道 1/2", "读取信道 2/2"));
  EXPECT_EQ(payloads("progress")[2],
            Json({{"stage", "channels"}, {"done", 2}, {"total", 2}, {"message", "读取信道 2/2"}}));
  EXPECT_EQ(payloads("journal")[0]["level"], "success");
  EXPECT_EQ(payloads("journal")[0]["message"], "已检查 999 个信道槽位，有效 2 条，异常 1 个");
}

TEST_F(ChannelCommandsTest, SaveChannelCreatesAndReadsBack) {
  connect();
  auto result = call("saveChannel", Json::parse(R"({"number": 7, "frequencyHz": 438500000, "name": "中继",
      "power": 1, "scanList": 255, "squelch": 3, "rxTone": {"kind": 1, "value": 885}})"));
  ASSERT_TRUE(result) << result.error().text();
  const Json& channel = (*result)["channel"];
  EXPECT_EQ(channel["number"], 7);
  EXPECT_EQ(channel["band"], 5);
  // Tone values are in tenths of a hertz, so 885 reads back as 88.5 Hz.
  EXPECT_EQ(channel["tone"], "CTCSS 88.5 Hz");
  // The attribute byte holds the band worked out from the frequency, here 5 for 438.5 MHz.
  EXPECT_EQ(*sim->peek(kAttributes + 6, 1), cps::Bytes{0x05});

  EXPECT_EQ(payloads("progress")[0],
            Json({{"stage", "channel-save"}, {"done", 0}, {"total", 1}, {"message", "写入 CH007"}}));
  EXPECT_THAT(messages("progress"), ElementsAre("写入 CH007", "CH007 已读回校验"));
  EXPECT_THAT(messages("journal"), ElementsAre("CH007 已保存：438.50000 MHz 中继"));
}

TEST_F(ChannelCommandsTest, SavingAnUnchangedChannelWritesNothingButReportsAsUsual) {
  connect();
  putChannel(2, 438500000, "SAME", 0x05);
  // These arguments have to encode to the same bytes that putChannel stored from the template. A
  // different power, scan list or squelch would cause a write.
  auto result = call(
      "saveChannel",
      {{"number", 2}, {"frequencyHz", 438500000}, {"name", "SAME"}, {"power", 1}, {"scanList", 255}, {"squelch", 1}});
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ((*result)["channel"]["name"], "SAME");
  EXPECT_THAT(sim->writeLog(), IsEmpty());
  EXPECT_THAT(messages("progress"), ElementsAre("写入 CH002", "CH002 已读回校验"));
}

TEST_F(ChannelCommandsTest, SaveChannelRefusals) {
  connect("8.01.52");
  // Value 9 lies above the presets 1–8, so it needs the A/B support that this firmware does not
  // have.
  auto ab = call("saveChannel", {{"number", 7}, {"frequencyHz", 438500000}, {"aprsTxChannel", 9}});
  ASSERT_FALSE(ab);
  EXPECT_EQ(ab.error().code(), "aprs_tx_channel_unsupported");
  EXPECT_EQ(ab.error().text(), "固件 8.01.52 不支持 APRS 对应信道 A/B。可选择当前信道或预置频率 1–8");

  // A value of the wrong JSON type fails with its own code, and the message names the field.
  auto badType = call("saveChannel", {{"number", 7}, {"frequencyHz", "438.5"}});
  ASSERT_FALSE(badType);
  EXPECT_EQ(badType.error().code(), "invalid_args");
  EXPECT_THAT(badType.error().text(), StartsWith("请求参数无效：field \"frequencyHz\""));

  // Squelch 10 has the right type but is outside 0..9, so it fails as an operation rather than as
  // bad arguments.
  auto badField = call("saveChannel", {{"number", 7}, {"frequencyHz", 438500000}, {"squelch", 10}});
  ASSERT_FALSE(badField);
  EXPECT_EQ(badField.error().code(), "operation_failed");
  EXPECT_EQ(badField.error().text(), "静噪等级必须在 0..9");
  EXPECT_THAT(sim->writeLog(), IsEmpty());
  EXPECT_THAT(messages("journal"), IsEmpty());
}

TEST_F(ChannelCommandsTest, DeleteChannelNeedsItsConfirmationBeforeAnything) {
  // The number must be padded to three digits, so "DELETE CH7" does not match. No radio is
  // connected either, which shows that the confirmation is checked first.
  auto unconnected = call("deleteChannel", {{"number", 7}, {"confirmation", "DELETE CH7"}});
  ASSERT_FALSE(unconnected);
  EXPECT_EQ(unconnected.error().code(), "confirmation_required");
  EXPECT_EQ(unconnected.error().name(), "ConfirmationRequired");
  auto noRadio = call("deleteChannel", {{"number", 7}, {"confirmation", "DELETE CH007"}});
  ASSERT_FALSE(noRadio);
  EXPECT_EQ(noRadio.error().code(), "not_connected");
}

TEST_F(ChannelCommandsTest, DeleteChannelClearsTheAttribute) {
  connect();
  putChannel(7, 438500000, "X", 0x25);
  auto result = call("deleteChannel", {{"number", 7}, {"confirmation", "DELETE CH007"}});
  ASSERT_TRUE(result) << result.error().text();
  // attributeBefore is the raw byte, including its high nibble.
  EXPECT_EQ(*result, Json({{"number", 7}, {"attributeBefore", 0x25}, {"attributeAfter", 255}}));
  EXPECT_EQ(*sim->peek(kAttributes + 6, 1), cps::Bytes{0xFF});
  EXPECT_THAT(messages("journal"), ElementsAre("CH007 已从信道表删除"));

  // Deleting an empty slot succeeds and writes nothing, so the log still holds the single entry
  // from the first delete.
  auto again = call("deleteChannel", {{"number", 7}, {"confirmation", "DELETE CH007"}});
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)["attributeBefore"], 255);
  EXPECT_EQ(sim->writeLog().size(), 1u);
}

}  // namespace
