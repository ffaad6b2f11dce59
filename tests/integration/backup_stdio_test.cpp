// Backups and restore through the program over --stdio, against the radio-sim
// program: files are checked here against their own definition, and what a restore
// writes is read from the simulator's write log.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cps/channels/channel_codec.hpp"
#include "cps/core/digest.hpp"
#include "patterned_bytes.hpp"
#include "stdio_client.hpp"

namespace {

using ::testing::StartsWith;
using testing_support::CpsProgram;
using testing_support::hexOf;
using testing_support::RadioSim;
using Json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Saves, stages, restores and compares backups through the program, with a simulated radio whose
// memory starts from an image built here. A saved file is checked against a digest computed
// separately and against the simulator's memory; a restore is checked by the simulator's log of
// writes. Tests follow one path: save a backup, change the radio behind the program's back, choose
// the file to stage it, then restore with the confirmation phrase made from its digest. A
// completed restore uses up the staged backup, while a refused or interrupted one leaves it in
// place.
constexpr std::uint32_t kBackupWindow = 0x1FF000;
// One byte for each channel slot, slot n at offset n - 1: 0x02 marks a used slot, 0xFF an empty
// one.
constexpr std::uint32_t kBackupAttributes = 0x11000;
constexpr std::uint32_t kBackupResources = 0x50000;
// 393216 bytes, which is 3072 blocks of 128.
constexpr std::uint32_t kBackupResourceBytes = 0x60000;

// Name and frequency both follow from the number, so a record found in the wrong slot is noticed:
// slot 2 is "CH2" at 145.5 MHz + 2 × 25 kHz = 145.55 MHz. The result is dereferenced unchecked, so
// the number must give a channel the codec accepts.
Bytes backupChannelRecord(int number) {
  cps::ChannelEdit edit = cps::NewChannelTemplate();
  edit.Name = "CH" + std::to_string(number);
  edit.FrequencyHz = 145'500'000 + static_cast<std::uint64_t>(number) * 25'000;
  return *cps::applyChannelFields(Bytes(cps::kChannelRecordBytes, 0), nullptr, edit);
}

// Slots count from 1 and take 64 bytes each: slot 7 starts at 6 × 64 = 0x180.
std::uint32_t backupRecordAddress(int number) { return static_cast<std::uint32_t>(number - 1) * 64; }

// Configuration regions, channels 1..12 and the resource window filled in; the
// credential area blank.
Bytes backupRadioImage() {
  // 0xFF everywhere first, so slots without an attribute set below are empty.
  Bytes image(kBackupWindow, 0xFF);
  struct Area {
    std::uint32_t address;
    std::size_t size;
  };
  // The first thirteen areas are the configuration regions, 28008 bytes together. The last, at
  // 0x20000, belongs to none of them and is held only by a full capture. Changing a size here
  // changes the totals the tests expect.
  const Area areas[] = {{0x10000, 896},  {0x12000, 2832}, {0x13000, 296},  {0x14000, 112}, {0x15000, 16},
                        {0x16000, 4096}, {0x19000, 168},  {0x1A000, 384},  {0x1A800, 384}, {0x1B000, 8},
                        {0x1C000, 2176}, {0x1E000, 256},  {0x2E000, 16384}, {0x20000, 4096}};
  // A seed for each area, so that its bytes can be told from those of another area.
  unsigned seed = 1;
  for (const Area& area : areas) std::ranges::copy(testing_support::patternedBytes(area.size, seed++), image.begin() + area.address);
  std::ranges::copy(testing_support::patternedBytes(kBackupResourceBytes, 99), image.begin() + kBackupResources);
  for (int n = 1; n <= 12; ++n) {
    std::ranges::copy(backupChannelRecord(n), image.begin() + backupRecordAddress(n));
    image[kBackupAttributes + n - 1] = 0x02;
  }
  return image;
}

// Text that does not decode becomes an empty part, so it fails the comparison with the expected
// bytes instead of stopping the test.
Bytes decodedPart(const Json& text) { return cps::decodeBase64("test", text.get<std::string>()).value_or(Bytes{}); }

// The backup digest laid out from its definition over the file's own JSON.
std::string referenceDigest(const Json& file) {
  Bytes sequence;
  // Eight bytes, low byte first: 0x13000 becomes 00 30 01 00 00 00 00 00.
  auto number = [&](std::int64_t v) {
    for (int i = 0; i < 8; ++i) sequence.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i)));
  };
  // The length in bytes goes before the text, so neighbouring fields cannot run together and still
  // give the same digest.
  auto text = [&](const std::string& s) {
    number(static_cast<std::int64_t>(s.size()));
    sequence.insert(sequence.end(), s.begin(), s.end());
  };
  auto bytes = [&](const Bytes& b) {
    number(static_cast<std::int64_t>(b.size()));
    sequence.insert(sequence.end(), b.begin(), b.end());
  };
  // Header and window count only in a full backup. In a partitioned one the digest covers the
  // regions and the three parts below, not the creation time or port.
  if (file["format"] == "talvex-cps-full-backup-1") {
    for (const char* key : {"format", "createdAt", "version", "port"}) text(file[key]);
    // A missing identity counts as an empty text, that is, as a length of zero.
    text(file.value("identity", ""));
    for (const Json& range : file["window"]) {
      number(range["address"]);
      bytes(decodedPart(range["data"]));
    }
  }
  for (const Json& region : file["regions"]) {
    text(region["id"]);
    number(region["address"]);
    number(region["size"]);
    bytes(decodedPart(region["data"]));
  }
  // The order is fixed, and a part left out of the file still adds its zero length.
  for (const char* key : {"attributes", "records", "resources"}) bytes(file.contains(key) ? decodedPart(file[key]) : Bytes{});
  return cps::digestBytes(sequence);
}

