// The font/resource area through the program over --stdio against the radio-sim
// program: resource files written after their bound backup, the window exported,
// components repaired from the built-in copy and restored from the repair backup.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "cps/core/digest.hpp"
#include "cps/maintenance/factory_resource.hpp"
#include "patterned_bytes.hpp"
#include "stdio_client.hpp"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing_support::CpsProgram;
using testing_support::hexOf;
using testing_support::RadioSim;
using testing_support::readBytes;
using testing_support::writeBytes;
using Json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Guards the rules for overwriting the resource window: a write needs a backup made for it in the
// same connection, and both the data and the bytes around it are checked in the simulator. Two
// paths are covered. A resource file is chosen, backed up for and written with the backup's digest
// and a confirmation text. A repair is previewed, which yields a token, then backed up and written
// under that token. simArgs builds the simulator's memory image, and the repair tests need the
// built-in copy laid into it, so they skip or end early when factoryCopy returns null.
constexpr std::uint32_t kWindowStart = 0x50000;
constexpr std::uint32_t kWindowBytes = 0x60000;
// Size of the complete image given to the simulator. The resource window is the part from 0x50000
// up to 0xAFFFF.
constexpr std::uint32_t kWholeWindow = 0x1FF000;

// Null when the library offers no built-in resource, which callers must check before
// dereferencing.
const Bytes* factoryCopy() {
  const auto& factory = cps::FactoryResource();
  return factory ? &*factory : nullptr;
}

class ResourceStdioTest : public testing_support::StdioProgramTest {
 protected:
  // The resource window holds the factory copy (or a pattern, in a build without one)
  // with a pattern around it.
  std::vector<std::string> simArgs() {
    Bytes image(kWholeWindow, 0xFF);
    // The pattern goes in first and the factory copy over it. In the other order the pattern would
    // overwrite the copy, and components meant to be intact would count as damaged.
    std::ranges::copy(testing_support::patternedBytes(kWindowBytes, 9), image.begin() + kWindowStart);
    if (const Bytes* factory = factoryCopy()) std::ranges::copy(*factory, image.begin() + cps::kFactoryResourceStart);
    // Kept in the test's own cache directory, since the simulator takes its image by file path.
    const fs::path file = cacheDir / "radio.bin";
    writeBytes(file, image);
    return {"--image", file.string()};
  }

  static void connect(CpsProgram& program, RadioSim& sim) {
    ASSERT_TRUE(program.call("connectRadio", {{"port", sim.ptyPath()}})["status"]["canWrite"]);
  }


  static Json errorOf(CpsProgram& program, const std::string& command, const Json& args = Json::object()) {
    return program.callError(command, args);
  }

  // Chooses `resource` and backs the radio up for it; the write's arguments.
  Json stageWithBackup(CpsProgram& program, const Bytes& resource) {
    const fs::path file = cacheDir / "staged.ZK";
    writeBytes(file, resource);
    // The file must be chosen first, because the backup is bound to the choice current at that
    // moment. These checks are EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    Json chosen = program.callWithDialog("chooseResource", Json::object(), file);
    EXPECT_TRUE(chosen.contains("result")) << chosen.dump();
    // One test expects this file name inside an error message, so a change here must be made there
    // too.
    Json backup = program.callWithDialog("backupBeforeResource", Json::object(), cacheDir / "staged-backup.json");
    EXPECT_TRUE(backup.contains("result")) << backup.dump();
    return {{"backupDigest", backup["result"]["backup"]["sha256"]}, {"confirmation", chosen["result"]["confirmation"]}};
  }
};

TEST_F(ResourceStdioTest, ABackupCoversOnlyTheSessionItWasMadeIn) {
  RadioSim sim(simArgs());
  CpsProgram program(cacheDir);
  connect(program, sim);
  const Bytes resource = testing_support::patternedBytes(4096, 31);
  const Json write = stageWithBackup(program, resource);
  // The bytes under the future write, kept to prove that the refusal left them alone.
  const Bytes before = sim.bytes(kWindowStart, resource.size());

  // The same radio is connected again with the same contents. What differs is the session, and
  // that alone makes the backup invalid.
  ASSERT_TRUE(program.call("disconnectRadio").is_object());
  connect(program, sim);
  EXPECT_EQ(errorOf(program, "writeResource", write)["code"], "backup_required");
  EXPECT_EQ(sim.bytes(kWindowStart, resource.size()), before);
}

