// Region write transactions through the program over --stdio, against the radio-sim
// program: what reaches the radio is read from the simulator's own write log.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cps/core/digest.hpp"
#include "confirmations.hpp"
#include "stdio_client.hpp"

namespace {

using testing_support::confirmationsOf;

using ::testing::EndsWith;
using ::testing::StartsWith;
using testing_support::CpsProgram;
using testing_support::hexOf;
using testing_support::RadioSim;
using testing_support::transactionConfirmations;
using Json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;

// Checks that a confirmed transaction writes just the 128-byte blocks that differ, that a tampered
// or outdated one writes nothing, and that a fault partway is reported region by region. The tests
// fill the simulator with known patterns in start, read a region and flip bytes in edited, stage
// whole regions with preview, and send the confirmations back to the program. A preview serves a
// single write attempt, even a refused one, so a new one is staged for each attempt. The
// simulator's write log starts empty because setBytes leaves no entry in it.
constexpr std::uint32_t kGeneral = 0x13000;
constexpr std::uint32_t kScan = 0x16000;
constexpr std::uint32_t kMessages = 0x2E000;

// The block term keeps the 128-byte blocks of a region distinct. Without it, i * 7 repeats every
// 256 bytes, so blocks 0 and 2 would be equal and a misplaced block could pass unnoticed. With
// seed 1, byte 128 is 1 + 896 + 13 = 910, which is 142 after the cast.
Bytes patterned(std::size_t size, unsigned seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + (i / 128) * 13);
  return bytes;
}

class RegionTransactionStdioTest : public testing_support::StdioProgramTest {
 protected:
  // The simulator with patterned regions, and the program connected to it.
  void start(RadioSim& sim, CpsProgram& program) {
    sim.setBytes(kGeneral, hexOf(patterned(296, 1)));
    sim.setBytes(kScan, hexOf(patterned(4096, 2)));
    sim.setBytes(kMessages, hexOf(patterned(16384, 3)));
    ASSERT_TRUE(program.call("connectRadio", {{"port", sim.ptyPath()}})["status"]["canWrite"]);
  }

  static Bytes readBytes(CpsProgram& program, const std::string& id) {
    Json view = program.call("readRegion", {{"id", id}});
    // Data that is missing or does not decode becomes an empty buffer, and the bounds check in
    // edited then throws.
    return cps::decodeBase64(id, view.value("dataBase64", "")).value_or(Bytes{});
  }

  // The region as read, with the bytes at `offsets` flipped.
  static Bytes edited(CpsProgram& program, const std::string& id, std::initializer_list<std::size_t> offsets) {
    Bytes bytes = readBytes(program, id);
    // XOR with a nonzero value is certain to change the byte, and `at` throws if an offset lies
    // outside the region.
    for (std::size_t offset : offsets) bytes.at(offset) ^= 0x5A;
    return bytes;
  }

  // Sends the full new contents of each region, leaving the program to find what changed. The JSON
  // object keeps insertion order, so the regions go out in the order of `targets`.
  static Json preview(CpsProgram& program, const std::vector<std::pair<std::string, Bytes>>& targets) {
    Json regions = Json::object();
    for (const auto& [id, bytes] : targets) regions[id] = cps::encodeBase64(bytes);
    return program.call("previewRegionTransaction", {{"regions", regions}});
  }
};

TEST_F(RegionTransactionStdioTest, ReadPreviewWriteRereadWritesOnlyTheChangedBlocks) {
  RadioSim sim;
  CpsProgram program(cacheDir);
  start(sim, program);
  // Bytes 5 and 200 fall in blocks 0 and 1. Byte 16383 of the messages is the last one, in block
  // 127, which starts at 0x2E000 + 127 * 128 = 0x31F80.
  const Bytes general = edited(program, "general", {5, 200});
  const Bytes messages = edited(program, "messages", {16383});

  Json staged = preview(program, {{"general", general}, {"messages", messages}});
  EXPECT_EQ(staged["changedBytes"], 3);
  EXPECT_EQ(staged["changedBlocks"], 3);
  // The text ends in the first eight digits of the digest of the new contents, so it differs from
  // one edit to the next.
  EXPECT_EQ(staged["regions"][0]["confirmation"], "WRITE GENERAL " + cps::digestBytes(general).substr(0, 8));
  // Staging writes nothing to the radio.
  EXPECT_EQ(sim.control("written"), "ok");

  Json written = program.call("writeRegionTransaction", transactionConfirmations(staged));
  EXPECT_EQ(written["regions"], Json({"general", "messages"}));
  // Counts the blocks of both regions, changed or not: 296 bytes make 3 blocks and 16384 make 128.
  // The log below shows that just three of them were sent.
  EXPECT_EQ(written["blocks"], 131);
  EXPECT_EQ(sim.control("written"), "ok 0x013000:128 0x013080:128 0x031F80:128");
  EXPECT_EQ(sim.control("get 0x13000 296"), "ok " + hexOf(general));
  EXPECT_EQ(program.call("readRegion", {{"id", "messages"}})["sha256"], cps::digestBytes(messages));

  // Keeps the last progress event of the write stage. Had none arrived, this would stay null and
  // the checks below would fail.
  Json lastStep;
  for (const Json& event : program.events()) {
    if (event["event"] == "progress" && event["payload"]["stage"] == "transaction-write") lastStep = event["payload"];
  }
  EXPECT_EQ(lastStep["done"], 131);
  EXPECT_EQ(lastStep["message"], "写入预置短消息 131/131 块");
}