Bytes backupSimBytes(RadioSim& sim, std::uint32_t address, std::size_t size) { return sim.bytes(address, size); }

// Each test gets a fresh image file in its own cache folder, and the helpers return whole replies
// where a test has to see either a result or an error.
class BackupStdioTest : public testing_support::StdioProgramTest {
 protected:
  // The stream closes when this returns, so the image is complete on disk before the simulator is
  // started with these arguments.
  std::vector<std::string> simArgs() {
    const fs::path image = cacheDir / "radio.bin";
    std::ofstream out(image, std::ios::binary);
    Bytes bytes = backupRadioImage();
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return {"--image", image.string()};
  }

  // Needs no authentication, as the image holds no programming password. The assertion leaves only
  // this helper: a test goes on after it fails.
  static void connect(CpsProgram& program, RadioSim& sim) {
    ASSERT_TRUE(program.call("connectRadio", {{"port", sim.ptyPath()}})["status"]["canWrite"]);
  }

  // Runs a command that opens a file dialog and answers it with `path`.
  static Json withDialog(CpsProgram& program, const std::string& command, const Json& args, const fs::path& path) {
    // The reply also carries the dialog's own request under "dialogRequest". An empty path answers
    // as a cancelled dialog.
    return program.callWithDialog(command, args, path);
  }

  static Json readJson(const fs::path& path) { return Json::parse(testing_support::readFile(path)); }

  // Saves a backup of the configuration regions only, stages it, and returns its confirmation.
  static std::string stageRegionsBackup(CpsProgram& program, const fs::path& file) {
    // Saving does not stage the file; choosing it does. The check is an EXPECT because an ASSERT
    // cannot be used in a function that returns a value.
    Json saved = withDialog(program, "saveBackup", {{"includeChannels", false}, {"includeResources", false}}, file);
    EXPECT_TRUE(saved.contains("result")) << saved.dump();
    return withDialog(program, "chooseBackup", Json::object(), file)["result"]["restoreConfirmation"];
  }

  // Sent and awaited separately to get the whole reply, since many restores here are meant to
  // fail.
  static Json restoreWith(CpsProgram& program, const std::string& confirmation) {
    return program.await(program.send("restoreBackup", {{"confirmation", confirmation}}));
  }
};