// The write goes at the radio's own line speed, so that it is still going when the cancels come.
TEST_F(ResourceStdioTest, AStartedWriteRunsToItsEnd) {
  RadioSim sim(simArgs());
  CpsProgram program(cacheDir);
  connect(program, sim);
  const Bytes resource = testing_support::patternedBytes(4096, 41);
  const Json write = stageWithBackup(program, resource);
  // Turned on after the backup, so that just the write is slowed.
  ASSERT_EQ(sim.control("wire-time on"), "ok");
  const int writing = program.send("writeResource", write);
  // Waits until the program announces that the operation can no longer be cancelled. A cancel sent
  // earlier could reach it before the write had begun.
  program.awaitEvent("uncancellable", "operation", "写入资源文件");
  // The refusal comes as an ordinary result with a reason, not as an error, and it is answered
  // while the write is still running.
  EXPECT_EQ(program.call("cancelOperation"),
            (Json{{"cancelled", false}, {"operation", "写入资源文件"}, {"reason", "资源写入开始后不能取消，请等待完成"}}));
  // The second way to cancel names the request itself; it must not stop the write either.
  program.cancel(writing);

  Json written = program.await(writing);
  ASSERT_TRUE(written.contains("result")) << written.dump();
  EXPECT_EQ(written["result"]["sha256"], cps::digestBytes(resource));
  EXPECT_EQ(sim.bytes(kWindowStart, resource.size()), resource);
}

TEST_F(ResourceStdioTest, AWriteStoppedPartwayNamesTheBackupMadeForIt) {
  RadioSim sim(simArgs());
  CpsProgram program(cacheDir);
  connect(program, sim);
  const Bytes resource = testing_support::patternedBytes(4096, 53);
  const Json write = stageWithBackup(program, resource);
  // The faulty block starts 0x300 = 768 bytes into the window, so six blocks of 128 bytes are
  // written before it.
  ASSERT_EQ(sim.control("stuck " + std::to_string(kWindowStart + 0x300)), "ok");
  Json failed = errorOf(program, "writeResource", write);
  EXPECT_EQ(failed["code"], "partial_write");
  // The message gives the failing address and the path of the backup, so the user knows what to
  // restore from.
  EXPECT_EQ(failed["message"], "资源写入中断：资源 0x050300 写入后读回不一致。字库与资源区可能已部分写入新数据，"
                               "可在“备份与恢复”页用写入前备份 " +
                                   (cacheDir / "staged-backup.json").string() + " 恢复。设备可能已被修改，请重新连接核对");
  EXPECT_EQ(sim.bytes(kWindowStart, 0x300), Bytes(resource.begin(), resource.begin() + 0x300)) << "the blocks before it stay";

  // The backup stays bound: once the radio keeps its blocks again the same write goes through.
  ASSERT_EQ(sim.control("clear"), "ok");
  // The same digest and confirmation are accepted again: a write that failed partway does not use
  // up its backup, while a completed one does.
  EXPECT_EQ(program.call("writeResource", write)["sha256"], cps::digestBytes(resource));
}

