// Broadcast presets and calibration through the program over --stdio, against the
// radio-sim program: what reaches the radio is read back from the simulator.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "confirmations.hpp"
#include "stdio_client.hpp"

namespace {

using testing_support::CpsProgram;
using testing_support::RadioSim;
using testing_support::confirmationsOf;
using Json = nlohmann::ordered_json;

// Checks that edits to broadcast stations, band headers and calibration values land on the right
// bytes of the radio, and that a saved calibration file matches its sector. Each test builds its
// own simulator and program, joins them with connect, and then follows one chain: read, preview
// with the digest of that read, confirm the preview through write. The digest ties a preview to
// the contents it was based on, so reusing one after a write is refused. Expected bytes are asked
// of the simulator directly, so a mistake shared by the program's encoder and decoder would still
// show.
class RadioConfigStdioTest : public testing_support::StdioProgramTest {
 protected:
  // Void because an ASSERT macro returns from the function it stands in. A failed connection
  // therefore ends this helper, not the calling test.
  static void connect(RadioSim& sim, CpsProgram& program) {
    ASSERT_TRUE(program.call("connectRadio", {{"port", sim.ptyPath()}})["status"]["canWrite"]);
  }

  // Station, header and calibration previews all go through this one command. It sends back the
  // confirmations taken from the preview, so the preview must come from the same program.
  static Json write(CpsProgram& program, const Json& preview) {
    return program.call("writeRegionTransaction", confirmationsOf(preview));
  }

  // Runs `command`, answering its save dialog with `path` (or cancelling it when empty).
  static Json callWithSaveDialog(CpsProgram& program, const std::string& command, const std::string& path,
                                 Json* dialog = nullptr) {
    // Sent without waiting, because the program asks for the dialog before it replies and this
    // function has to answer in between.
    const int id = program.send(command);
    while (auto line = program.process().readLine(testing_support::kReplyTimeout)) {
      Json message = Json::parse(*line);
      // Other messages that arrive ahead of the dialog request are passed over.
      if (!message.contains("dialog")) continue;
      if (dialog != nullptr) *dialog = message;
      // The answer repeats the request's own dialog value, which tells the program which dialog is
      // being answered.
      Json answer = path.empty() ? Json{{"dialog", message["dialog"]}, {"cancel", true}}
                                 : Json{{"dialog", message["dialog"]}, {"path", path}};
      program.process().writeLine(answer.dump());
      break;
    }
    return program.await(id);
  }