TEST_F(BackupStdioTest, PartitionedCaptureHoldsWhatTheRadioHolds) {
  RadioSim sim(simArgs());
  CpsProgram program(cacheDir);
  connect(program, sim);
  const fs::path file = cacheDir / "backup.json";
  Json reply = withDialog(program, "saveBackup", Json::object(), file);
  ASSERT_TRUE(reply.contains("result")) << reply.dump();
  const Json& summary = reply["result"];
  EXPECT_EQ(reply["dialogRequest"]["kind"], "save");
  EXPECT_EQ(reply["dialogRequest"]["title"], "保存电台备份");
  EXPECT_EQ(reply["dialogRequest"]["patterns"], "*.json;*.JSON");
  EXPECT_THAT(reply["dialogRequest"]["defaultName"].get<std::string>(), StartsWith("talvex-backup-"));

  const std::string text = testing_support::readFile(file);
  const Json saved = Json::parse(text);
  // The program's digest against the one worked out here from the file alone.
  EXPECT_EQ(saved["sha256"], referenceDigest(saved));
  EXPECT_EQ(summary["sha256"], saved["sha256"]);
  EXPECT_EQ(summary["fileBytes"], text.size());
  EXPECT_EQ(summary["filePath"], file.string());
  EXPECT_EQ(summary["validChannels"], 12);
  EXPECT_EQ(summary["hasChannels"], true);
  EXPECT_EQ(summary["resourceBytes"], kBackupResourceBytes);
  // "RESTORE " and the first eight digits of the digest, which ties the phrase to this one file.
  EXPECT_EQ(summary["restoreConfirmation"], "RESTORE " + saved["sha256"].get<std::string>().substr(0, 8));
  EXPECT_FALSE(summary.contains("windowBytes"));
  ASSERT_EQ(summary["regions"].size(), 13u);
  EXPECT_EQ(summary["regions"][6]["expert"], true);

  for (const Json& region : saved["regions"]) {
    EXPECT_EQ(decodedPart(region["data"]), backupSimBytes(sim, region["address"], region["size"])) << region["id"];
  }
  // 999 slots of 64 bytes, empty ones included.
  EXPECT_EQ(decodedPart(saved["records"]), backupSimBytes(sim, 0, 63936));
  EXPECT_EQ(decodedPart(saved["attributes"]), backupSimBytes(sim, kBackupAttributes, 1006));
  EXPECT_EQ(decodedPart(saved["resources"]), backupSimBytes(sim, kBackupResources, kBackupResourceBytes));
  // The port is recorded only in a full backup.
  EXPECT_EQ(saved["port"], "");

  Json last;
  Json journal;
  for (const Json& event : program.events()) {
    // Each progress event replaces the one before, which leaves the final one.
    if (event["event"] == "progress") last = event["payload"];
    if (event["event"] == "journal") journal = event["payload"];
  }
  EXPECT_EQ(journal["level"], "success");
  EXPECT_EQ(journal["message"], "备份已保存：" + file.string() + "（SHA-256 " + saved["sha256"].get<std::string>() + "）");
  EXPECT_EQ(last["stage"], "done");
  // Counted in reads: 223 region blocks of up to 128 bytes, 8 for the attributes, 999 single
  // channel records and 3072 resource blocks.
  EXPECT_EQ(last["total"], 4302);
  EXPECT_EQ(last["bytes"], 28008 + 1006 + 63936 + kBackupResourceBytes);
}