TEST_F(ResourceStdioTest, WritesAFileOnlyAfterABackupMadeForItAndVerifiesTheWindow) {
  RadioSim sim(simArgs());
  CpsProgram program(cacheDir);
  connect(program, sim);
  EXPECT_EQ(errorOf(program, "backupBeforeResource")["code"], "resource_required");
  // The arguments are nonsense on purpose: the missing file is reported ahead of any fault in
  // them.
  EXPECT_EQ(errorOf(program, "writeResource", {{"backupDigest", "x"}, {"confirmation", "x"}})["code"], "resource_required");

  // A backup made before the file is chosen is not bound to it.
  const fs::path early = cacheDir / "early.json";
  ASSERT_TRUE(program.callWithDialog("saveBackup", Json::object(), early).contains("result"));
  // The digest is taken from the backup file itself, so the refusal below concerns a real backup
  // that was made too early.
  const std::string earlyDigest = Json::parse(testing_support::readFile(early))["sha256"];

  // Three sectors and five blocks: the last sector keeps the radio's tail.
  const Bytes resource = testing_support::patternedBytes(3 * 4096 + 640, 77);
  const fs::path file = cacheDir / "font.ZK";
  writeBytes(file, resource);
  Json chosen = program.callWithDialog("chooseResource", Json::object(), file);
  ASSERT_TRUE(chosen.contains("result")) << chosen.dump();
  EXPECT_EQ(chosen["dialogRequest"]["title"], "选择原厂 .ZK 资源文件");
  EXPECT_EQ(chosen["dialogRequest"]["patterns"], "*.ZK;*.zk;*.bin;*.BIN");
  const Json info = chosen["result"];
  const std::string digest = cps::digestBytes(resource);
  EXPECT_EQ(info["preview"]["bytes"], resource.size());
  EXPECT_EQ(info["preview"]["endInclusive"], "0x05327F");
  EXPECT_EQ(info["preview"]["officialZk"], false);
  EXPECT_EQ(info["confirmation"], "WRITE RESOURCE " + digest.substr(0, 8));
  // Empty although a backup exists, because none has been made for this file yet.
  EXPECT_EQ(info["backupDigest"], "");
  EXPECT_EQ(info["fileBytes"], resource.size());

  // The confirmation is the right one, so the early backup is the one thing left to refuse.
  const Json confirm = {{"backupDigest", earlyDigest}, {"confirmation", info["confirmation"]}};
  EXPECT_EQ(errorOf(program, "writeResource", confirm)["code"], "backup_required");

  const fs::path backupFile = cacheDir / "before.json";
  Json backup = program.callWithDialog("backupBeforeResource", Json::object(), backupFile);
  ASSERT_TRUE(backup.contains("result")) << backup.dump();
  EXPECT_THAT(backup["dialogRequest"]["defaultName"].get<std::string>(), StartsWith("talvex-before-resource-"));
  // The backup result names the digest of the chosen file, which shows what it is bound to.
  EXPECT_EQ(backup["result"]["resourceSha256"], digest);
  const std::string backupDigest = backup["result"]["backup"]["sha256"];
  EXPECT_EQ(Json::parse(testing_support::readFile(backupFile))["sha256"], backupDigest);
  EXPECT_EQ(Json::parse(testing_support::readFile(backupFile))["format"], "talvex-cps-backup-1");

  // The 3456 bytes between the end of the resource and the end of its last sector. They belong to
  // the radio and must survive the write.
  const Bytes tailBefore = sim.bytes(kWindowStart + resource.size(), 4096 - 640);
  // The digest is right and the text lacks its digits. This refusal leaves the backup usable, as
  // the next call succeeds with it.
  Json wrongText = errorOf(program, "writeResource", {{"backupDigest", backupDigest}, {"confirmation", "WRITE RESOURCE"}});
  EXPECT_EQ(wrongText["code"], "confirmation_required");
  Json written = program.call("writeResource", {{"backupDigest", backupDigest}, {"confirmation", info["confirmation"]}});
  EXPECT_EQ(written["sha256"], digest);
  EXPECT_EQ(sim.bytes(kWindowStart, resource.size()), resource);
  EXPECT_EQ(sim.bytes(kWindowStart + resource.size(), 4096 - 640), tailBefore);

  // Keeps the last progress event of the write, which should report the final block.
  Json last;
  for (const Json& event : program.events()) {
    if (event["event"] == "progress" && event["payload"]["stage"] == "resource-write") last = event["payload"];
  }
  EXPECT_EQ(last["done"], 101);
  EXPECT_EQ(last["total"], 101);
  EXPECT_EQ(last["message"], "写入资源 101/101 块");

  // The backup served one write.
  EXPECT_EQ(errorOf(program, "writeResource", {{"backupDigest", backupDigest}, {"confirmation", info["confirmation"]}})["code"],
            "backup_required");
  // A new choice needs a new backup too.
  ASSERT_TRUE(program.callWithDialog("backupBeforeResource", Json::object(), cacheDir / "again.json").contains("result"));
  // The very same file is chosen again, with the same digest and confirmation text, and the backup
  // made one step earlier still stops counting.
  ASSERT_TRUE(program.callWithDialog("chooseResource", Json::object(), file).contains("result"));
  const std::string againDigest = Json::parse(testing_support::readFile(cacheDir / "again.json"))["sha256"];
  EXPECT_EQ(errorOf(program, "writeResource", {{"backupDigest", againDigest}, {"confirmation", info["confirmation"]}})["code"],
            "backup_required");
}

