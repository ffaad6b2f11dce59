// The broadcast and calibration commands against an in-process simulated radio:
// reading, staging previews, and the refusals that leave nothing staged.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_access.hpp"
#include "cps/core/digest.hpp"
#include "sim_calibration.hpp"
#include "sim_app.hpp"
#include "ui/core/app.hpp"

namespace {

using cps::Bytes;

constexpr std::uint32_t kBroadcast = 0x12000;
constexpr std::size_t kBroadcastSize = 2832;

class RadioConfigCommands : public testing_support::SimAppTest {
 protected:
  void SetUp() override { connect(); }

  // A function that returns a value can't use ASSERT_, so a failure is recorded, an empty Json
  // comes back and the test goes on. The error text is evaluated only when the expectation fails.
  Json ok(const std::string& command, const Json& args = Json::object()) {
    auto result = call(command, args);
    EXPECT_TRUE(result) << command << ": " << result.error().text();
    return result ? *result : Json();
  }

  std::string broadcastDigest() { return cps::digestBytes(*sim->peek(kBroadcast, kBroadcastSize)); }
  // Hashes the generated sector rather than the radio's memory. It matches only while the radio
  // holds that sector unchanged, which the calibration read below confirms.
  std::string calibrationDigest() { return cps::digestBytes(radiosim::plausibleCalibrationSector()); }

  struct Refusal {
    const char* command;
    Json args;
    const char* code;
    std::string message;
  };

  // Each refusal with its code and message, none leaving a transaction staged.
  void expectRefusals(std::span<const Refusal> refusals) {
    for (const Refusal& r : refusals) {
      auto result = call(r.command, r.args);
      // error() is meaningful only on failure, so an unexpected success stops here. ASSERT_
      // returns from this helper alone: the remaining rows are skipped, but the calling test
      // carries on.
      ASSERT_FALSE(result) << r.command << " " << r.args.dump();
      EXPECT_EQ(result.error().code(), r.code) << r.command << " " << r.args.dump();
      EXPECT_EQ(result.error().text(), r.message) << r.command << " " << r.args.dump();
      EXPECT_FALSE(ui::AppAccess::hasPendingTransaction(app)) << r.command << " " << r.args.dump();
    }
  }
};

TEST_F(RadioConfigCommands, ReadRadioBanksByChip) {
  Json si = ok("readRadioBanks", {{"chip", ""}});
  EXPECT_EQ(si["chip"], "si4732");
  ASSERT_EQ(si["banks"].size(), 4u);
  EXPECT_EQ(si["banks"][3]["band"], "sw");
  EXPECT_EQ(si["banks"][3]["presets"].size(), 128u);
  EXPECT_EQ(si["sha256"], broadcastDigest());
  EXPECT_EQ(si["chips"][1]["bands"], Json({"fm"}));
  // Progress is collected before the second read, so bk1080 events can't mix in. The prefix filter
  // keeps the decoding steps, and ElementsAre then fixes their order and the running count.
  std::vector<std::string> decoded;
  for (const Json& p : payloads("progress")) {
    if (p["message"].get<std::string>().starts_with("解码广播")) {
      decoded.push_back(p["message"].get<std::string>() + " " + std::to_string(p["done"].get<int>()) + "/" +
                        std::to_string(p["total"].get<int>()));
      EXPECT_EQ(p["stage"], "radio-read");
    }
  }
  EXPECT_THAT(decoded, ::testing::ElementsAre("解码广播 FM 1/4", "解码广播 LW 2/4", "解码广播 MW 3/4", "解码广播 SW 4/4"));

  Json bk = ok("readRadioBanks", {{"chip", " BK1080 "}});
  EXPECT_EQ(bk["chip"], "bk1080");
  ASSERT_EQ(bk["banks"].size(), 1u);
  EXPECT_EQ(bk["banks"][0]["band"], "fm");
  EXPECT_EQ(bk["banks"][0]["chip"], "bk1080");

  auto invalid = call("readRadioBanks", {{"chip", "rda5807"}});
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().code(), "invalid_chip");
  EXPECT_EQ(invalid.error().text(), "接收芯片必须是 si4732 或 bk1080");
}