  // Returns a reference into `banks`, so the caller must keep that object in a variable while
  // using the result. Passing the temporary returned by a call would leave the reference dangling.
  static const Json& bank(const Json& banks, const std::string& band) {
    for (const Json& b : banks["banks"]) {
      if (b["band"] == band) return b;
    }
    throw std::runtime_error("no bank " + band);
  }
};

TEST_F(RadioConfigStdioTest, StationBatchAndHeaderAreWrittenAndReadBack) {
  RadioSim sim;
  CpsProgram program(cacheDir);
  connect(sim, program);
  // The first four bytes are the frequency, low byte first, in units of 10 Hz: AB CD EF 01 is
  // 0x01EFCDAB, or 324929710 Hz.
  sim.setBytes(0x12110, "ABCDEF0100FFFFFF");  // FM preset 1 holds a station already

  Json banks = program.call("readRadioBanks", {{"chip", "si4732"}});
  EXPECT_EQ(bank(banks, "fm")["presets"][0]["frequencyHz"], 0x01EFCDAB * 10);
  EXPECT_TRUE(bank(banks, "sw")["vfo"]["empty"]);
  // One batch mixes two bands. Presets are eight bytes apart, and preset 1 of FM is at 0x12110, so
  // preset 32 is at 0x12110 + 31 * 8 = 0x12208. The reply lists the same presets from zero, which
  // is why index 128 is read back below as element 127.
  const Json changes = {{{"band", "fm"}, {"edit", {{"index", 1}, {"frequencyHz", 87500000}}}},
                        {{"band", "sw"}, {"edit", {{"index", 128}, {"frequencyHz", 7100000}, {"demodulation", 2}, {"bfoHz", -16380}}}},
                        {{"band", "fm"}, {"edit", {{"index", 32}, {"frequencyHz", 0}}}}};
  Json preview = program.call("previewRadioStations", {{"chip", "si4732"}, {"sha256", banks["sha256"]}, {"changes", changes}});
  EXPECT_EQ(write(program, preview)["regions"], Json({"broadcast"}));
  // 87500000 / 10 is 0x8583B0, stored as B0 83 85 00.
  EXPECT_EQ(sim.control("get 0x12110 8"), "ok B083850000FFFFFF") << "the reserved byte is never written";
  // 7100000 / 10 is 0x0AD570, giving 70 D5 0A 00. Then come the demodulation 02, the untouched FF,
  // and the BFO offset -16380 as the 16-bit word 0xC004, low byte first.
  EXPECT_EQ(sim.control("get 0x12B08 8"), "ok 70D50A0002FF04C0");
  // A frequency of 0 clears the preset: its frequency bytes become zero and it reads back as
  // empty.
  EXPECT_EQ(sim.control("get 0x12208 4"), "ok 00000000");

  Json reread = program.call("readRadioBanks", {{"chip", "si4732"}});
  EXPECT_NE(reread["sha256"], banks["sha256"]);
  const Json& sw = bank(reread, "sw")["presets"][127];
  EXPECT_EQ(sw["frequencyHz"], 7100000);
  EXPECT_EQ(sw["mode"], "LSB");
  EXPECT_EQ(sw["bfoHz"], -16380);
  EXPECT_EQ(sw["bfoRaw"], 0xC004);
  EXPECT_EQ(sw["bfoInReceiverRange"], true);
  EXPECT_TRUE(bank(reread, "fm")["presets"][31]["empty"]);

  // The station write changed the banks, so the digest from the first read no longer matches and
  // the same changes are refused at the preview.
  Json stale = program.callError("previewRadioStations", {{"sha256", banks["sha256"]}, {"changes", changes}});
  EXPECT_EQ(stale["code"], "stale_preview");

  Json header = program.call("previewRadioHeader", {{"chip", "si4732"}, {"band", "SW"}, {"sha256", reread["sha256"]},
                                                    {"edit", {{"mode", 1}, {"channelIndex", 127}, {"agc", 20}, {"ssbBandwidth", 4}}}});
  write(program, header);
  // Mode 01, channel 127 as 7F, AGC 20 as 14, and SSB bandwidth 04 in the last byte. The four
  // bytes between were not part of the edit and stay erased.
  EXPECT_EQ(sim.control("get 0x12700 8"), "ok 017F14FFFFFFFF04");
  const Json withHeader = program.call("readRadioBanks");
  const Json& swHeader = bank(withHeader, "sw")["header"];
  EXPECT_EQ(swHeader["channelIndex"], 127);
  EXPECT_EQ(swHeader["fmStepHz"], 200000) << "an erased step index counts as the last";

  Json single = program.call("previewRadioStation", {{"chip", "bk1080"}, {"band", "fm"}, {"edit", {{"index", 0}, {"frequencyHz", 108000000}}}});
  write(program, single);
  // Index 0 is the slot eight bytes ahead of preset 1. 108000000 / 10 is 0xA4CB80, stored as 80 CB
  // A4 00.
  EXPECT_EQ(sim.control("get 0x12108 4"), "ok 80CBA400");
}

TEST_F(RadioConfigStdioTest, OneCalibrationValueIsFineTunedAndWritten) {
  RadioSim sim;
  CpsProgram program(cacheDir);
  connect(sim, program);
  // The whole sector is kept as hex text, so the test can show that no other byte moved.
  const std::string before = sim.control("get 0x20000 4096");

  Json read = program.call("readCalibration");
  EXPECT_EQ(read["editable"], true);
  const Json& rssi = read["values"]["tuning"][0];
  EXPECT_EQ(rssi["id"], "rssi-zero");
  // Element 3 belongs to band 3, and its word lies 0x58 = 88 bytes into the sector that starts at
  // 0x20000.
  EXPECT_EQ(rssi["values"][3]["address"], 0x20058);
  EXPECT_EQ(rssi["values"][3]["value"], 159);

  Json preview = program.call("previewCalibration", {{"band", 3}, {"field", "rssi-zero"}, {"value", 200}, {"sha256", read["sha256"]}});
  // The first 18 characters are the fixed words and the space after them; what follows is left
  // unchecked here.
  EXPECT_EQ(preview["regions"][0]["confirmation"].get<std::string>().substr(0, 18), "WRITE CALIBRATION ");
  EXPECT_EQ(write(program, preview)["regions"], Json({"calibration"}));
  const std::string after = sim.control("get 0x20000 4096");
  ASSERT_EQ(after.size(), before.size());
  std::vector<std::size_t> changedBytes;
  // The reply is "ok " followed by two hex digits a byte, hence the start at 3 and the step of 2.
  // A difference at i = 179 gives byte (179 - 3) / 2 = 88.
  for (std::size_t i = 3; i < after.size(); i += 2) {
    if (after.compare(i, 2, before, i, 2) != 0) changedBytes.push_back((i - 3) / 2);
  }
  // 159 and 200 both fit in one byte, so the high byte of the word stays 00.
  EXPECT_THAT(changedBytes, ::testing::ElementsAre(88)) << "only the low byte of band 3's RSSI zero point";
  EXPECT_EQ(sim.control("get 0x20058 2"), "ok C800");

  Json again = program.call("readCalibration");
  EXPECT_EQ(again["values"]["bands"][3]["rssiZero"], 200);
  // Based on the digest read before the write, so it is refused at the preview, with a code of its
  // own.
  Json stale = program.callError("previewCalibration", {{"band", 3}, {"value", 201}, {"sha256", read["sha256"]}});
  EXPECT_EQ(stale["code"], "stale_calibration");

  // This value belongs to no band, hence -1. The digest is current, so the preview succeeds; the
  // refusal comes at the write, because a byte of the radio changed in between.
  Json vox = program.call("previewCalibration", {{"band", -1}, {"field", "vox-open-0"}, {"value", 2047}, {"sha256", again["sha256"]}});
  sim.setBytes(0x20129, "F8");  // the radio's own high bits of that word change meanwhile
  EXPECT_EQ(program.callError("writeRegionTransaction", confirmationsOf(vox))["code"], "stale_preview");
}

TEST_F(RadioConfigStdioTest, SavedSectorFileEqualsTheRadiosSector) {
  RadioSim sim;
  CpsProgram program(cacheDir);
  connect(sim, program);
  const std::string path = (cacheDir / "sector.bin").string();

  // The simulator's counters are compared before and after, so a read made ahead of the dialog's
  // answer would show up.
  const std::string readsBefore = sim.control("stats");
  Json cancelled = callWithSaveDialog(program, "saveCalibration", "");
  EXPECT_EQ(cancelled["error"]["code"], "canceled") << cancelled.dump();
  EXPECT_EQ(sim.control("stats"), readsBefore) << "a cancelled dialog reads nothing";

  Json dialog;
  Json saved = callWithSaveDialog(program, "saveCalibration", path, &dialog);
  ASSERT_TRUE(saved.contains("result")) << saved.dump();
  EXPECT_EQ(dialog["title"], "保存电台校准文件");
  EXPECT_EQ(dialog["filterName"], "Talvex 校准文件 (*.bin)");
  EXPECT_EQ(dialog["patterns"], "*.bin;*.BIN");
  // The name carries the time of saving, so its shape is checked and not its digits.
  EXPECT_THAT(dialog["defaultName"].get<std::string>(), ::testing::MatchesRegex("Talvex-calibration-[0-9]{8}-[0-9]{6}\\.bin"));
  const Json& result = saved["result"];
  EXPECT_EQ(result["path"], path);
  EXPECT_EQ(result["address"], 131072);
  EXPECT_EQ(result["bytes"], 4096);
  EXPECT_EQ(result["version"], "8.01.49");

  const std::string file = testing_support::readFile(path);
  ASSERT_EQ(file.size(), 4096u);
  // The file holds the raw bytes of the sector, with no header or wrapping, so its hex form must
  // equal the simulator's reply.
  EXPECT_EQ("ok " + testing_support::hexOf(std::vector<std::uint8_t>(file.begin(), file.end())), sim.control("get 0x20000 4096"));
  Json read = program.call("readCalibration");
  // The digest reported for the file is the one a calibration read gives, so the two can be
  // compared directly.
  EXPECT_EQ(result["sha256"], read["sha256"]);
}

}  // namespace
