// Radio settings and the band plan through the program over --stdio, against the
// radio-sim program: what reaches the radio is read back from the simulator.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "stdio_client.hpp"

namespace {

using testing_support::CpsProgram;
using testing_support::RadioSim;
using testing_support::transactionConfirmations;
using Json = nlohmann::ordered_json;

// Base addresses in the radio's memory to which the tests add offsets; kHidden + 8 is the band
// mode and the byte after it the selected group.
constexpr std::uint32_t kHidden = 0x19000;
constexpr std::uint32_t kBandGroups = 0x1C000;

class SettingsStdioTest : public testing_support::StdioProgramTest {
 protected:
  // Opens the session through the program and requires write access, which the previews and writes
  // that follow depend on.
  static void connect(RadioSim& sim, CpsProgram& program) {
    ASSERT_TRUE(program.call("connectRadio", {{"port", sim.ptyPath()}})["status"]["canWrite"]);
  }

  // Indexes the fields by id, so tests do not depend on the order in which they are listed.
  static std::map<std::string, Json> valuesOf(const Json& read) {
    std::map<std::string, Json> values;
    for (const Json& field : read["fields"]) values[field["id"]] = field["value"];
    return values;
  }

  // Previews `changes` and writes the preview as confirmed; the written region ids.
  static Json previewAndWrite(CpsProgram& program, const Json& changes) {
    // The confirmations are built from the preview itself, so what gets written is what was shown.
    // A refused preview would surface here as a failed call, so refusals are tested with
    // callError.
    Json preview = program.call("previewSettings", {{"changes", changes}});
    return program.call("writeRegionTransaction", transactionConfirmations(preview))["regions"];
  }
};

TEST_F(SettingsStdioTest, ReadsEveryGroupOfTheSevenRegions) {
  RadioSim sim;
  CpsProgram program(cacheDir);
  connect(sim, program);
  // The bytes spell "TV-SET" and are filled up with zeros, which must not show in the value read
  // back.
  sim.setBytes(0x14060, "54562D534554000000000000000000");

  // An empty group id selects the fields of all groups.
  Json all = program.call("readSettings", {{"group", ""}});
  EXPECT_EQ(all["fields"].size(), 143u);
  EXPECT_EQ(all["groups"].size(), 8u);
  EXPECT_EQ(all["regions"], Json({"broadcast", "general", "secondary", "bookmarks", "hidden", "aprs", "power_option"}));
  EXPECT_EQ(all["region"].size(), 7u);
  EXPECT_EQ(valuesOf(all)["device_name"], "TV-SET");
  EXPECT_EQ(valuesOf(all)["vox_enabled"], 255) << "an erased bool byte reads as its integer";

  // Adds up the groups one by one; reaching the full count of 143 shows that no field is missing
  // from the group views or listed twice.
  std::size_t total = 0;
  for (const Json& group : all["groups"]) {
    Json one = program.call("readSettings", {{"group", group["id"]}});
    for (const Json& field : one["fields"]) EXPECT_EQ(field["group"], group["id"]);
    total += one["fields"].size();
  }
  EXPECT_EQ(total, 143u);
  // An unknown group gives an empty list, not an error.
  EXPECT_TRUE(program.call("readSettings", {{"group", "nothing"}})["fields"].empty());
}

TEST_F(SettingsStdioTest, OneFieldOfEachTypeIsWrittenAsItsStoredForm) {
  RadioSim sim;
  CpsProgram program(cacheDir);
  connect(sim, program);
  // The changes for the two regions are mixed on purpose; the preview must still sort them into
  // one entry per region, general before aprs.
  const Json changes = {{"main_channel", 1},           {"call_channel", 500},
                        {"time_zone_index", 47},       {"aprs_tone_value", 123456},
                        {"aprs_altitude_raw", 1000},   {"aprs_filter_mic_e", false},
                        {"vox_enabled", true},         {"welcome_1", "中文你好"},
                        {"aprs_frequency_0", 144390000}, {"aprs_latitude", "3015.5"}};
  Json preview = program.call("previewSettings", {{"changes", changes}});
  ASSERT_EQ(preview["regions"].size(), 2u);
  EXPECT_EQ(preview["regions"][0]["region"]["id"], "general");
  EXPECT_EQ(preview["regions"][1]["region"]["id"], "aprs");
  Json written = program.call("writeRegionTransaction", transactionConfirmations(preview));
  EXPECT_EQ(written["regions"], Json({"general", "aprs"}));

  // Multi-byte numbers are stored low byte first. Channel 500 is kept as 499 (0x01F3, F301),
  // 144390000 Hz in units of 10 Hz as 14439000 (0x00DC5258), and latitude 3015.5 times 10000 as
  // 30155000 (0x01CC20F8). The cleared filter flag is one bit, turning an erased FF into FD, and
  // the Chinese text is GBK padded with zeros to 16 bytes.
  const std::pair<const char*, const char*> stored[] = {
      {"get 0x13000 1", "ok 01"},       {"get 0x1300E 2", "ok F301"},     {"get 0x1301E 2", "ok 2F00"},
      {"get 0x1E010 4", "ok 40E20100"}, {"get 0x1E014 4", "ok E8030000"}, {"get 0x1E007 1", "ok FD"},
      {"get 0x13005 1", "ok 01"},       {"get 0x130F8 16", "ok D6D0CEC4C4E3BAC30000000000000000"},
      {"get 0x1E0A8 4", "ok 5852DC00"}, {"get 0x1E018 4", "ok F820CC01"},
  };
  for (const auto& [command, answer] : stored) EXPECT_EQ(sim.control(command), answer) << command;

  auto values = valuesOf(program.call("readSettings", {{"group", ""}}));
  for (const auto& [id, value] : changes.items()) {
    // Skipped because the latitude comes back with four decimals and so differs from the text that
    // was entered; it is compared separately below.
    if (id == "aprs_latitude") continue;
    EXPECT_EQ(values[id], value) << id;
  }
  EXPECT_EQ(values["aprs_latitude"], "3015.5000");
}

TEST_F(SettingsStdioTest, RefusedChangesPreviewNothing) {
  RadioSim sim;
  CpsProgram program(cacheDir);
  connect(sim, program);
  struct Case {
    Json changes;
    const char* code;
    const char* message;
  };
  // The third case pairs a valid change with a bad one: "12E" fails because only digits, A to D, *
  // and # are allowed, and the valid field must not get through alone. In the fourth, no group is
  // enabled yet, so 0 is the only selection possible.
  const Case cases[] = {
      {Json::object(), "nothing_changed", "没有修改任何设置字段"},
      {{{"call_channel", 0}}, "operation_failed", "即呼信道编号：数值 0 小于下限 1"},
      {{{"beep", true}, {"dtmf_id", "12E"}}, "operation_failed", "本机 ID：文本不符合格式 ^[0-9A-D*#]*$"},
      {{{"band_lock_selection", 1}}, "operation_failed", "所选频段组必须在 0..0 的连续启用前缀内"},
      {{{"band_lock_mode", 1}}, "hidden_unlock_required", "请先使用机身特殊设置口令认证隐藏功能"},
  };
  for (const Case& c : cases) {
    Json error = program.callError("previewSettings", {{"changes", c.changes}});
    EXPECT_EQ(error["code"], c.code) << c.changes.dump();
    EXPECT_EQ(error["message"], c.message) << c.changes.dump();
  }
  EXPECT_EQ(program.callError("writeRegionTransaction", {{"token", "x"}, {"regions", Json::array()}})["code"],
            "preview_required")
      << "no refused preview left a transaction behind";
  // No range is listed, so none of the refused previews reached the radio.
  EXPECT_EQ(sim.control("written"), "ok");
}

TEST_F(SettingsStdioTest, HiddenSettingsAfterTheUnlockAndTheSelectionGuardedByTheGroupsAsRead) {
  RadioSim sim;
  CpsProgram program(cacheDir);
  connect(sim, program);
  program.call("unlockHidden", {{"password", "7062"}});
  EXPECT_EQ(previewAndWrite(program, {{"band_lock_mode", 1}, {"ultra_high_power_flag", 1}}),
            Json({"hidden", "power_option"}));
  EXPECT_EQ(sim.control("get 0x19008 1"), "ok 01");
  EXPECT_EQ(sim.control("get 0x1B000 1"), "ok 01");

  // Only the hidden region would be written, yet the selection is valid only for the group table
  // it was checked against, so a change there must also make the preview stale.
  Json preview = program.call("previewSettings", {{"changes", {{"band_lock_selection", 0}}}});
  sim.setBytes(kBandGroups + 8, "41");  // a group name changes on the radio meanwhile
  Json error = program.callError("writeRegionTransaction", transactionConfirmations(preview));
  EXPECT_EQ(error["code"], "stale_preview");
  EXPECT_EQ(error["message"], "频段方案在预检后已变化，请重新读取并预检");
  // Still erased, so the stale transaction was stopped before writing the selection.
  EXPECT_EQ(sim.control("get 0x19009 1"), "ok FF");
}

TEST_F(SettingsStdioTest, BandPlanReadEditAndSelect) {
  RadioSim sim;
  CpsProgram program(cacheDir);
  connect(sim, program);
  sim.setBytes(kHidden + 8, "0103");  // custom plan, group 3 requested

  Json bands = program.call("readBands");
  const Json& plan = bands["plan"];
  // Group 3 is requested but no group is enabled, so the plan falls back to the global bands and
  // reports 0 as the selected group.
  EXPECT_EQ(plan["source"], "vfo");
  EXPECT_EQ(plan["requestedGroup"], 3);
  EXPECT_EQ(plan["selectedGroup"], 0);
  EXPECT_EQ(plan["availableGroupCount"], 0);
  EXPECT_EQ(plan["global"]["bands"][0]["rxStartHz"], 25000000) << "erased frequencies show the envelope";
  EXPECT_EQ(plan["warnings"][0], "所选频段组不在连续启用前缀内，固件回退到全局定义");
  EXPECT_EQ(bands["envelopes"].size(), 7u);
  EXPECT_EQ(bands["sha256"].size(), 2u);

  // The same edit is refused before the unlock and accepted after it, so the refusal can be due
  // only to the missing password.
  EXPECT_EQ(program.callError("previewBandGroup", {{"edit", {{"index", 0}, {"name", "本地"}, {"enabled", true}}}})["code"],
            "hidden_unlock_required");
  program.call("unlockHidden", {{"password", "7062"}});
  Json group = program.call("previewBandGroup", {{"edit", {{"index", 0}, {"name", "本地"}, {"enabled", true}}}});
  program.call("writeRegionTransaction", transactionConfirmations(group));
  // The name sits in the last eight bytes as GBK, B1BE B5D8, padded with zeros.
  EXPECT_EQ(sim.control("get 0x1C000 16"), "ok 76985A5AFFFFFFFFB1BEB5D800000000");

  Json row = program.call("previewBandRow", {{"scope", "group"}, {"group", 0}, {"band", 2},
                                            {"edit", {{"rxEnabled", true}, {"rxStartHz", 144000000}, {"rxEndHz", 146000000}}}});
  program.call("writeRegionTransaction", transactionConfirmations(row));
  EXPECT_EQ(sim.control("get 0x1C012 1"), "ok 01");
  // 144000000 Hz is stored in units of 10 Hz: 14400000 is 0x00DBBA00, written low byte first.
  EXPECT_EQ(sim.control("get 0x1C028 4"), "ok 00BADB00");

  // Possible only now that the first group is enabled. The selection counts from 1 and groupIndex
  // from 0, so selecting 1 yields index 0 below.
  Json selection = program.call("previewBandSelection", {{"selectedGroup", 1}});
  program.call("writeRegionTransaction", transactionConfirmations(selection));
  const Json selected = program.call("readBands")["plan"];
  EXPECT_EQ(selected["source"], "group");
  EXPECT_EQ(selected["groupIndex"], 0);
  EXPECT_EQ(selected["groups"][0]["name"], "本地");
  EXPECT_EQ(selected["active"][2]["rxStartHz"], 144000000);

  struct Refusal {
    const char* command;
    Json args;
    const char* code;
    const char* message;
  };
  // These depend on the state built up above: with only the first group enabled, the selection
  // limit is 0..1, and index 2 cannot be enabled while index 1 is off. 145000005 Hz fails because
  // it is not a multiple of 10 Hz and could not be stored exactly.
  const Refusal refusals[] = {
      {"previewBandRow", {{"scope", "group"}, {"group", 8}, {"band", 0}, {"edit", Json::object()}}, "invalid_index",
       "频段组索引必须在 0..7"},
      {"previewBandRow", {{"scope", "global"}, {"band", 2}, {"edit", {{"rxStartHz", 150000000}, {"rxEndHz", 140000000}}}},
       "operation_failed", "接收起点必须小于终点"},
      {"previewBandRow", {{"scope", "global"}, {"band", 2}, {"edit", {{"txStartHz", 145000005}}}}, "operation_failed",
       "发射起点应为可保存的正频率，精度为 10 Hz"},
      {"previewBandSelection", Json::object(), "nothing_changed", "没有修改频段模式或所选频段组"},
      {"previewBandSelection", {{"selectedGroup", 2}}, "operation_failed", "所选频段组必须在 0..1 的连续启用前缀内"},
      {"previewBandGroup", {{"edit", {{"index", 2}, {"name", ""}, {"enabled", true}}}}, "operation_failed",
       "启用频段组前必须先启用前面的连续组"},
  };
  for (const Refusal& r : refusals) {
    Json error = program.callError(r.command, r.args);
    EXPECT_EQ(error["code"], r.code) << r.args.dump();
    EXPECT_EQ(error["message"], r.message) << r.args.dump();
  }
}

}  // namespace
