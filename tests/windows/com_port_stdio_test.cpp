// talvex-cps.exe --stdio under Wine against the radio-sim program: the Wine prefix maps
// COM7 onto the simulator's pseudo-terminal, so the program's Win32 serial port meets
// real bytes, and what reaches the radio is read from the simulator's own memory.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "cps/core/digest.hpp"
#include "patterned_bytes.hpp"
#include "stdio_client.hpp"

namespace {

using ::testing::HasSubstr;
using namespace testing_support;

constexpr std::uint32_t kGeneral = 0x13000;
constexpr std::size_t kGeneralBytes = 296;

// The Wine prefix's COM7 leads to `device` while this lives.
class MappedComPort {
 public:
  explicit MappedComPort(const std::string& device) {
    const char* prefix = std::getenv("WINEPREFIX");
    if (prefix == nullptr) throw std::runtime_error("a Wine prefix is needed (WINEPREFIX)");
    link_ = fs::path(prefix) / "dosdevices" / "com7";
    fs::remove(link_);
    fs::create_symlink(device, link_);
  }
  ~MappedComPort() { fs::remove(link_); }
  MappedComPort(const MappedComPort&) = delete;
  MappedComPort& operator=(const MappedComPort&) = delete;

 private:
  fs::path link_;
};

class ComPortStdioTest : public StdioProgramTest {};

TEST_F(ComPortStdioTest, ReadsARegionAndWritesATransactionThroughCOM7) {
  RadioSim sim;
  MappedComPort com7(sim.ptyPath());
  const cps::Bytes before = patternedBytes(kGeneralBytes, 1);
  sim.setBytes(kGeneral, hexOf(before));
  CpsProgram program(cacheDir);

  EXPECT_EQ(program.call("bootstrap")["platform"], "windows");
  Json connected = program.call("connectRadio", {{"port", "COM7"}});
  ASSERT_TRUE(connected["status"]["connected"]) << connected.dump();
  EXPECT_TRUE(connected["status"]["canWrite"]);
  EXPECT_EQ(connected["status"]["version"], "8.01.49");

  Json read = program.call("readRegion", {{"id", "general"}});
  EXPECT_EQ(read["dataBase64"], cps::encodeBase64(before));
  EXPECT_EQ(read["sha256"], cps::digestBytes(before));

  cps::Bytes edited = before;
  edited[5] ^= 0x5A;
  edited[200] ^= 0x5A;
  Json staged = program.call("previewRegionTransaction", {{"regions", {{"general", cps::encodeBase64(edited)}}}});
  EXPECT_EQ(staged["changedBytes"], 2);
  EXPECT_EQ(staged["changedBlocks"], 2);
  EXPECT_EQ(sim.control("written"), "ok") << "a preview writes nothing";

  Json written = program.call("writeRegionTransaction", transactionConfirmations(staged));
  EXPECT_EQ(written["regions"], Json({"general"}));
  EXPECT_EQ(sim.control("written"), "ok 0x013000:128 0x013080:128");
  EXPECT_EQ(sim.control("get 0x13000 296"), "ok " + hexOf(edited));
  EXPECT_EQ(program.call("readRegion", {{"id", "general"}})["sha256"], cps::digestBytes(edited));
  EXPECT_FALSE(program.call("disconnectRadio")["status"]["connected"]);
}

// Wine hands SIGINT to the console's Ctrl+C handlers; without the program's own, the
// process would end at once, leaving the running read unanswered.
TEST_F(ComPortStdioTest, CtrlCCancelsTheRunningReadAndEndsTheRunNormally) {
  RadioSim sim({"--wire-time"});
  MappedComPort com7(sim.ptyPath());
  CpsProgram program(cacheDir);
  program.call("connectRadio", {{"port", "COM7"}});

  int reading = program.send("readRegion", {{"id", "messages"}});
  program.awaitEvent("progress", "stage", "region-read");
  program.process().signal(SIGINT);
  Json reply = program.await(reading);
  ASSERT_TRUE(reply.contains("error")) << reply.dump();
  EXPECT_EQ(reply["error"]["message"], "dialog canceled");
  EXPECT_EQ(program.process().wait(20s), 0);
}

// A verb of the command line on a file named in Chinese (the manifest makes UTF-8 the
// process's code page) by a path that begins with '/', which is no option on Windows either.
TEST_F(ComPortStdioTest, TheCommandLineWritesARegionFromAFileThroughCOM7) {
  RadioSim sim;
  MappedComPort com7(sim.ptyPath());
  sim.setBytes(kGeneral, hexOf(patternedBytes(kGeneralBytes, 1)));
  const cps::Bytes wanted = patternedBytes(kGeneralBytes, 2);
  const fs::path file = cacheDir / "通用设置.bin";
  writeBytes(file, wanted);

  SpawnOptions options;
  options.stderrPath = cacheDir / "stderr.txt";
  ChildProcess verb(TALVEX_CPS_BINARY, {"region", "write", "--port", "COM7", "general", file.string(), "--yes"}, options);
  EXPECT_EQ(verb.wait(60s), 0) << readFile(cacheDir / "stderr.txt");
  EXPECT_EQ(sim.control("get 0x13000 296"), "ok " + hexOf(wanted));
}

// Windows has no pseudo-terminals: --demo reaches the demonstration radio in-process.
TEST_F(ComPortStdioTest, TheDemonstrationRadioIsReachedInProcess) {
  CpsProgram program(cacheDir, {"--demo"});
  Json status = program.call("status");
  EXPECT_TRUE(status["connected"]) << status.dump();
  EXPECT_EQ(status["port"], "模拟电台");
  EXPECT_EQ(program.call("readChannels")["channels"][2]["name"], "北京中继");
}

TEST_F(ComPortStdioTest, StartsWithTheWindowsStartLineAndManifest) {
  fs::path errors = cacheDir / "stderr.txt";
  SpawnOptions options;
  options.stderrPath = errors;
  {
    ChildProcess program(TALVEX_CPS_BINARY, {"--stdio"}, options);
    program.closeInput();
    EXPECT_EQ(program.wait(20s), 0);
  }
  const std::string text = readFile(errors);
  const char* version = std::getenv("TALVEX_WINDOWS_VERSION");
  ASSERT_NE(version, nullptr) << "the Windows build names its version in TALVEX_WINDOWS_VERSION";
  EXPECT_THAT(text, HasSubstr(std::string("CPS 启动 version=") + version + " pid="));
  EXPECT_THAT(text, HasSubstr(" platform=windows/amd64 windows="));
  EXPECT_THAT(text, HasSubstr("CPS Windows 兼容性清单 windows10=true error=<nil>"));
}

TEST_F(ComPortStdioTest, AStartWithoutStandardInputFailsWithStatusOne) {
  fs::path errors = cacheDir / "stderr.txt";
  SpawnOptions options;
  options.closedStdin = true;
  options.stderrPath = errors;
  ChildProcess program(TALVEX_CPS_BINARY, {"--stdio"}, options);
  EXPECT_EQ(program.wait(20s), 1);
  const std::string text = readFile(errors);
  EXPECT_THAT(text, HasSubstr("CPS 窗口启动失败："));
  EXPECT_THAT(text, HasSubstr("Talvex CPS 未能启动。\n\n"));
}

}  // namespace