TEST_F(RadioConfigCommands, StationBatchAppliesEveryChangeInOneTransaction) {
  // Band names may carry blanks and capitals. A frequency of 0 is accepted for fm 2 although it
  // lies below the 76000000 Hz floor that other FM frequencies must keep.
  const Json changes = {{{"band", "FM"}, {"edit", {{"index", 1}, {"frequencyHz", 87500000}}}},
                        {{"band", " sw "}, {"edit", {{"index", 0}, {"frequencyHz", 7100000}, {"demodulation", 2}, {"bfoHz", -16380}}}},
                        {{"band", "fm"}, {"edit", {{"index", 2}, {"frequencyHz", 0}}}}};
  Json preview = ok("previewRadioStations", {{"chip", "si4732"}, {"sha256", broadcastDigest()}, {"changes", changes}});
  ASSERT_EQ(preview["regions"].size(), 1u);
  EXPECT_EQ(preview["regions"][0]["region"]["id"], "broadcast");
  // A frequency takes 4 bytes, the mode 1 and the signed BFO 2, since -16380 doesn't fit in one.
  // Sw 0 therefore changes 4 + 1 + 2 = 7 bytes and the batch 15.
  EXPECT_EQ(preview["changedBytes"], 4 + 7 + 4) << "fm 1 frequency; sw 0 frequency, mode and bfo; fm 2 frequency";
  // The right side is hashed after the preview, so this also fails if staging had already written
  // to the radio.
  EXPECT_EQ(preview["regions"][0]["beforeSha256"], broadcastDigest());
}

TEST_F(RadioConfigCommands, StationBatchRefusals) {
  const std::string digest = broadcastDigest();
  auto change = [](const char* band, int index, Json edit = Json::object()) {
    edit["index"] = index;
    return Json{{"band", band}, {"edit", edit}};
  };
  Json tooMany = Json::array();
  // 34 changes are one more than bk1080 takes. The last index wraps to 0 and repeats the first,
  // yet the expected message is the one about the count, so the count is tested before duplicates.
  for (int i = 0; i < 34; ++i) tooMany.push_back(change("fm", i % 33));
  // The duplicate row shows that " FM " and "fm" are one band. In the fm and mw row the first
  // change is valid, but the batch is refused whole because the second fails.
  const Refusal refusals[] = {
      {"previewRadioStations", {{"sha256", digest}, {"changes", Json::array()}}, "invalid_radio_changes", "广播台位修改数量无效"},
      {"previewRadioStations", {{"chip", "bk1080"}, {"sha256", digest}, {"changes", tooMany}}, "invalid_radio_changes",
       "广播台位修改数量无效"},
      {"previewRadioStations", {{"sha256", std::string(64, '0')}, {"changes", {change("fm", 1)}}}, "stale_preview",
       "广播数据已有变化，请重新读取后再编辑"},
      {"previewRadioStations", {{"sha256", digest}, {"changes", {change("fm", 5), change(" FM ", 5)}}},
       "invalid_radio_changes", "台位 FM 5 重复"},
      {"previewRadioStations",
       {{"sha256", digest}, {"changes", {change("fm", 1, {{"frequencyHz", 87500000}}), change("mw", 3, {{"demodulation", 4}})}}},
       "operation_failed", "MW 台位 3：AM/LSB/USB 解调值必须在 1..3"},
      {"previewRadioStations", {{"chip", "bk1080"}, {"sha256", digest}, {"changes", {change("sw", 1)}}}, "operation_failed",
       "SW 台位 1：接收芯片 \"bk1080\" 不支持频段 \"sw\""},
      {"previewRadioStation", {{"band", "fm"}, {"edit", {{"index", 1}, {"frequencyHz", 75000000}}}}, "operation_failed",
       "FM CPS 范围是 76000000..108000000 Hz"},
  };
  expectRefusals(refusals);
  EXPECT_TRUE(ok("previewRadioStations", {{"chip", "bk1080"}, {"sha256", digest}, {"changes", Json::array({change("fm", 32)})}})
                  .contains("token"))
      << "33 stations is the bk1080 bound, 228 the si4732 one";
}

