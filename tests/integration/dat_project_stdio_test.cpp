// The offline DAT project through the program over --stdio: opening, creating,
// editing offline and exporting, and exporting from the radio-sim program.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channel_record.hpp"
#include "confirmations.hpp"
#include "cps/memory/memory_map.hpp"
#include "stdio_client.hpp"

namespace {

using testing_support::channelRecord;
using testing_support::confirmationsOf;
using testing_support::CpsProgram;
using testing_support::hexOf;
using testing_support::RadioSim;
using testing_support::readBytes;
using testing_support::writeBytes;
using ::testing::Contains;
using ::testing::SizeIs;
using Json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// The exact length of a DAT file in these tests, 0xD7000 bytes. One byte more is refused, and
// exports must have precisely this size.
constexpr std::size_t kDATBytes = 880640;

// A DAT file with filler that follows the address and two channels.
Bytes sampleDAT() {
  Bytes file(kDATBytes);
  // The shift adds one for every 512 bytes: byte 0 is 0 and byte 512 is 1, though 13 * 512 alone
  // would give 0 again. A block copied to a neighbouring place therefore shows up in the
  // comparison.
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i * 13 + (i >> 9));
  // 0xFF marks a channel as unused. Without this the filler would pass for attributes, and the
  // grid would not hold just the two channels set below.
  std::fill_n(file.begin() + cps::kAttributesAddress, 1024, 0xFF);
  for (int slot : {1, 2}) {
    // Slots count from 1 and records from 0: slot 2 gets 145550000 and the name DAT2 at offset 64.
    std::ranges::copy(channelRecord(145500000 + slot * 25000, "DAT" + std::to_string(slot)), file.begin() + (slot - 1) * 64);
    file[cps::kAttributesAddress + slot - 1] = 0x02;
  }
  return file;
}

class DATProjectStdioTest : public testing_support::StdioProgramTest {};

TEST_F(DATProjectStdioTest, OpenEditOfflineAndExportReproducesTheFileOutsideTheEdit) {
  CpsProgram program(cacheDir);
  const Bytes original = sampleDAT();
  writeBytes(file("备份.DAT"), original);

  // The choice has to be set before the call, because it answers the file dialog that openDAT
  // opens.
  program.chooseFile(file("备份.DAT"));
  Json opened = program.call("openDAT", {{"confirmation", "Talvex 手台"}});
  EXPECT_EQ(program.dialogs().back()["title"], "选择 Talvex 官方 CPS 0.56 DAT");
  EXPECT_EQ(opened["name"], "备份.DAT");
  EXPECT_EQ(opened["bytes"], kDATBytes);
  EXPECT_THAT(opened["warnings"], SizeIs(2));
  const Json& status = opened["status"];
  EXPECT_EQ(status["transport"], "offline");
  EXPECT_EQ(status["offline"], true);
  EXPECT_EQ(status["canWrite"], true);
  EXPECT_EQ(status["version"], "DAT 0.56");
  EXPECT_EQ(status["port"], "离线 DAT 工程");
  EXPECT_EQ(status["device"], "备份.DAT");
  EXPECT_EQ(status["kind"], "CPS DAT 0.56");
  EXPECT_EQ(status["project"], "备份.DAT");
  // Links the session to the very file that was opened, by hash as well as by name.
  EXPECT_EQ(status["projectSha256"], opened["sha256"]);
  EXPECT_THAT(program.events(), Contains(testing_support::JournalLine("success", "已打开离线 DAT：备份.DAT，17 个配置区")));

  Json grid = program.call("readChannelGrid");
  ASSERT_THAT(grid["channels"], SizeIs(2));
  // The token ties the preview to the grid just read. The change names channel 2 as its own source
  // and sets the name alone, so the frequency must survive.
  Json preview = program.call("previewChannelGrid",
                              {{"token", grid["token"]},
                               {"changes", Json::array({{{"number", 2}, {"source", 2}, {"fields", {{"name", "改名"}}}}})}});
  // The write needs confirmations taken from this preview, so the order is read, preview, write.
  program.call("writeRegionTransaction", confirmationsOf(preview));

  program.chooseFile(file("export.dat"));
  Json exported = program.call("exportDAT");
  EXPECT_EQ(program.dialogs().back()["defaultName"], "备份.DAT") << "no second extension";
  EXPECT_EQ(program.dialogs().back()["title"], "导出 Talvex 手台 DAT");
  EXPECT_EQ(exported["name"], "export.dat");
  EXPECT_EQ(exported["bytes"], kDATBytes);
  EXPECT_EQ(exported["source"], "dat-envelope");
  EXPECT_EQ(exported["offlineSource"], true);
  EXPECT_EQ(exported["regionCount"], 17);
  EXPECT_THAT(exported["warnings"], SizeIs(2));

  // The expected file is built from the original bytes and not from anything the program returned.
  // Channel 2's record at offset 64 is the one difference allowed, so the filler between the
  // regions must survive as well.
  Bytes expected = original;
  auto renamed = channelRecord(145550000, "改名");
  std::ranges::copy(renamed, expected.begin() + 64);
  EXPECT_EQ(readBytes(file("export.dat")), expected);
}

