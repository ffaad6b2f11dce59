#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "sim_app.hpp"

namespace {

using ::testing::Contains;
using ::testing::IsEmpty;
using testing_support::confirmationsOf;
using ui::Json;

constexpr std::uint32_t kScan = 0x16000;
constexpr std::uint32_t kDtmfContacts = 0x1A000;
constexpr std::uint32_t kFiveContacts = 0x1A800;
constexpr std::uint32_t kMessages = 0x2E000;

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
};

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
  struct Case {
    const char* name;
    Json args;
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {"49 members", scanEdit(0, count(49)), "operation_failed", "扫描列表最多 48 个成员"},
      {"duplicate", scanEdit(0, {4, 4}), "operation_failed", "扫描列表成员 CH005 重复"},
      {"slot 1000", scanEdit(0, {999}), "operation_failed", "扫描列表成员 999 超出 0..998"},
      {"index 32", scanEdit(32, {1}), "invalid_index", "扫描列表索引必须在 0..31"},
      {"index -1", scanEdit(-1, {1}), "invalid_index", "扫描列表索引必须在 0..31"},
      {"priority 999", scanEdit(0, {1}, {999, 0}), "operation_failed", "优先信道 999 超出 0..998 或特殊哨兵"},
      {"member not a number", scanEdit(0, {"CH001"}), "invalid_args", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto preview = call("previewScanList", c.args);
    ASSERT_FALSE(preview);
    EXPECT_EQ(preview.error().code(), c.code);
    if (c.message) {
      EXPECT_EQ(preview.error().text(), c.message);
    }
  }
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