TEST_F(BackupStdioTest, FullCaptureCoversTheHeaderAndCutsItsPartsFromTheWindow) {
  RadioSim sim(simArgs());
  CpsProgram program(cacheDir);
  connect(program, sim);
  const fs::path file = cacheDir / "full.json";
  Json reply = withDialog(program, "saveBackup", {{"fullWindow", true}}, file);
  ASSERT_TRUE(reply.contains("result")) << reply.dump();
  EXPECT_THAT(reply["dialogRequest"]["defaultName"].get<std::string>(), StartsWith("talvex-full-backup-"));
  const Json saved = readJson(file);
  EXPECT_EQ(saved["format"], "talvex-cps-full-backup-1");
  EXPECT_EQ(saved["port"], sim.ptyPath());
  EXPECT_FALSE(saved.contains("identity"));
  EXPECT_EQ(saved["sha256"], referenceDigest(saved));
  // Two ranges, because 0x17000 to 0x18FFF is left out: that is where the startup password and the
  // programming key are stored.
  ASSERT_EQ(saved["window"].size(), 2u);
  const Bytes low = decodedPart(saved["window"][0]["data"]);
  const Bytes high = decodedPart(saved["window"][1]["data"]);
  EXPECT_EQ(low, backupSimBytes(sim, 0, 0x17000));
  EXPECT_EQ(saved["window"][1]["address"], 0x19000);
  EXPECT_EQ(high.size(), 0x1FF000u - 0x19000u);
  for (const Json& region : saved["regions"]) {
    const std::uint32_t address = region["address"];
    // Regions below the gap are cut from the first range, the others from the second, whose
    // offsets count from 0x19000: a region at 0x1B000 starts at offset 0x2000. A region must lie
    // wholly within one range.
    const Bytes& range = address < 0x17000 ? low : high;
    const std::uint32_t start = address < 0x17000 ? 0 : 0x19000;
    EXPECT_EQ(decodedPart(region["data"]), Bytes(range.begin() + (address - start), range.begin() + (address - start) + region["size"].get<std::size_t>()));
  }
  EXPECT_EQ(decodedPart(saved["resources"]), Bytes(high.begin() + (kBackupResources - 0x19000), high.begin() + (kBackupResources - 0x19000) + kBackupResourceBytes));
  // 0x17000 + 0x1E6000, the lengths of the two ranges.
  EXPECT_EQ(reply["result"]["windowBytes"], 0x1FD000);
  EXPECT_EQ(reply["result"]["windowRanges"], Json::parse(R"([{"address":0,"size":94208},{"address":102400,"size":1990656}])"));

  // The same header edited: the digest no longer holds.
  Json edited = saved;
  // Only the creation time changes, and the data stays intact; the file is refused because a full
  // backup's digest covers its header.
  edited["createdAt"] = "2020-01-01T00:00:00Z";
  const fs::path editedFile = cacheDir / "edited.json";
  std::ofstream(editedFile) << edited.dump(2) << "\n";
  Json refused = withDialog(program, "chooseBackup", Json::object(), editedFile);
  ASSERT_TRUE(refused.contains("error")) << refused.dump();
  EXPECT_EQ(refused["error"]["message"], "备份 SHA-256 校验失败，文件可能已损坏或被修改");
}