TEST_F(RadioConfigCommands, HeaderEditsFollowTheChip) {
  const Refusal refusals[] = {
      {"previewRadioHeader", {{"chip", "bk1080"}, {"band", "fm"}, {"edit", {{"fmStep", 1}, {"agc", 3}}}}, "operation_failed",
       "BK1080 的 AM/SSB/AGC 头部字段未经验证，不能编辑"},
      {"previewRadioHeader", {{"band", "fm"}, {"sha256", "00"}, {"edit", {{"agc", 3}}}}, "stale_preview",
       "广播数据已有变化，请重新读取后再编辑"},
      {"previewRadioHeader", {{"band", "sw"}, {"edit", {{"channelIndex", 128}}}}, "operation_failed", "信道索引 必须在 0..127"},
  };
  expectRefusals(refusals);
  // No digest is passed here, so the staleness check applies only when the caller supplies one.
  Json bk = ok("previewRadioHeader", {{"chip", "bk1080"}, {"band", "FM"}, {"edit", {{"fmStep", 1}}}});
  EXPECT_EQ(bk["changedBytes"], 1);
  Json si = ok("previewRadioHeader",
               {{"band", "sw"}, {"sha256", broadcastDigest()}, {"edit", {{"agc", 37}, {"amBandwidth", 6}, {"ssbStep", 2}}}});
  EXPECT_EQ(si["changedBytes"], 3);
}

TEST_F(RadioConfigCommands, CalibrationReadAndPreviewOneValue) {
  Json read = ok("readCalibration");
  EXPECT_EQ(read["sha256"], calibrationDigest());
  EXPECT_EQ(read["editable"], true);
  EXPECT_EQ(read["values"]["tuning"].size(), 60u);
  EXPECT_EQ(read["values"]["bands"][0]["rssiValid"], true);
  // The 4096-byte sector is read in 128-byte blocks, giving 32 events. done is the offset at which
  // a block starts, so the last one is 4096 - 128 = 3968 and not 4096.
  std::vector<int> offsets;
  for (const Json& p : payloads("progress")) {
    EXPECT_EQ(p["stage"], "calibration");
    EXPECT_EQ(p["total"], 4096);
    EXPECT_EQ(p["message"], "读取校准扇区");
    offsets.push_back(p["done"]);
  }
  ASSERT_EQ(offsets.size(), 32u);
  EXPECT_EQ(offsets.front(), 0);
  EXPECT_EQ(offsets.back(), 3968);

  // An empty field name selects rssi-zero. 159 and 200 both fit in one byte, so the high byte of
  // the stored value stays as it was.
  Json preview = ok("previewCalibration", {{"band", 3}, {"field", ""}, {"value", 200}, {"sha256", calibrationDigest()}});
  ASSERT_EQ(preview["regions"].size(), 1u);
  EXPECT_EQ(preview["regions"][0]["region"]["id"], "calibration");
  EXPECT_EQ(preview["changedBytes"], 1) << "rssi-zero of band 3: 159 → 200, low byte only";
}

TEST_F(RadioConfigCommands, CalibrationRefusals) {
  const std::string digest = calibrationDigest();
  // Band -1 stands for values that belong to no band: pa-gain needs a band, crystal must not have
  // one, and battery-0 with -1 gets as far as its range check, where 1960 is just past the limit.
  const Refusal refusals[] = {
      {"previewCalibration", {{"band", 0}, {"field", "rssi-zero"}, {"sha256", digest}}, "missing_calibration_value", "请输入校准值"},
      {"previewCalibration", {{"band", 0}, {"value", 150}, {"sha256", "x"}}, "stale_calibration",
       "校准区已有变化，请重新读取后再调整"},
      {"previewCalibration", {{"band", -1}, {"field", "pa-gain"}, {"value", 10}, {"sha256", digest}}, "operation_failed",
       "校准项目与所选频段不匹配"},
      {"previewCalibration", {{"band", 3}, {"field", "crystal"}, {"value", 10}, {"sha256", digest}}, "operation_failed",
       "校准项目与所选频段不匹配"},
      {"previewCalibration", {{"band", -1}, {"field", "battery-0"}, {"value", 1960}, {"sha256", digest}}, "operation_failed",
       "电池门限 1 须在 1–1959"},
      {"previewCalibration", {{"band", 0}, {"field", "nothing"}, {"value", 1}, {"sha256", digest}}, "operation_failed",
       "未知的校准项目"},
  };
  expectRefusals(refusals);

  // The offline radio is swapped in last because the rows above need the connected one.
  ui::AppAccess::useRadio(app, cps::Radio::OpenOffline(Bytes(0x1FF000, 0xFF)));
  const Refusal offline[] = {
      {"readCalibration", Json::object(), "online_radio_required", "请连接电台读取原始校准扇区"},
      {"saveCalibration", Json::object(), "online_radio_required", "请连接电台备份原始校准扇区"},
      {"previewCalibration", {{"band", 0}, {"value", 150}, {"sha256", digest}}, "online_radio_required",
       "请连接电台读取原始校准扇区"},
  };
  expectRefusals(offline);
}

}  // namespace
