// The VFO, scan list, contact and preset message commands over the simulated radio.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <numeric>
#include <string>
#include <vector>

#include "sim_app.hpp"

namespace {

using ::testing::Contains;
using ::testing::IsEmpty;
using testing_support::confirmationsOf;
using ui::Json;

constexpr std::uint32_t kVFO = 0x10000;
constexpr std::uint32_t kAttributes = 0x11000;
constexpr std::uint32_t kScan = 0x16000;
constexpr std::uint32_t kDtmfContacts = 0x1A000;
constexpr std::uint32_t kFiveContacts = 0x1A800;
constexpr std::uint32_t kMessages = 0x2E000;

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

Json scanEdit(std::int64_t index, const Json& members, const Json& priorities = {65535, 23130}) {
  return {{"edit", {{"index", index}, {"name", "中继"}, {"priorities", priorities}, {"members", members}}}};
}

Json count(int n) {
  Json members = Json::array();
  for (int i = 0; i < n; ++i) members.push_back(i);
  return members;
}

class ListCommandsTest : public testing_support::SimAppTest {
 protected:
  // Previews, confirms and writes; returns the preview.
  Json previewAndWrite(const std::string& command, const Json& args) {
    auto preview = call(command, args);
    EXPECT_TRUE(preview) << preview.error().text();
    if (!preview) return {};
    auto written = call("writeRegionTransaction", confirmationsOf(*preview));
    EXPECT_TRUE(written) << written.error().text();
    return *preview;
  }

  // A preview the command refuses with `code` (and `message`, where one is given).
  struct Refusal {
    const char* name;
    Json args;
    const char* code;
    const char* message;
  };
  void expectRefusals(const std::string& command, std::initializer_list<Refusal> refusals) {
    for (const Refusal& c : refusals) {
      SCOPED_TRACE(c.name);
      auto preview = call(command, c.args);
      ASSERT_FALSE(preview);
      EXPECT_EQ(preview.error().code(), c.code);
      if (c.message) {
        EXPECT_EQ(preview.error().text(), c.message);
      }
    }
  }
};

class VFOCommandsTest : public ListCommandsTest {};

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
  auto staged = call("previewVFO", vfoEdit(0, 0, 50000000));
  ASSERT_TRUE(staged) << staged.error().text();

  expectRefusals("previewVFO", {
      {"band 7", vfoEdit(7, 0, 145500000), "operation_failed", "VFO 频段必须在 0..6"},
      {"side 2", vfoEdit(2, 2, 145500000), "operation_failed", "VFO 侧必须在 A/B"},
      {"frequency outside the bands", vfoEdit(2, 0, 100000000), "operation_failed", "频率不在原厂七段信道频段内"},
      {"channel of the wrong type", {{"edit", {{"band", 0}, {"channel", {{"frequencyHz", "145"}}}}}}, "invalid_args",
       nullptr},
  });
  EXPECT_TRUE(call("writeRegionTransaction", confirmationsOf(*staged))) << "the earlier preview is still pending";
}

TEST_F(VFOCommandsTest, ReadNeedsASessionAndPreviewAWritableOne) {
  EXPECT_EQ(call("readVFO").error().code(), "not_connected");
  EXPECT_EQ(call("previewVFO", vfoEdit(0, 0, 50000000)).error().code(), "not_connected");
}

TEST_F(ListCommandsTest, ScanListPreviewWriteReread) {
  connect();
  auto before = call("readScanLists");
  ASSERT_TRUE(before) << before.error().text();
  ASSERT_EQ((*before)["lists"].size(), 32u);
  EXPECT_EQ((*before)["lists"][31]["memberSlots"].size(), 48u);
  EXPECT_THAT(messages("progress"), Contains("解码扫描列表 32/32"));

  Json preview = previewAndWrite("previewScanList", scanEdit(3, {9, 0, 998}));
  ASSERT_EQ(preview["regions"].size(), 1u);
  EXPECT_EQ(preview["regions"][0]["region"]["id"], "scan");
  EXPECT_EQ(preview["regions"][0]["changedBlocks"], 1);

  auto after = call("readScanLists");
  ASSERT_TRUE(after);
  EXPECT_NE((*after)["sha256"], (*before)["sha256"]);
  const Json& list = (*after)["lists"][3];
  EXPECT_EQ(list["name"], "中继");
  EXPECT_EQ(list["members"], Json({9, 0, 998}));
  EXPECT_EQ(list["priorities"], Json({65535, 23130}));
  EXPECT_EQ(*sim->peek(kScan + 3 * 128 + 24, 2), (cps::Bytes{9, 0}));
}

TEST_F(ListCommandsTest, ScanListRefusalsStageNothingAndWriteNothing) {
  connect();
  expectRefusals("previewScanList", {
      {"49 members", scanEdit(0, count(49)), "operation_failed", "扫描列表最多 48 个成员"},
      {"duplicate", scanEdit(0, {4, 4}), "operation_failed", "扫描列表成员 CH005 重复"},
      {"slot 1000", scanEdit(0, {999}), "operation_failed", "扫描列表成员 999 超出 0..998"},
      {"index 32", scanEdit(32, {1}), "invalid_index", "扫描列表索引必须在 0..31"},
      {"index -1", scanEdit(-1, {1}), "invalid_index", "扫描列表索引必须在 0..31"},
      {"priority 999", scanEdit(0, {1}, {999, 0}), "operation_failed", "优先信道 999 超出 0..998 或特殊哨兵"},
      {"member not a number", scanEdit(0, {"CH001"}), "invalid_args", nullptr},
  });
  EXPECT_EQ(call("writeRegionTransaction", {{"token", "x"}}).error().code(), "preview_required");
  EXPECT_THAT(sim->writeLog(), IsEmpty());
}