TEST_F(BackupStdioTest, CaptureWithNothingChosenWritesNoFileAndACancelledDialogReadsNothing) {
  RadioSim sim(simArgs());
  CpsProgram program(cacheDir);
  connect(program, sim);
  // Asking for the statistics must not alter them, or the comparison after the cancelled dialog
  // would mean nothing.
  EXPECT_EQ(sim.control("stats"), sim.control("stats"));
  const std::string before = sim.control("stats");
  // The dialog comes before the first read, so cancelling it leaves the radio's counters as they
  // were.
  Json cancelled = withDialog(program, "saveBackup", Json::object(), "");
  ASSERT_TRUE(cancelled.contains("error"));
  EXPECT_EQ(cancelled["error"]["code"], "canceled");
  EXPECT_EQ(sim.control("stats"), before);

  const fs::path file = cacheDir / "failed.json";
  ASSERT_EQ(sim.control("locked-zeros all"), "ok");
  Json zeros = withDialog(program, "saveBackup", {{"fullWindow", true}}, file);
  ASSERT_TRUE(zeros.contains("error"));
  EXPECT_EQ(zeros["error"]["code"], "ambiguous_read_access");
  // The path had already been chosen when the capture failed, yet nothing was created there.
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(BackupStdioTest, RestoreAfterDriftPutsTheBackupBackAndWritesOnlyTheDifferences) {
  RadioSim sim(simArgs());
  CpsProgram program(cacheDir);
  connect(program, sim);
  const fs::path file = cacheDir / "backup.json";
  ASSERT_TRUE(withDialog(program, "saveBackup", Json::object(), file).contains("result"));

  sim.setBytes(0x13005, "00");                      // general
  // Offset 16000 is 125 × 128, so this is the first byte of the block at 0x31E80.
  sim.setBytes(0x2E000 + 16000, "00");              // messages
  // "XY" over the first two letters of the name: "CH2" becomes "XY2".
  sim.setBytes(backupRecordAddress(2) + 24, "5859");      // slot 2 renamed
  // Only the attribute changes; the record itself stays as it was, so the restore has just this
  // byte to put back.
  sim.setBytes(kBackupAttributes + 2, "FF");              // slot 3 deleted on the radio
  sim.setBytes(backupRecordAddress(20), hexOf(backupChannelRecord(20)));
  sim.setBytes(kBackupAttributes + 19, "02");             // slot 20 used on the radio only
  sim.setBytes(backupRecordAddress(950), hexOf(backupChannelRecord(950)));
  sim.setBytes(kBackupAttributes + 949, "02");            // slot 950: kept
  // Byte 5000 lies in block 39, which starts at 39 × 128 = 0x1380.
  sim.setBytes(kBackupResources + 5000, "00");            // resources
  // Changes made through the control channel are not logged as writes, so the log below holds only
  // what the program wrote.
  ASSERT_EQ(sim.control("written"), "ok");

  Json chosen = withDialog(program, "chooseBackup", Json::object(), file);
  ASSERT_TRUE(chosen.contains("result")) << chosen.dump();
  EXPECT_EQ(chosen["dialogRequest"]["title"], "选择 Talvex CPS 备份");
  const std::string confirmation = chosen["result"]["restoreConfirmation"];

  // The phrase must match exactly. The attempt with a trailing space leaves the backup staged, so
  // the right phrase works next.
  Json wrong = restoreWith(program, confirmation + " ");
  EXPECT_EQ(wrong["error"]["code"], "confirmation_required");
  EXPECT_EQ(wrong["error"]["name"], "ConfirmationRequired");

  Json restored = restoreWith(program, confirmation);
  ASSERT_TRUE(restored.contains("result")) << restored.dump();
  // The region and resource counts cover everything gone through, not what was sent: all 223
  // blocks are counted though only two differed. Slots 2 and 3 are the channels written, slot 20
  // the one deleted and slot 950 the one skipped.
  EXPECT_EQ(restored["result"]["result"], Json::parse(R"({"regionsWritten":13,"regionBlocksWritten":223,
      "channelsWritten":2,"channelsDeleted":1,"highSlotsSkipped":1,"resourceBytes":393216,"resourceBlocks":3072})"));
  // In turn: the general block, the messages block, the record of slot 2, the attribute of slot 3,
  // the attribute of slot 20 and the resource block. Slots 3 and 20 need one byte each because
  // their records are not rewritten.
  EXPECT_EQ(sim.control("written"), "ok 0x013000:128 0x031E80:128 0x000040:64 0x011002:1 0x011013:1 0x051380:128");
  const Json saved = readJson(file);
  for (const Json& region : saved["regions"]) {
    EXPECT_EQ(decodedPart(region["data"]), backupSimBytes(sim, region["address"], region["size"])) << region["id"];
  }
  EXPECT_EQ(decodedPart(saved["resources"]), backupSimBytes(sim, kBackupResources, kBackupResourceBytes));
  EXPECT_EQ(backupSimBytes(sim, kBackupAttributes, 20), Bytes({2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  // Slot 950 is still in use although the backup has it empty.
  EXPECT_EQ(backupSimBytes(sim, kBackupAttributes + 949, 1), Bytes{2});

  // The staged backup is used up; chosen again it finds nothing left to write.
  EXPECT_EQ(restoreWith(program, confirmation)["error"]["code"], "backup_required");
  ASSERT_TRUE(withDialog(program, "chooseBackup", Json::object(), file).contains("result"));
  // Clears the write log, so that the empty log at the end speaks for the second restore alone.
  ASSERT_EQ(sim.control("forget"), "ok");
  Json again = restoreWith(program, confirmation);
  ASSERT_TRUE(again.contains("result")) << again.dump();
  EXPECT_EQ(again["result"]["result"]["channelsWritten"], 0);
  EXPECT_EQ(again["result"]["result"]["channelsDeleted"], 0);
  // Still 13 with nothing written, as regions already equal are counted too.
  EXPECT_EQ(again["result"]["result"]["regionsWritten"], 13);
  EXPECT_EQ(sim.control("written"), "ok");
}

TEST_F(BackupStdioTest, AnInterruptedRestoreIsRepeatedWithTheSameConfirmation) {
  RadioSim sim(simArgs());
  CpsProgram program(cacheDir);
  connect(program, sim);
  const fs::path file = cacheDir / "backup.json";
  // Without the resources, which is why the repeated restore reports zero resource bytes.
  ASSERT_TRUE(withDialog(program, "saveBackup", {{"includeResources", false}}, file).contains("result"));
  sim.setBytes(0x13005, "00");
  // One byte in each of two records, so one slot can succeed before the other fails.
  sim.setBytes(backupRecordAddress(2), "00");
  sim.setBytes(backupRecordAddress(7), "00");
  ASSERT_EQ(sim.control("written"), "ok");
  Json chosen = withDialog(program, "chooseBackup", Json::object(), file);
  const std::string confirmation = chosen["result"]["restoreConfirmation"];

  // A write to slot 7 is now logged but does not take effect, so the fault shows only when the
  // slot is read back.
  ASSERT_EQ(sim.control("stuck " + std::to_string(backupRecordAddress(7))), "ok");
  Json failed = restoreWith(program, confirmation);
  ASSERT_TRUE(failed.contains("error")) << failed.dump();
  EXPECT_EQ(failed["error"]["code"], "partial_write");
  EXPECT_EQ(failed["error"]["message"], "备份恢复中断：CH007 恢复后读回不一致。电台配置可能只恢复了一部分；备份 " +
                                            file.string() + " 仍已选中，可再次恢复。设备可能已被修改，请重新连接核对");
  // The general block and slot 2 were already restored when slot 7 stopped the run.
  EXPECT_EQ(sim.control("written"), "ok 0x013000:128 0x000040:64 0x000180:64");

  // Takes the fault away; the backup is not chosen again, since the interrupted restore kept it
  // staged.
  ASSERT_EQ(sim.control("clear"), "ok");
  ASSERT_EQ(sim.control("forget"), "ok");
  Json repeated = restoreWith(program, confirmation);
  ASSERT_TRUE(repeated.contains("result")) << repeated.dump();
  // Only slot 7 is left: what the first attempt put back now equals the backup and is skipped.
  EXPECT_EQ(repeated["result"]["result"]["channelsWritten"], 1);
  EXPECT_EQ(repeated["result"]["result"]["resourceBytes"], 0);
  EXPECT_EQ(sim.control("written"), "ok 0x000180:64");
  EXPECT_EQ(backupSimBytes(sim, backupRecordAddress(7), 64), backupChannelRecord(7));
}

// At the radio's own line speed, so that the restore is still writing when the cancels come.
TEST_F(BackupStdioTest, ARunningRestoreIsNeitherCancelledFromElsewhereNorByItsOwnCall) {
  std::vector<std::string> args = simArgs();
  args.push_back("--wire-time");
  RadioSim sim(args);
  CpsProgram program(cacheDir);
  connect(program, sim);
  const std::string confirmation = stageRegionsBackup(program, cacheDir / "backup.json");
  // Taken before the change below, as the content the restore must bring back.
  const Bytes general = backupSimBytes(sim, 0x13000, 296);
  sim.setBytes(0x13005, "00");

  const int restore = program.send("restoreBackup", {{"confirmation", confirmation}});
  // The cancels must come after this event, when the restore has passed the point of no return;
  // sent earlier, they could meet an operation that can still be cancelled.
  program.awaitEvent("uncancellable", "operation", "恢复电台备份");
  // The refusal is an ordinary reply that gives the reason, not an error.
  EXPECT_EQ(program.call("cancelOperation"),
            (Json{{"cancelled", false}, {"operation", "恢复电台备份"}, {"reason", "恢复开始后不能取消，请等待完成"}}));
  const Json status = program.call("status");
  EXPECT_TRUE(status["busy"]);
  EXPECT_FALSE(status["cancellable"]);
  EXPECT_EQ(status["cancelNote"], "恢复开始后不能取消，请等待完成");
  // The second way to cancel, aimed at the restore call itself by its id; the call must still end
  // with a result.
  program.cancel(restore);

  Json restored = program.await(restore);
  ASSERT_TRUE(restored.contains("result")) << restored.dump();
  EXPECT_EQ(restored["result"]["result"]["regionsWritten"], 13);
  EXPECT_EQ(backupSimBytes(sim, 0x13000, 296), general);
  // The note goes away with the operation it belongs to.
  EXPECT_FALSE(program.call("status").contains("cancelNote"));
}

TEST_F(BackupStdioTest, ProtectedRegionsThatDifferNeedTheHiddenUnlockFirst) {
  RadioSim sim(simArgs());
  CpsProgram program(cacheDir);
  connect(program, sim);
  const fs::path file = cacheDir / "backup.json";
  const std::string confirmation = stageRegionsBackup(program, file);

  sim.setBytes(0x13005, "00");
  ASSERT_EQ(sim.control("written"), "ok");
  EXPECT_TRUE(restoreWith(program, confirmation).contains("result"));  // protected regions equal: no unlock needed
  EXPECT_EQ(sim.control("written"), "ok 0x013000:128");

  // Staged again because the successful restore above used the backup up.
  ASSERT_TRUE(withDialog(program, "chooseBackup", Json::object(), file).contains("result"));
  sim.setBytes(0x13005, "00");
  // One protected region that differs is enough to require the unlock.
  sim.setBytes(0x1B000, "00");  // power_option
  ASSERT_EQ(sim.control("forget"), "ok");
  Json locked = restoreWith(program, confirmation);
  EXPECT_EQ(locked["error"]["code"], "hidden_unlock_required");
  // The refusal comes before the first write, so even the general region, which needs no unlock,
  // is untouched.
  EXPECT_EQ(sim.control("written"), "ok");

  ASSERT_TRUE(program.call("unlockHidden", {{"password", "7062"}})["status"]["hiddenUnlocked"]);
  // The same confirmation still works, as the refused attempt did not use up the staged backup.
  Json restored = restoreWith(program, confirmation);
  ASSERT_TRUE(restored.contains("result")) << restored.dump();
  // The region is shorter than a block, so the write is its 8 bytes and not 128.
  EXPECT_EQ(sim.control("written"), "ok 0x013000:128 0x01B000:8");
}

TEST_F(BackupStdioTest, ABadFileIsRefusedAndLeavesTheStagedBackup) {
  RadioSim sim(simArgs());
  CpsProgram program(cacheDir);
  connect(program, sim);
  const fs::path file = cacheDir / "backup.json";
  const std::string confirmation = stageRegionsBackup(program, file);

  const fs::path damaged = cacheDir / "damaged.json";
  std::string text = testing_support::readFile(file);
  // Half the text is no longer valid JSON. Only the start of the message is compared, as the rest
  // is the parser's own wording.
  text.resize(text.size() / 2);
  std::ofstream(damaged) << text;
  Json refused = withDialog(program, "chooseBackup", Json::object(), damaged);
  EXPECT_THAT(refused["error"]["message"].get<std::string>(), StartsWith("解析备份 JSON："));

  const fs::path huge = cacheDir / "huge.json";
  fs::copy_file(file, huge);
  // One byte over the limit of 16 MiB (16777216). The file grows by padding after the valid JSON,
  // and the refusal names its size, not its content.
  fs::resize_file(huge, 16777217);
  Json tooLarge = withDialog(program, "chooseBackup", Json::object(), huge);
  EXPECT_EQ(tooLarge["error"]["message"], "文件为 16777217 B，超过本功能 16777216 B 上限");

  sim.setBytes(0x13005, "00");
  // The phrase from the first file still restores, so neither refused file replaced the staged
  // backup.
  EXPECT_TRUE(restoreWith(program, confirmation).contains("result"));
  EXPECT_EQ(sim.control("written"), "ok 0x013000:128");
}

TEST_F(BackupStdioTest, TheComparisonShowsWhatARestoreWouldChangeAgainstTheRadioOrAnotherFile) {
  RadioSim sim(simArgs());
  CpsProgram program(cacheDir);
  connect(program, sim);
  const fs::path file = cacheDir / "backup.json";
  ASSERT_TRUE(withDialog(program, "saveBackup", Json::object(), file).contains("result"));
  // There has to be a staged backup to compare with, even when the other side is the radio.
  EXPECT_EQ(program.callError("compareBackup", {{"against", "radio"}})["code"], "backup_required");

  sim.setBytes(0x13005, "00");
  // Two bytes this time, both in one block, so that changed bytes and changed blocks give
  // different counts.
  sim.setBytes(0x2E000 + 16000, "0000");
  sim.setBytes(backupRecordAddress(2) + 24, "5859");
  sim.setBytes(kBackupAttributes + 2, "FF");
  sim.setBytes(backupRecordAddress(20), hexOf(backupChannelRecord(20)));
  sim.setBytes(kBackupAttributes + 19, "02");
  sim.setBytes(backupRecordAddress(950), hexOf(backupChannelRecord(950)));
  sim.setBytes(kBackupAttributes + 949, "02");
  sim.setBytes(kBackupResources + 5000, "00");
  const fs::path drifted = cacheDir / "drifted.json";
  // The same drift kept as a file, for the second comparison. Saving it stages nothing, so the
  // original is chosen next.
  ASSERT_TRUE(withDialog(program, "saveBackup", Json::object(), drifted).contains("result"));
  ASSERT_TRUE(withDialog(program, "chooseBackup", Json::object(), file).contains("result"));
  ASSERT_EQ(sim.control("forget"), "ok");

  Json againstRadio = program.call("compareBackup", {{"against", "radio"}});
  // Comparing only reads the radio.
  EXPECT_EQ(sim.control("written"), "ok");
  EXPECT_EQ(againstRadio["source"]["kind"], "radio");
  EXPECT_EQ(againstRadio["source"]["port"], sim.ptyPath());
  EXPECT_EQ(againstRadio["target"]["filePath"], file.string());
  EXPECT_EQ(againstRadio["changedRegions"], 2);
  // One byte in the general region and two in the messages, in two blocks. The changed resource
  // byte is counted apart, under "resources".
  EXPECT_EQ(againstRadio["changedBytes"], 3);
  EXPECT_EQ(againstRadio["changedBlocks"], 2);
  EXPECT_EQ(againstRadio["regions"][2]["id"], "general");
  EXPECT_EQ(againstRadio["regions"][2]["changedBytes"], 1);
  EXPECT_EQ(againstRadio["resources"], Json::parse(R"({"compared":true,"changedBytes":1,"changedBlocks":1})"));
  const Json& channels = againstRadio["channels"];
  EXPECT_EQ(channels["compared"], true);
  EXPECT_EQ(channels["changed"], 1);
  EXPECT_EQ(channels["added"], 1);
  EXPECT_EQ(channels["deleted"], 1);
  EXPECT_EQ(channels["kept"], 1);
  // Only slots that differ are listed, in order of number: 2, 3, 20 and 950.
  ASSERT_EQ(channels["slots"].size(), 4u);
  // "before" is what the radio holds and "after" what the restore would leave, so the backup's
  // name stands in "after".
  EXPECT_EQ(channels["slots"][0], Json::parse(R"({"number":2,"change":"changed",
      "before":{"decoded":true,"name":"XY2","rxMHz":"145.55000","txMHz":"145.55000"},
      "after":{"decoded":true,"name":"CH2","rxMHz":"145.55000","txMHz":"145.55000"}})"));
  EXPECT_EQ(channels["slots"][1]["number"], 3);
  // The radio has slot 3 empty and the backup has it in use, so a restore would add it.
  EXPECT_EQ(channels["slots"][1]["change"], "added");
  EXPECT_EQ(channels["slots"][2]["change"], "deleted");
  EXPECT_EQ(channels["slots"][2]["before"]["name"], "CH20");
  // Nothing would remain in slot 20, which only the radio uses.
  EXPECT_EQ(channels["slots"][2]["after"], nullptr);
  EXPECT_EQ(channels["slots"][3]["number"], 950);
  EXPECT_EQ(channels["slots"][3]["change"], "kept");

  Json againstFile = withDialog(program, "compareBackup", {{"against", "file"}}, drifted);
  ASSERT_TRUE(againstFile.contains("result")) << againstFile.dump();
  EXPECT_EQ(againstFile["result"]["source"]["kind"], "file");
  EXPECT_EQ(againstFile["result"]["source"]["filePath"], drifted.string());
  // The drifted file holds what the radio held when it was compared, so both sources must give
  // equal differences; only the description of the source may vary.
  for (const char* key : {"regions", "changedRegions", "changedBytes", "channels", "resources"}) {
    EXPECT_EQ(againstFile["result"][key], againstRadio[key]) << key;
  }
}

}  // namespace