TEST_F(DATProjectStdioTest, RefusedFilesAndConfirmationsKeepTheRadioSession) {
  RadioSim sim;
  CpsProgram program(cacheDir);
  // A live session is opened first, to show at the end that none of the refusals replaced it.
  program.call("connectRadio", {{"port", sim.ptyPath()}});

  program.chooseFile(file("never-asked.dat"));
  // The confirmation is checked before the dialog opens, so the file chosen above is never asked
  // for and the list of dialogs stays empty.
  Json refused = program.callError("openDAT", {{"confirmation", "sswxkp mlg 1.84"}});
  EXPECT_EQ(refused["name"], "ConfirmationRequired");
  EXPECT_EQ(refused["code"], "confirmation_required");
  EXPECT_EQ(refused["message"], "请输入确认文本“Talvex 手台”后再继续");
  EXPECT_TRUE(program.dialogs().empty());

  Bytes longer = sampleDAT();
  // One byte over the limit, 880641, is enough to be refused.
  longer.push_back(0);
  writeBytes(file("long.dat"), longer);
  program.chooseFile(file("long.dat"));
  EXPECT_EQ(program.callError("openDAT", {{"confirmation", "Talvex 手台"}})["message"],
            "文件为 880641 B，超过本功能 880640 B 上限")
      << "the dialog's size limit refuses it first";

  // This file has the right length, so it passes the size limit and is refused for its content.
  // Eight changed bytes at the start are enough for that.
  Bytes firmware = sampleDAT();
  for (auto [at, byte] : std::vector<std::pair<int, int>>{{0, 0x00}, {1, 0x20}, {2, 0x00}, {3, 0x20},
                                                          {4, 0x01}, {5, 0x21}, {6, 0x00}, {7, 0x08}}) {
    firmware[at] = static_cast<std::uint8_t>(byte);
  }
  writeBytes(file("firmware.dat"), firmware);
  program.chooseFile(file("firmware.dat"));
  EXPECT_EQ(program.callError("openDAT", {{"confirmation", "Talvex 手台"}})["message"],
            "检测到 Cortex-M 应用向量；固件镜像不能作为 CPS DAT 配置导入");

  // After three refusals the session is still the serial one and no project is open.
  Json status = program.call("status");
  EXPECT_EQ(status["transport"], "serial");
  EXPECT_EQ(status["project"], "");
}

TEST_F(DATProjectStdioTest, ANewProjectReplacesTheRadioAndExportsFF) {
  RadioSim sim;
  CpsProgram program(cacheDir);
  program.call("connectRadio", {{"port", sim.ptyPath()}});
  // The radio's channels are read first, so the empty grid below also shows that nothing of them
  // is carried into the new project.
  program.call("readChannelGrid");

  Json created = program.call("newDAT");
  EXPECT_EQ(created["name"], "未命名.dat");
  EXPECT_EQ(created["status"]["transport"], "offline");
  // No file stands behind a new project, so there is no hash to give.
  EXPECT_EQ(created["status"]["projectSha256"], "");
  EXPECT_THAT(created["warnings"], SizeIs(1));
  EXPECT_TRUE(program.dialogs().empty());
  EXPECT_THAT(program.call("readChannelGrid")["channels"], SizeIs(0));
  // Device information can come only from a connected radio, and newDAT has replaced that session.
  EXPECT_EQ(program.callError("readDeviceInfo")["code"], "online_radio_required");

  program.chooseFile(file("blank.dat"));
  Json exported = program.call("exportDAT");
  EXPECT_EQ(program.dialogs().back()["defaultName"], "未命名.dat");
  EXPECT_EQ(exported["source"], "blank-project");
  EXPECT_EQ(exported["offlineSource"], false);
  EXPECT_THAT(exported["warnings"], SizeIs(3));
  // A blank project is 0xFF in all its bytes, which is also why its grid above had no channels.
  EXPECT_EQ(readBytes(file("blank.dat")), Bytes(kDATBytes, 0xFF));

  // Disconnecting closes an offline project too, not just a radio.
  program.call("disconnectRadio");
  EXPECT_EQ(program.call("status")["project"], "");
}

TEST_F(DATProjectStdioTest, ExportFromTheRadioTakesItsRegionsOverFF) {
  RadioSim sim;
  CpsProgram program(cacheDir);
  // Marks the start of a region, before connecting. Together with the next two lines it shows
  // which bytes an export takes from the radio.
  sim.setBytes(0x13000, "A1A2A3");
  sim.setBytes(0x13128, "B1");  // just past `general`: filler
  sim.setBytes(0x45000 + 1031, "C1");
  program.call("connectRadio", {{"port", sim.ptyPath()}});

  program.chooseFile(file("radio.dat"));
  Json exported = program.call("exportDAT");
  EXPECT_EQ(program.dialogs().back()["defaultName"], "talvex-cps.dat");
  EXPECT_EQ(exported["source"], "radio");
  EXPECT_EQ(exported["offlineSource"], false);
  const Bytes bytes = readBytes(file("radio.dat"));
  // Stops the test on a wrong length, because fixed offsets into the file are read below.
  ASSERT_EQ(bytes.size(), kDATBytes);
  EXPECT_EQ(hexOf(Bytes(bytes.begin() + 0x13000, bytes.begin() + 0x13003)), "A1A2A3");
  // The radio holds B1 here, yet the file has 0xFF: bytes outside the regions are filled in and
  // not copied.
  EXPECT_EQ(bytes[0x13128], 0xFF);
  EXPECT_EQ(bytes[0x45000 + 1031], 0xC1);
  // These bytes were not set by the test, so the simulator is asked for its own and they are
  // compared as hex text.
  EXPECT_EQ(sim.control("get " + std::to_string(0x17000) + " 4"), "ok " + hexOf(Bytes(bytes.begin() + 0x17000, bytes.begin() + 0x17004)));
  // Counts just the export's own progress events, as the journal may hold events of other kinds
  // and stages. One is expected for each of the 17 regions.
  int progress = 0;
  for (const Json& event : program.events()) {
    if (event["event"] == "progress" && event["payload"]["stage"] == "dat-export") ++progress;
  }
  EXPECT_EQ(progress, 17);
  EXPECT_EQ(program.call("status")["transport"], "serial") << "exporting keeps the session";
}

}  // namespace