TEST_F(ResourceStdioTest, ExportsTheOfficialLengthByDefaultAndRefusesOddSizes) {
  RadioSim sim(simArgs());
  CpsProgram program(cacheDir);
  connect(program, sim);
  const fs::path file = cacheDir / "export.ZK";
  // Size 0 asks for the default length, 348160 bytes or 0x55000, so the last byte is 0x50000 +
  // 0x55000 - 1 = 0xA4FFF.
  Json exported = program.callWithDialog("exportResource", {{"size", 0}}, file);
  ASSERT_TRUE(exported.contains("result")) << exported.dump();
  EXPECT_EQ(exported["dialogRequest"]["defaultName"], "TALVEX_resource_0x050000_348160.ZK");
  EXPECT_EQ(exported["dialogRequest"]["title"], "导出电台资源窗口");
  EXPECT_EQ(exported["result"]["path"], file.string());
  EXPECT_EQ(exported["result"]["preview"]["officialZk"], true);
  EXPECT_EQ(exported["result"]["preview"]["endInclusive"], "0x0A4FFF");
  EXPECT_EQ(readBytes(file), sim.bytes(kWindowStart, 348160));
  // Readable by everyone and writable by its owner. The mask drops the special bits before the
  // comparison.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0644));

  // The largest size allowed, 0x60000 bytes, which covers the window to its end.
  Json whole = program.callWithDialog("exportResource", {{"size", 393216}}, cacheDir / "whole.ZK");
  ASSERT_TRUE(whole.contains("result"));
  EXPECT_EQ(whole["result"]["preview"]["endInclusive"], "0x0AFFFF");

  // Each size breaks the rule in its own way: 100 is not a multiple of 128, 393344 is one block
  // past the limit, and -128 is a multiple but below the range.
  for (int size : {100, 393344, -128}) {
    Json refused = errorOf(program, "exportResource", {{"size", size}});
    EXPECT_EQ(refused["code"], "invalid_size") << size;
    EXPECT_EQ(refused["message"], "资源长度必须为 128 B 整倍数，范围 128..393216 B");
  }
}

