// The verbs as a script runs them, each a process of its own, against the radio-sim
// program: what they leave on the radio and in files, and their exit statuses.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "cli_process.hpp"
#include "private_bus.hpp"
#include "stdio_client.hpp"

namespace {

using ::testing::HasSubstr;
using testing_support::CliProcess;
using testing_support::CliResult;
using testing_support::RadioSim;
using testing_support::runCli;
using Json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Areas of the demonstration radio that a restore rewrites: the first channel records,
// the broadcast presets and the start of the resource window.
struct SimArea {
  // Offset in the simulated radio's memory, used as it stands by sim.bytes and sim.setBytes.
  std::uint32_t address;
  // Number of bytes compared from that offset. It has to be at least 24, because scribble changes
  // bytes 16 to 23 and a shorter area would not show the change.
  std::size_t size;
};
// areasOf and scribble both walk this table, so whatever is scribbled is also compared. The first
// area is eight 64-byte channel records.
constexpr SimArea kRestoredAreas[] = {{0x0, 512}, {0x12000, 2832}, {0x50000, 1024}};

// Fixture for verbs run against a simulated radio. Tests that only need the outcome call cli;
// those that send a signal midway hold a CliProcess themselves, since cli comes back only after
// the verb has ended.
class CliRadioTest : public testing_support::StdioProgramTest {
 protected:
  // Both ways of starting a verb pass the fixture's cacheDir, which the Ctrl+C test later searches
  // for leftovers.
  CliResult cli(const std::vector<std::string>& args) { return runCli(args, cacheDir); }

  // The region's bytes as the verb saves them, with the first byte flipped, in a file;
  // the region's address.
  std::uint32_t changedRegionFile(RadioSim& sim, const std::string& id, const fs::path& to) {
    // With -o the bytes go to the file, while --json puts a document on standard output, from
    // which the address is taken below.
    CliResult read = cli({"region", "read", "--port", sim.ptyPath(), id, "-o", to.string(), "--json"});
    EXPECT_EQ(read.status, 0) << read.err;
    Bytes bytes = testing_support::readBytes(to);
    EXPECT_FALSE(bytes.empty());
    // Flipping all eight bits changes the byte whatever it held, for example 0x00 to 0xFF, so the
    // file differs from the radio in exactly one byte. The emptiness test is repeated here because
    // EXPECT does not stop, and ASSERT cannot be used in a function that returns a value.
    if (!bytes.empty()) bytes[0] ^= 0xFF;
    testing_support::writeBytes(to, bytes);
    return Json::parse(read.out)["region"]["address"];
  }

  // The contents come in table order, so two snapshots can be compared with a plain ==.
  static std::vector<Bytes> areasOf(RadioSim& sim) {
    std::vector<Bytes> contents;
    for (const SimArea& area : kRestoredAreas) contents.push_back(sim.bytes(area.address, area.size));
    return contents;
  }