TEST_F(ListCommandsTest, ContactsOfBothKindsPreviewWriteReread) {
  connect();
  struct Case {
    const char* kind;
    std::uint32_t address;
    const char* label;
  };
  for (const Case& c : {Case{"dtmf", kDtmfContacts, "DTMF 联系人"}, Case{"five_tone", kFiveContacts, "五音联系人"}}) {
    SCOPED_TRACE(c.kind);
    previewAndWrite("previewContact", {{"kind", c.kind}, {"edit", {{"index", 2}, {"name", "张三"}, {"code", "0123"}}}});
    EXPECT_EQ(*sim->peek(c.address + 2 * 24 + 16, 8), (cps::Bytes{'0', '1', '2', '3', 0, 0, 0, 0}));

    auto read = call("readContacts", {{"kind", std::string(" ") + c.kind}});
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ((*read)["kind"], std::string(" ") + c.kind) << "the kind as sent";
    EXPECT_EQ((*read)["label"], c.label);
    ASSERT_EQ((*read)["contacts"].size(), 16u);
    EXPECT_EQ((*read)["contacts"][2], Json({{"index", 2}, {"name", "张三"}, {"code", "0123"}}));
    EXPECT_EQ((*read)["sha256"].get<std::string>().size(), 64u);
  }
}

TEST_F(ListCommandsTest, ContactRefusals) {
  struct Case {
    const char* name;
    const char* command;
    Json args;
    const char* code;
    const char* message;
  };
  const Json edit = {{"index", 0}, {"name", "A"}, {"code", "1"}};
  const Case cases[] = {
      {"upper-case kind", "readContacts", {{"kind", "DTMF"}}, "invalid_kind", "联系人类型必须是 dtmf 或 five_tone"},
      {"no kind", "readContacts", Json::object(), "invalid_kind", "联系人类型必须是 dtmf 或 five_tone"},
      {"unknown kind", "previewContact", {{"kind", "five"}, {"edit", edit}}, "invalid_kind",
       "联系人类型必须是 dtmf 或 five_tone"},
      {"nine digits", "previewContact",
       {{"kind", "dtmf"}, {"edit", {{"index", 0}, {"code", "123456789"}}}}, "operation_failed", "联系人代码最多 8 位数字"},
      {"a letter", "previewContact", {{"kind", "dtmf"}, {"edit", {{"index", 0}, {"code", "12A"}}}}, "operation_failed",
       "联系人代码只能包含数字 0..9"},
      {"index 16", "previewContact", {{"kind", "dtmf"}, {"edit", {{"index", 16}, {"code", "1"}}}}, "operation_failed",
       "联系人索引超出区域"},
  };
  for (bool connected : {false, true}) {
    if (connected) connect();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (connected ? " connected" : " not connected"));
      auto result = call(c.command, c.args);
      ASSERT_FALSE(result);
      // The kind is judged before the session is looked at.
      const bool kindError = std::string(c.code) == "invalid_kind";
      EXPECT_EQ(result.error().code(), connected || kindError ? c.code : "not_connected");
      if (connected || kindError) {
        EXPECT_EQ(result.error().text(), c.message);
      }
    }
  }
  EXPECT_THAT(sim->writeLog(), IsEmpty());
}

TEST_F(ListCommandsTest, MessagesPreviewWriteReread) {
  connect();
  auto before = call("readMessages");
  ASSERT_TRUE(before) << before.error().text();
  ASSERT_EQ((*before)["messages"].size(), 64u);
  EXPECT_EQ((*before)["messages"][0]["active"], false);
  EXPECT_EQ((*before)["messages"][0]["textEncodingValid"], false) << "erased text bytes are not UTF-8";

  previewAndWrite("previewMessage", {{"edit", {{"index", 0}, {"active", true}, {"text", "QRV 145.500"}}}});
  previewAndWrite("previewMessage", {{"edit", {{"index", 5}, {"active", false}, {"text", "73"}}}});
  auto after = call("readMessages");
  ASSERT_TRUE(after);
  const Json& first = (*after)["messages"][0];
  EXPECT_EQ(first["text"], "QRV 145.500");
  EXPECT_EQ(first["active"], true);
  EXPECT_EQ(first["cpsVisible"], true);
  EXPECT_EQ((*after)["messages"][5]["indexRaw"], 0xFFFFFFFFu);
  EXPECT_EQ((*after)["messages"][5]["text"], "73");
  EXPECT_EQ(*sim->peek(kMessages + 5 * 256 + 4, 20), cps::Bytes(20, 0xFF)) << "bytes 4..23 kept";

  auto refused = call("previewMessage", {{"edit", {{"index", 64}, {"text", "x"}}}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "短信索引必须在 0..63");
}

}  // namespace