TEST_F(ResourceStdioTest, RepairsDamagedComponentsFromTheBuiltInCopyAndRestoresThemFromTheBackup) {
  RadioSim sim(simArgs());
  CpsProgram program(cacheDir);
  connect(program, sim);
  // Without a built-in copy there is nothing to repair from, so the test checks the refusal and
  // ends there.
  if (factoryCopy() == nullptr) {
    Json refused = errorOf(program, "previewResourceRepair", {{"components", {"fonts"}}});
    EXPECT_EQ(refused["message"], "内置原厂资源校验失败");
    return;
  }
  // Two font sectors and one APRS sector damaged; the Si4732 patch intact.
  sim.setBytes(0x56300, "0000");
  // 0x61C40 + 9000 is 0x63F68, in sector 0x63000. The first change is in sector 0x56000 and the
  // next in 0xA4000, which makes three sectors and 2 + 1 + 2 = 5 bytes.
  sim.setBytes(0x61C40 + 9000, "00");
  sim.setBytes(0xA4B00 + 100, "0102");
  // Taken after the damage, for the comparison at the end of the test.
  const Bytes damaged = sim.bytes(kWindowStart, kWindowBytes);

  Json none = program.call("previewResourceRepair", {{"components", {"si4732"}}});
  // With nothing to change there is no token, and so nothing that could be written.
  EXPECT_EQ(none["token"], "");
  EXPECT_EQ(none["changedSectors"], 0);

  // Asked for in one order and listed in another: the reply puts the fonts first whatever the
  // request says.
  Json preview = program.call("previewResourceRepair", {{"components", {"aprs", "fonts"}}});
  EXPECT_EQ(preview["components"], Json::parse(R"(["字库","APRS 图标名称表"])"));
  EXPECT_EQ(preview["changedSectors"], 3);
  EXPECT_EQ(preview["changedBytes"], 5);
  EXPECT_EQ(preview["version"], "8.01.49");
  // Empty because the data comes from the built-in copy. A restore reports the path of its backup
  // file here.
  EXPECT_EQ(preview["sourcePath"], "");
  const std::string token = preview["token"];
  ASSERT_EQ(token.size(), 24u);

  // The token is valid, but no backup has been saved under it yet.
  EXPECT_EQ(errorOf(program, "writeResourceRepair", {{"token", token}})["code"], "backup_required");
  EXPECT_EQ(errorOf(program, "saveResourceRepairBackup", {{"token", "0"}})["code"], "stale_preview");

  const fs::path backupFile = cacheDir / "repair-before.json";
  Json saved = program.callWithDialog("saveResourceRepairBackup", {{"token", token}}, backupFile);
  ASSERT_TRUE(saved.contains("result")) << saved.dump();
  EXPECT_EQ(saved["dialogRequest"]["title"], "保存资源修复前备份");
  EXPECT_THAT(saved["dialogRequest"]["defaultName"].get<std::string>(), StartsWith("Talvex-resource-before-"));
  // The name carries the first eight characters of the token, which ties the file to this preview.
  EXPECT_THAT(saved["dialogRequest"]["defaultName"].get<std::string>(), HasSubstr("-" + token.substr(0, 8) + ".json"));
  // Saved once: the second call answers without a dialog.
  EXPECT_EQ(program.call("saveResourceRepairBackup", {{"token", token}})["path"], backupFile.string());
  const Json backup = Json::parse(testing_support::readFile(backupFile));
  EXPECT_EQ(backup["data"]["port"], sim.ptyPath());
  ASSERT_EQ(backup["data"]["sectors"].size(), 3u);
  // The backup stores whole sectors, so the damage at 0x56300 is filed under the start of its
  // sector.
  EXPECT_EQ(backup["data"]["sectors"][0]["address"], 0x56000);

  EXPECT_EQ(program.call("writeResourceRepair", {{"token", token}})["sectors"], 3);
  const Bytes& factory = *factoryCopy();
  EXPECT_EQ(sim.bytes(0x56300, 2), Bytes(factory.begin(), factory.begin() + 2));
  // The factory copy begins at 0x56300, so a radio address becomes an index by subtracting that:
  // 0xA4B64 - 0x56300 = 0x4E864.
  EXPECT_EQ(sim.bytes(0xA4B00 + 100, 2), Bytes(factory.begin() + (0xA4B00 + 100 - 0x56300), factory.begin() + (0xA4B00 + 102 - 0x56300)));
  // A successful repair uses up its token.
  EXPECT_EQ(errorOf(program, "writeResourceRepair", {{"token", token}})["code"], "stale_preview");

  // The restore form puts the damaged sectors back.
  Json restore = program.callWithDialog("previewResourceRepair", {{"restore", true}}, backupFile);
  ASSERT_TRUE(restore.contains("result")) << restore.dump();
  EXPECT_EQ(restore["dialogRequest"]["title"], "选择资源修复前的备份");
  EXPECT_EQ(restore["result"]["components"], Json::parse(R"(["备份中的资源扇区"])"));
  EXPECT_EQ(restore["result"]["changedSectors"], 3);
  EXPECT_EQ(restore["result"]["sourcePath"], backupFile.string());
  // The port and version come from the backup and tell which radio it was made on.
  EXPECT_EQ(restore["result"]["sourcePort"], sim.ptyPath());
  EXPECT_EQ(restore["result"]["sourceVersion"], "8.01.49");
  const std::string restoreToken = restore["result"]["token"];
  ASSERT_TRUE(program.callWithDialog("saveResourceRepairBackup", {{"token", restoreToken}}, cacheDir / "restore-before.json")
                  .contains("result"));
  EXPECT_EQ(program.call("writeResourceRepair", {{"token", restoreToken}})["sectors"], 3);
  // The whole window is compared, so a change outside the three restored sectors would show as
  // well.
  EXPECT_EQ(sim.bytes(kWindowStart, kWindowBytes), damaged);
}

TEST_F(ResourceStdioTest, StopsARepairBeforeAnyWriteWhenASectorChangedSinceThePreview) {
  RadioSim sim(simArgs());
  CpsProgram program(cacheDir);
  connect(program, sim);
  if (factoryCopy() == nullptr) GTEST_SKIP() << "this build embeds no factory resource";
  // One damaged byte in each component, in sectors 0xA0000 and 0xA4000.
  sim.setBytes(0xA0000, "00");
  sim.setBytes(0xA4B00, "00");
  Json preview = program.call("previewResourceRepair", {{"components", {"si4732", "aprs"}}});
  ASSERT_EQ(preview["changedSectors"], 2);
  const std::string token = preview["token"];
  ASSERT_TRUE(program.callWithDialog("saveResourceRepairBackup", {{"token", token}}, cacheDir / "b.json").contains("result"));
  // Changes another byte of the second sector after both the preview and the backup, so neither
  // describes the radio any more.
  sim.setBytes(0xA4B00 + 7, "55");
  ASSERT_EQ(sim.control("forget"), "ok");
  Json stale = errorOf(program, "writeResourceRepair", {{"token", token}});
  EXPECT_EQ(stale["code"], "stale_preview");
  EXPECT_EQ(stale["message"], "资源扇区 0x0A4000 在检查后已变化，请重新检查");
  // Sector 0xA0000 had not changed and could have been repaired, yet nothing was written: all
  // sectors are compared before the first write.
  EXPECT_EQ(sim.control("written"), "ok");
  // The damaged byte is still there, which confirms the empty log.
  EXPECT_EQ(sim.bytes(0xA0000, 1), Bytes{0x00});
}

