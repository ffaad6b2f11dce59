// VFO records, scan lists, contacts and preset messages through the program over
// --stdio against the radio-sim program: preview, confirm and write, then read again.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "confirmations.hpp"
#include "stdio_client.hpp"

namespace {

using testing_support::confirmationsOf;
using testing_support::CpsProgram;
using testing_support::RadioSim;
using Json = nlohmann::ordered_json;

// Adds nothing to the base fixture. Each test starts its own simulator and program, since the
// write log has to begin empty.
class ListsStdioTest : public testing_support::StdioProgramTest {};

TEST_F(ListsStdioTest, EachTablePreviewWriteReread) {
  // One round trip for a table: the preview command with its edit, the read command with its
  // arguments, and a check run on the answer read after the write.
  struct Case {
    const char* name;
    const char* preview;
    Json previewArgs;
    const char* read;
    Json readArgs;
    std::function<void(const Json& read)> check;
    const char* written;  // the blocks the write adds to the simulator's log
  };
  const Case cases[] = {
      {"VFO band 5 side A", "previewVFO",
       {{"edit", {{"band", 5}, {"side", 0}, {"channel", {{"frequencyHz", 438500000}, {"name", "UHF"}, {"squelch", 2}}}}}},
       "readVFO", Json::object(),
       [](const Json& r) {
         // Records run by band and then side: 5 * 2 + 0 = 10.
         const Json& vfo = r["vfos"][10];
         EXPECT_EQ(vfo["label"], "A / 400–470 MHz");
         EXPECT_EQ(vfo["empty"], false);
         // 438500000 Hz is shown in MHz with five decimals.
         EXPECT_EQ(vfo["channel"]["frequency"], "438.50000");
         EXPECT_EQ(vfo["channel"]["band"], 5);
         EXPECT_EQ(vfo["channel"]["name"], "UHF");
       },
       "0x010280:128 0x011380:128"},
      {"scan list 31", "previewScanList",
       {{"edit", {{"index", 31}, {"name", "本地"}, {"priorities", {0, 23130}}, {"members", {998, 0, 41}}}}},
       "readScanLists", Json::object(),
       [](const Json& r) {
         EXPECT_EQ(r["lists"][31]["name"], "本地");
         // The order given is the order read back; members are not sorted.
         EXPECT_EQ(r["lists"][31]["members"], Json({998, 0, 41}));
         EXPECT_EQ(r["lists"][31]["priorities"], Json({0, 23130}));
       },
       "0x016F80:128"},
      {"five-tone contact 15", "previewContact",
       {{"kind", "five_tone"}, {"edit", {{"index", 15}, {"name", "王五"}, {"code", "12345"}}}}, "readContacts",
       {{"kind", "five_tone"}},
       [](const Json& r) {
         EXPECT_EQ(r["label"], "五音联系人");
         EXPECT_EQ(r["contacts"][15]["name"], "王五");
         EXPECT_EQ(r["contacts"][15]["code"], "12345");
       },
       "0x01A900:128"},
      {"message 63", "previewMessage", {{"edit", {{"index", 63}, {"active", true}, {"text", "QSL VIA BURO"}}}},
       "readMessages", Json::object(),
       [](const Json& r) {
         EXPECT_EQ(r["messages"][63]["text"], "QSL VIA BURO");
         EXPECT_EQ(r["messages"][63]["active"], true);
         EXPECT_EQ(r["messages"][63]["indexRaw"], 63);
         EXPECT_EQ(r["messages"][63]["cpsVisible"], false) << "earlier messages are erased";
       },
       "0x031F00:128"},
  };
  // All cases share this simulator, so its log grows from case to case and each case compares it
  // with its own starting point.
  RadioSim sim;
  CpsProgram program(cacheDir);
  ASSERT_TRUE(program.call("connectRadio", {{"port", sim.ptyPath()}})["status"]["canWrite"]);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json before = program.call(c.read, c.readArgs);
    // An untouched log reads "ok". The first case turns it into "ok 0x010280:128 0x011380:128",
    // and the second appends " 0x016F80:128" to that.
    const std::string log = sim.control("written");
    const Json staged = program.call(c.preview, c.previewArgs);
    // A preview that changed nothing would make the write and the check after it meaningless.
    EXPECT_GT(staged["changedBytes"].get<int>(), 0);
    EXPECT_EQ(sim.control("written"), log) << "a preview writes nothing";
    // The write takes its arguments from the preview's answer, so it can only carry out what was
    // staged just before.
    program.call("writeRegionTransaction", confirmationsOf(staged));
    EXPECT_EQ(sim.control("written"), log + " " + c.written);
    const Json after = program.call(c.read, c.readArgs);
    c.check(after);
    // Not every read answer carries a digest; where there is one, the write must change it.
    if (before.contains("sha256")) {
      EXPECT_NE(after["sha256"], before["sha256"]);
    }
  }
}

TEST_F(ListsStdioTest, RefusedEditsReachNeitherTheTransactionNorTheRadio) {
  RadioSim sim;
  CpsProgram program(cacheDir);
  ASSERT_TRUE(program.call("connectRadio", {{"port", sim.ptyPath()}})["status"]["canWrite"]);
  // 49 different members, all within 0..998, so that only their number can be refused.
  Json members = Json::array();
  for (int i = 0; i < 49; ++i) members.push_back(i);
  struct Case {
    const char* command;
    Json args;
    const char* code;
    const char* message;
  };
  // Each edit breaks one rule. Members count from 0, so member 3 is reported as CH004, and 999 is
  // one past the last. The contact kind is case-sensitive: "DTMF" is refused where "dtmf" is
  // known.
  const Case cases[] = {
      {"previewScanList", {{"edit", {{"index", 0}, {"priorities", {65535, 65535}}, {"members", members}}}},
       "operation_failed", "扫描列表最多 48 个成员"},
      {"previewScanList", {{"edit", {{"index", 0}, {"priorities", {65535, 65535}}, {"members", {3, 3}}}}},
       "operation_failed", "扫描列表成员 CH004 重复"},
      {"previewScanList", {{"edit", {{"index", 0}, {"priorities", {65535, 65535}}, {"members", {999}}}}},
       "operation_failed", "扫描列表成员 999 超出 0..998"},
      {"previewScanList", {{"edit", {{"index", 40}, {"priorities", {65535, 65535}}, {"members", {1}}}}},
       "invalid_index", "扫描列表索引必须在 0..31"},
      {"previewContact", {{"kind", "dtmf"}, {"edit", {{"index", 0}, {"code", "12A"}}}}, "operation_failed",
       "联系人代码只能包含数字 0..9"},
      {"readContacts", {{"kind", "DTMF"}}, "invalid_kind", "联系人类型必须是 dtmf 或 five_tone"},
      {"previewVFO", {{"edit", {{"band", 7}, {"side", 0}}}}, "operation_failed", "VFO 频段必须在 0..6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Json error = program.callError(c.command, c.args);
    EXPECT_EQ(error["code"], c.code);
    EXPECT_EQ(error["message"], c.message);
  }
  // None of the refused previews may leave something to write, so the answer is that a preview is
  // missing, whatever the token.
  EXPECT_EQ(program.callError("writeRegionTransaction", {{"token", "x"}})["code"], "preview_required");
  // A bare "ok" means that no block was written during the whole test.
  EXPECT_EQ(sim.control("written"), "ok");
}

}  // namespace