  // Every area changed where a restore must put it back.
  static void scribble(RadioSim& sim) {
    // Eight bytes change in each area, for example 0x12010 to 0x12017 in the second. The counts in
    // the restore's preview depend on this length and on the offset of 16.
    for (const SimArea& area : kRestoredAreas) sim.setBytes(area.address + 16, "A5A5A5A5C3C3C3C3");
  }
};

TEST_F(CliRadioTest, ARestoreOfABackupPutsBackWhatChangedSince) {
  RadioSim sim({"--demo"});
  const std::vector<Bytes> before = areasOf(sim);
  CliResult saved = cli({"backup", "--port", sim.ptyPath(), "-o", file("radio.json").string()});
  ASSERT_EQ(saved.status, 0) << saved.err;
  EXPECT_THAT(saved.out, HasSubstr("备份已保存：" + file("radio.json").string()));
  ASSERT_TRUE(fs::exists(file("radio.json")));

  scribble(sim);
  // Without this check the last comparison would also pass for a restore that did nothing.
  ASSERT_NE(areasOf(sim), before);
  CliResult restored = cli({"restore", "--port", sim.ptyPath(), file("radio.json").string(), "--yes"});
  ASSERT_EQ(restored.status, 0) << restored.err;
  // The three counts follow from scribble: the second area lies in the one differing configuration
  // region, bytes 16 to 23 of the first fall inside channel record 1, and the third differs by
  // eight bytes in one block.
  EXPECT_THAT(restored.err, HasSubstr("配置区域：1 / 13 个不同")) << "the preview names what the restore changes";
  EXPECT_THAT(restored.err, HasSubstr("信道：改写 1 条"));
  EXPECT_THAT(restored.err, HasSubstr("资源窗口：8 B、1 块不同"));
  EXPECT_EQ(areasOf(sim), before);
}

TEST_F(CliRadioTest, ChannelsExportedAsCsvAndImportedAgainComeBackAsTheyWere) {
  RadioSim sim({"--demo"});
  // Eight records of 64 bytes, 512 bytes in all, kept to prove that the radio really changed
  // before the import.
  const Bytes records = sim.bytes(0, 64 * 8);
  const std::string first = file("channels.csv").string();
  // Both exports use the same layout, otherwise the two files could not be compared as text.
  CliResult exported = cli({"channels", "export", "--port", sim.ptyPath(), "--layout", "common", first});
  ASSERT_EQ(exported.status, 0) << exported.err;

  sim.setBytes(0, std::string(128, 'F'));  // channels 1 and 2 emptied
  ASSERT_NE(sim.bytes(0, 64 * 8), records);
  CliResult imported = cli({"channels", "import", "--port", sim.ptyPath(), first, "--yes"});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_THAT(imported.out, HasSubstr("已写入并校验"));

  const std::string second = file("again.csv").string();
  ASSERT_EQ(cli({"channels", "export", "--port", sim.ptyPath(), "--layout", "common", second}).status, 0);
  // The comparison is made on the exported text, so it covers what the CSV carries rather than the
  // raw record bytes.
  EXPECT_EQ(testing_support::readFile(second), testing_support::readFile(first));
}

TEST_F(CliRadioTest, ABackupStoppedByCtrlCLeavesNoFileAndExits130) {
  // The signal has to arrive while the backup is still reading, so the simulator runs with
  // --wire-time here.
  RadioSim sim({"--demo", "--wire-time"});
  const fs::path target = file("stopped.json");
  CliProcess backup({"backup", "--port", sim.ptyPath(), "-o", target.string()}, cacheDir);
  // Waiting for the first progress text makes sure the signal meets a backup under way and not a
  // program still starting.
  ASSERT_TRUE(backup.awaitError("regions ")) << "the backup has begun";
  backup.signal(SIGINT);
  CliResult stopped = backup.finish();
  // 130 is the shell convention for a process ended by SIGINT: 128 plus signal number 2.
  EXPECT_EQ(stopped.status, 130) << stopped.err;
  EXPECT_THAT(stopped.err, HasSubstr("已取消（Ctrl+C）：regions 已完成 "));
  EXPECT_FALSE(fs::exists(target));
  // A partial file under another name would show up here as a plain entry; directories may stay.
  for (const auto& entry : fs::directory_iterator(cacheDir)) {
    EXPECT_TRUE(entry.is_directory()) << "left behind: " << entry.path();
  }
}

TEST_F(CliRadioTest, CtrlCDuringARestoreLetsItRunToItsEnd) {
  RadioSim sim({"--demo"});
  const Bytes before = sim.bytes(0x12000, 2832);
  const std::string saved = file("regions.json").string();
  // Channels and resources are left out, so the restore deals with configuration regions alone.
  ASSERT_EQ(cli({"backup", "--port", sim.ptyPath(), "-o", saved, "--no-channels", "--no-resources"}).status, 0);
  // Gives the restore something to write, four bytes in the area captured above.
  sim.setBytes(0x12000, "A5A5A5A5");
  // Switched on after the backup, so that just the restore is slowed and leaves time for the
  // signal.
  ASSERT_EQ(sim.control("wire-time on"), "ok");
  CliProcess restore({"restore", "--port", sim.ptyPath(), saved, "--yes"}, cacheDir);
  // The signal must come after the restore has announced its start; at the confirmation question
  // Ctrl+C still cancels.
  ASSERT_TRUE(restore.awaitError("restore 开始恢复配置"));
  restore.signal(SIGINT);
  CliResult finished = restore.finish();
  // Status 0 and not 130: once writing has begun the signal does not cut it short, and the area
  // must be whole again.
  EXPECT_EQ(finished.status, 0) << finished.err;
  EXPECT_THAT(finished.out, HasSubstr("备份恢复完成"));
  EXPECT_EQ(sim.bytes(0x12000, 2832), before);
}

TEST_F(CliRadioTest, AWriteTheRadioDoesNotKeepExits3AndSaysTheRadioMayHaveChanged) {
  RadioSim sim({"--demo"});
  // The returned address is that of the region's first byte, the very byte the file changes.
  const std::uint32_t address = changedRegionFile(sim, "messages", file("changed.bin"));
  // The one byte that the write must change is the one that is stuck, so the change cannot take.
  ASSERT_EQ(sim.control("stuck " + std::to_string(address)), "ok");
  CliResult written = cli({"region", "write", "--port", sim.ptyPath(), "messages", file("changed.bin").string(), "--yes"});
  // Status 3 is kept apart from 1 and 2, which the refusal table below pairs with an unchanged
  // radio.
  EXPECT_EQ(written.status, 3) << written.err;
  EXPECT_THAT(written.err, HasSubstr("设备可能已被修改"));
}

TEST_F(CliRadioTest, AnExportedDatProjectServesTheVerbsOffline) {
  RadioSim sim({"--demo"});
  const std::string project = file("radio.dat").string();
  ASSERT_EQ(cli({"dat", "export", "--port", sim.ptyPath(), project}).status, 0);
  CliResult opened = cli({"dat", "open", project, "--json"});
  ASSERT_EQ(opened.status, 0) << opened.err;
  EXPECT_EQ(Json::parse(opened.out)["status"]["offline"], true);

  const std::string fromRadio = file("radio.csv").string();
  const std::string fromProject = file("project.csv").string();
  // The same channels are exported from the radio and from the project, and the two texts must
  // match byte for byte.
  ASSERT_EQ(cli({"channels", "export", "--port", sim.ptyPath(), "--layout", "common", fromRadio}).status, 0);
  CliResult offline = cli({"channels", "export", "--dat", project, "--layout", "common", fromProject});
  ASSERT_EQ(offline.status, 0) << offline.err;
  EXPECT_EQ(testing_support::readFile(fromProject), testing_support::readFile(fromRadio));

  // A write to the project is kept in its file, and the radio is left alone.
  const Bytes onRadio = sim.bytes(0x2E000, 16384);
  const fs::path changed = file("messages.bin");
  // The region is read from the radio here and written to the project below. The returned address
  // is not needed.
  changedRegionFile(sim, "messages", changed);
  CliResult written = cli({"region", "write", "--dat", project, "messages", changed.string(), "--yes"});
  ASSERT_EQ(written.status, 0) << written.err;
  // Reading back is a new process, so the bytes must come from the project file and not from the
  // writer's memory.
  const fs::path back = file("back.bin");
  ASSERT_EQ(cli({"region", "read", "--dat", project, "messages", "-o", back.string()}).status, 0);
  EXPECT_EQ(testing_support::readBytes(back), testing_support::readBytes(changed));
  EXPECT_EQ(sim.bytes(0x2E000, 16384), onRadio);
}

TEST_F(CliRadioTest, AStartupPictureWrittenFromABmpIsTheOneReadBack) {
  RadioSim sim({"--demo"});
  // The fixture already has the picture's size and depth, so the preview names 128×64 on both
  // sides.
  const std::string bmp = (fs::path(TEST_FIXTURES_DIR) / "bmp" / "magick-1bit-128x64.bmp").string();
  CliResult written = cli({"picture", "write", "--port", sim.ptyPath(), bmp, "--yes", "--json"});
  ASSERT_EQ(written.status, 0) << written.err;
  EXPECT_THAT(written.err, HasSubstr("将写入开机图 128×64（源图 128×64，1 位）"));
  CliResult read = cli({"picture", "read", "--port", sim.ptyPath(), "-o", file("back.png").string(), "--json"});
  ASSERT_EQ(read.status, 0) << read.err;
  // Equal hashes in the two documents show that the picture read back is the one written, without
  // decoding the PNG.
  EXPECT_EQ(Json::parse(read.out)["containerSha256"], Json::parse(written.out)["containerSha256"]);
  // A PNG file starts with the byte 0x89 followed by the letters PNG, hence the offset of 1.
  EXPECT_EQ(testing_support::readFile(file("back.png")).substr(1, 3), "PNG");
}

TEST_F(CliRadioTest, FirmwareIsFlashedThroughTheBootLoader) {
  RadioSim boot({"--boot-loader"});
  CliResult flashed = cli({"firmware", "flash", "--port", boot.ptyPath(), TEST_FIRMWARE_CONTAINER, "--yes"});
  EXPECT_EQ(flashed.status, 0) << flashed.err;
  EXPECT_THAT(flashed.out, HasSubstr("所有程序块已由 BL 确认"));
  EXPECT_THAT(flashed.err, HasSubstr("将经 BL 写入 " + boot.ptyPath()));
}

TEST_F(CliRadioTest, BleReachesTheRadioOverBluetooth) {
  // The bus is declared before the simulator, so it is up when the simulator starts and is
  // destroyed after it.
  testing_support::PrivateBus bus;
  RadioSim sim(testing_support::bluezRadioArgs({"--demo"}));
  // With these arguments ptyPath holds a ready line instead of a device path, so the verb is given
  // a Bluetooth address and no port.
  ASSERT_EQ(sim.ptyPath(), "bluez ready");
  CliResult info = cli({"info", "--ble", "C0:FF:EE:00:00:01", "--json"});
  ASSERT_EQ(info.status, 0) << info.err;
  const Json document = Json::parse(info.out);
  EXPECT_EQ(document["status"]["transport"], "bluetooth");
  EXPECT_EQ(document["device"]["name"], "TALVEX DEMO");
}

// Failures before anything was written, and refusals of the user's own making.
struct RefusalCase {
  const char* name;
  std::vector<std::string> args;  // "PORT" stands for the simulator's port
  // In this table 1 stands for an operation that failed and 2 for a command line or a missing
  // confirmation that was refused.
  int status;
  const char* message;
};

TEST_F(CliRadioTest, FailuresThatChangedNothingAndRefusalsHaveTheirExitStatus) {
  RadioSim sim({"--demo"});
  const RefusalCase cases[] = {
      {"a port that is not there", {"info", "--port", "/dev/talvex-missing"}, 1, "打开 /dev/talvex-missing："},
      {"no port at all", {"info"}, 2, "请用 --port 给出电台的串口"},
      {"a backup file that is not there", {"restore", "--port", "PORT", "/nonexistent/radio.json", "--yes"}, 1, "读取文件信息"},
      {"a write with no terminal to ask", {"region", "write", "--port", "PORT", "messages", "MESSAGES"}, 2,
       "未写入：没有终端可以确认，请加 --yes 确认写入"},
      {"an unknown verb", {"reboot"}, 2, "reboot"},
      {"two ways to the radio", {"info", "--port", "PORT", "--dat", "x.dat"}, 2, "--port、--ble 与 --dat 只能选一个"},
  };
  // The file must exist before the loop, so that the write without a terminal gets as far as the
  // confirmation and fails there.
  changedRegionFile(sim, "messages", file("messages.bin"));
  const Bytes before = sim.bytes(0, 0x20000);
  // The port is known only once the simulator runs, so the table holds placeholders that are
  // filled in for each case.
  const std::map<std::string, std::string> values{{"PORT", sim.ptyPath()}, {"MESSAGES", file("messages.bin").string()}};
  for (const RefusalCase& c : cases) {
    CliResult result = cli(testing_support::filledIn(c.args, values));
    EXPECT_EQ(result.status, c.status) << c.name << ": " << result.err;
    EXPECT_THAT(result.err, HasSubstr(c.message)) << c.name;
  }
  EXPECT_EQ(sim.bytes(0, 0x20000), before) << "nothing was written";
}

}  // namespace