TEST_F(RegionTransactionStdioTest, RefusedWritesLeaveTheRadioUntouched) {
  struct Case {
    const char* name;
    std::function<void(RadioSim&, Json& request)> tamper;
    const char* errorName;
    const char* code;
  };
  // The first case changes scan byte 4000, while the edit is at byte 300, so the comparison with
  // the radio reaches beyond the edited block. The other cases leave the radio alone and spoil the
  // request: its token, its list of regions, or one region's text.
  const Case cases[] = {
      {"changed on the radio since the preview",
       [](RadioSim& s, Json&) { s.setBytes(kScan + 4000, "00"); }, "CPS", "stale_preview"},
      {"wrong transaction token", [](RadioSim&, Json& r) { r["token"] = std::string(24, 'a'); }, "CPS",
       "preview_required"},
      {"a region's confirmation left out", [](RadioSim&, Json& r) { r["regions"].erase(0); }, "CPS",
       "confirmation_mismatch"},
      {"confirmation text not as issued", [](RadioSim&, Json& r) { r["regions"][1]["confirmation"] = "WRITE SCAN"; },
       "ConfirmationRequired", "confirmation_required"},
  };
  // All cases share one session. The byte changed by the first case stays changed, but later
  // previews are made from the new contents and so are not stale.
  RadioSim sim;
  CpsProgram program(cacheDir);
  start(sim, program);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json staged = preview(program, {{"general", edited(program, "general", {1})}, {"scan", edited(program, "scan", {300})}});
    Json request = transactionConfirmations(staged);
    c.tamper(sim, request);
    Json error = program.callError("writeRegionTransaction", request);
    EXPECT_EQ(error["name"], c.errorName);
    EXPECT_EQ(error["code"], c.code);
    // The untampered confirmations are sent this time, so the spent preview is the sole reason
    // left to refuse them.
    EXPECT_EQ(program.callError("writeRegionTransaction", transactionConfirmations(staged))["code"], "preview_required")
        << "a refused write uses the preview up";
    EXPECT_EQ(sim.control("written"), "ok");
  }
  EXPECT_EQ(sim.control("get 0x13000 296"), "ok " + hexOf(patterned(296, 1)));
}

TEST_F(RegionTransactionStdioTest, FaultMidWriteReportsCompletedAndRemainingRegions) {
  struct Case {
    const char* name;
    const char* fault;
    const char* code;
    const char* messageStart;
    const char* messageEnd;
    const char* writes;
  };
  // Both faults hit scan block 0x16100, after the general settings are done and before the
  // messages start. A block that does not stick is caught by its own read-back, so the scan list
  // is named as the failing region. A block that lands on 0x16000 is caught when the region is
  // verified, and by then the scan list counts among the completed ones.
  const Case cases[] = {
      {"a scan block does not stick", "stuck 0x16100", "partial_write", "写入扫描列表失败：扫描列表 0x016100 写入后读回不一致。",
       "已完成区域：通用设置；未完成区域：预置短消息。设备可能处于部分更新状态，请重新读取并核对。",
       "ok 0x013000:128 0x016000:128 0x016100:128"},
      {"a later scan block lands on an earlier one", "mirror 0x16100 0x16000", "verify_failed",
       "扫描列表 写入后回读校验不一致。", "已完成区域：通用设置、扫描列表；设备可能处于部分更新状态。",
       "ok 0x013000:128 0x016000:128 0x016100:128"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own radio and program, because a fault and a half-done write would carry
    // over to the next.
    RadioSim sim;
    CpsProgram program(cacheDir);
    start(sim, program);
    const Bytes general = edited(program, "general", {1});
    // Scan bytes 1 and 257 lie in blocks 0 and 2, so 0x16000 is written before the faulty 0x16100
    // and block 0x16080 is skipped.
    Json staged = preview(program, {{"general", general},
                                    {"scan", edited(program, "scan", {1, 257})},
                                    {"messages", edited(program, "messages", {1})}});
    // Set after the preview, so the staged contents come from a radio without the fault.
    ASSERT_EQ(sim.control(c.fault), "ok");
    Json error = program.callError("writeRegionTransaction", transactionConfirmations(staged));
    EXPECT_EQ(error["code"], c.code);
    EXPECT_THAT(error["message"].get<std::string>(), StartsWith(c.messageStart));
    EXPECT_THAT(error["message"].get<std::string>(), EndsWith(c.messageEnd));
    // The log ends with the failing block: it is recorded as sent although it did not hold, and no
    // message block follows.
    EXPECT_EQ(sim.control("written"), c.writes);
    // A completed region keeps its new contents; nothing is rolled back.
    EXPECT_EQ(sim.control("get 0x13000 296"), "ok " + hexOf(general));
    // The pattern depends on position and seed alone, so four bytes of it equal the start of the
    // full region. The edit of byte 1 is absent.
    EXPECT_EQ(sim.control("get 0x2E000 4"), "ok " + hexOf(Bytes(patterned(4, 3))));
    EXPECT_EQ(program.call("status")["lastError"], error["message"]);
  }
}

}  // namespace
