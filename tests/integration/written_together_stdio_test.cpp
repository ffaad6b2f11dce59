// Several views' previews held and written as one transaction through the program over
// --stdio, against the radio-sim program: what reaches the radio is read back from the
// simulator.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "stdio_client.hpp"

// Named, since test files are compiled in batches and fixtures share common names.
namespace written_together_stdio_test {

using testing_support::CpsProgram;
using testing_support::RadioSim;
using testing_support::transactionConfirmations;
using Json = nlohmann::ordered_json;

class WrittenTogetherStdioTest : public testing_support::StdioProgramTest {
 protected:
  static void connect(RadioSim& sim, CpsProgram& program) {
    ASSERT_TRUE(program.call("connectRadio", {{"port", sim.ptyPath()}})["status"]["canWrite"]);
  }

  static void hold(CpsProgram& program, const std::string& view, const Json& preview, bool fresh = false) {
    program.call("holdTransaction", {{"view", view}, {"token", preview["token"]}, {"fresh", fresh}});
  }

  // A first band group enabled, so that the band lock selection can choose it.
  static void enableFirstBandGroup(CpsProgram& program) {
    program.call("unlockHidden", {{"password", "7062"}});
    Json group = program.call("previewBandGroup", {{"edit", {{"index", 0}, {"name", "本地"}, {"enabled", true}}}});
    program.call("writeRegionTransaction", transactionConfirmations(group));
    program.call("readBands");
  }
};

TEST_F(WrittenTogetherStdioTest, SettingsAndTheBandSelectionAreWrittenByOneTransaction) {
  RadioSim sim;
  CpsProgram program(cacheDir);
  connect(sim, program);
  enableFirstBandGroup(program);

  hold(program, "电台设置", program.call("previewSettings", {{"changes", {{"vox_level", 4}}}}), true);
  hold(program, "频率计划", program.call("previewBandSelection", {{"selectedGroup", 1}}));
  Json merged = program.call("mergeHeldTransactions");
  ASSERT_EQ(merged["views"].size(), 2u);
  EXPECT_EQ(merged["views"][0]["view"], "电台设置");
  EXPECT_EQ(merged["views"][1]["regions"], Json({"隐藏参数"}));
  Json written = program.call("writeRegionTransaction", transactionConfirmations(merged));
  EXPECT_EQ(written["regions"], Json({"general", "hidden"}));
  EXPECT_EQ(sim.control("get 0x13006 1"), "ok 04");
  EXPECT_EQ(sim.control("get 0x19009 1"), "ok 01") << "the band lock selection";
}

TEST_F(WrittenTogetherStdioTest, TheMergedTransactionStillGuardsTheBandGroupsTheSelectionWasPreviewedWith) {
  RadioSim sim;
  CpsProgram program(cacheDir);
  connect(sim, program);
  enableFirstBandGroup(program);

  hold(program, "频率计划", program.call("previewBandSelection", {{"selectedGroup", 1}}), true);
  hold(program, "电台设置", program.call("previewSettings", {{"changes", {{"vox_level", 4}}}}));
  Json merged = program.call("mergeHeldTransactions");
  // Another program changes a band group's name on the radio meanwhile.
  sim.control("set 0x1C000 B1B1BEA9");
  Json error = program.callError("writeRegionTransaction", transactionConfirmations(merged));
  EXPECT_EQ(error["code"], "stale_preview");
  EXPECT_EQ(error["message"], "频段方案在预检后已变化，请重新读取并预检");
  EXPECT_NE(sim.control("get 0x13006 1"), "ok 04") << "nothing was written";
}

TEST_F(WrittenTogetherStdioTest, AReconnectedRadioHasNothingHeld) {
  RadioSim sim;
  CpsProgram program(cacheDir);
  connect(sim, program);
  hold(program, "电台设置", program.call("previewSettings", {{"changes", {{"vox_level", 4}}}}), true);
  program.call("disconnectRadio");
  connect(sim, program);
  EXPECT_EQ(program.callError("mergeHeldTransactions")["code"], "nothing_to_write");
}

}  // namespace written_together_stdio_test