TEST_F(ResourceStdioTest, ReportsWhereAnInterruptedRepairStoppedAndWhereItsBackupLies) {
  RadioSim sim(simArgs());
  CpsProgram program(cacheDir);
  connect(program, sim);
  if (factoryCopy() == nullptr) GTEST_SKIP() << "this build embeds no factory resource";
  // The two bytes lie in neighbouring sectors, 0xA4000 and 0xA5000, so the repair of this one
  // component takes two steps.
  sim.setBytes(0xA4B00, "00");
  sim.setBytes(0xA5000, "00");
  Json preview = program.call("previewResourceRepair", {{"components", {"aprs"}}});
  ASSERT_EQ(preview["changedSectors"], 2);
  const std::string token = preview["token"];
  const fs::path backupFile = cacheDir / "aprs-before.json";
  ASSERT_TRUE(program.callWithDialog("saveResourceRepairBackup", {{"token", token}}, backupFile).contains("result"));
  // Set after the backup. The first sector can then be written and verified, while the second
  // fails, hence 1/2 in the message.
  ASSERT_EQ(sim.control("stuck " + std::to_string(0xA5000)), "ok");
  Json partial = errorOf(program, "writeResourceRepair", {{"token", token}});
  EXPECT_EQ(partial["code"], "partial_repair");
  EXPECT_EQ(partial["message"], "资源修复在 0x0A5000 中断，已校验 1/2 个扇区。可从备份 " + backupFile.string() +
                                    " 恢复修复前数据。资源扇区 0x0A5000 写入后回读不一致。设备可能已被修改，请重新连接核对");
  // Written at most once: the token is used up.
  EXPECT_EQ(errorOf(program, "writeResourceRepair", {{"token", token}})["code"], "stale_preview");
}

TEST_F(ResourceStdioTest, DropsAPendingRepairWithItsSession) {
  RadioSim sim(simArgs());
  CpsProgram program(cacheDir);
  connect(program, sim);
  if (factoryCopy() == nullptr) GTEST_SKIP() << "this build embeds no factory resource";
  sim.setBytes(0xA4B00, "00");
  const std::string token = program.call("previewResourceRepair", {{"components", {"aprs"}}})["token"];
  ASSERT_FALSE(token.empty());
  ASSERT_TRUE(program.call("disconnectRadio").is_object());
  // With no radio connected that is reported first, before the token is looked at.
  EXPECT_EQ(errorOf(program, "saveResourceRepairBackup", {{"token", token}})["code"], "not_connected");
  connect(program, sim);
  // After reconnecting to the same radio the token is still refused, so the pending repair was
  // dropped and not merely paused.
  Json stale = errorOf(program, "saveResourceRepairBackup", {{"token", token}});
  EXPECT_EQ(stale["code"], "stale_preview");
  EXPECT_EQ(stale["message"], "资源修复预检已失效，请重新检查当前电台");
}

TEST_F(ResourceStdioTest, RefusesARepairBackupWhoseDataWasReformatted) {
  RadioSim sim(simArgs());
  CpsProgram program(cacheDir);
  connect(program, sim);
  Bytes sector(4096, 0x33);
  // Needs no factory copy, as the data to restore would come from this file. The sector is
  // complete and properly encoded, so the refusal rests on the checksum.
  Json data = {{"format", "talvex-resource-repair-1"},
               {"version", "8.01.49"},
               {"port", "p"},
               {"sectors", {{{"address", 0xA4000}, {"data", cps::encodeBase64(sector)}}}}};
  const std::string compact = data.dump();
  // Put together by hand so that the digest is taken over the compact text while the file holds
  // the indented one. The values are equal and the bytes differ, and the error shows that the
  // check depends on the text as stored.
  const std::string file = R"({"data":)" + data.dump(2) + R"(,"sha256":")" +
                           cps::digestBytes(Bytes(compact.begin(), compact.end())) + "\"}\n";
  const fs::path path = cacheDir / "reformatted.json";
  std::ofstream(path) << file;
  Json refused = program.callWithDialog("previewResourceRepair", {{"restore", true}}, path);
  ASSERT_TRUE(refused.contains("error")) << refused.dump();
  EXPECT_EQ(refused["error"]["code"], "invalid_repair_backup");
  EXPECT_EQ(refused["error"]["message"], "资源修复备份的 SHA-256 不一致");
}

}  // namespace
