// The program as a separate process over --stdio, connected to the radio-sim program's
// pseudo-terminal.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cps/core/digest.hpp"
#include "stdio_client.hpp"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace testing_support;

// Seeds the simulator's memory through its control lines before the program starts, so the device
// name and region data expected later are values the test itself put there.
TEST_F(StdioProgramTest, ConnectReadAndDisconnectOverThePseudoTerminal) {
  // Declared before the program, so it is destroyed after it: the program shuts down while its
  // pseudo-terminal still exists.
  RadioSim sim;
  sim.setBytes(0x14060, hexOf({'T', 'V', '-', '9', 0}));
  sim.setBytes(0x11000, hexOf({0x00, 0x01, 0x0F, 0x16}));
  std::vector<std::uint8_t> hidden(168);
  // XOR with a constant gives 168 different byte values (0xA0, 0xA1, 0xA2 and so on), so swapped,
  // repeated or shifted data cannot compare equal.
  for (std::size_t i = 0; i < hidden.size(); ++i) hidden[i] = static_cast<std::uint8_t>(0xA0 ^ i);
  sim.setBytes(0x19000, hexOf(hidden));
  CpsProgram program(cacheDir);

  Json boot = program.call("bootstrap");
  EXPECT_EQ(boot["platform"], "linux");
  EXPECT_EQ(boot["regions"].size(), 13u);
  EXPECT_FALSE(boot["status"]["connected"]);
  EXPECT_TRUE(program.call("listPorts")["ports"].is_array());

  Json connected = program.call("connectRadio", {{"port", sim.ptyPath()}});
  EXPECT_TRUE(connected["status"]["connected"]);
  EXPECT_EQ(connected["status"]["port"], sim.ptyPath());
  EXPECT_EQ(connected["status"]["device"], sim.ptyPath());
  EXPECT_EQ(connected["status"]["kind"], "");
  EXPECT_EQ(connected["status"]["version"], "8.01.49");

  Json info = program.call("readDeviceInfo");
  EXPECT_EQ(info["name"], "TV-9");
  EXPECT_EQ(info["savedChannels"], 3);  // everything else reads 0xFF

  Json view = program.call("readRegion", {{"id", "hidden"}});
  // Fits blocks of 128 bytes: 168 bytes need one full block and one of 40.
  EXPECT_EQ(view["blocks"], 2);
  EXPECT_EQ(view["dataBase64"], cps::encodeBase64(hidden));
  EXPECT_EQ(view["sha256"], cps::digestBytes(hidden));

  Json polled = program.call("pollConnection");
  EXPECT_TRUE(polled["status"]["connected"]);

  EXPECT_FALSE(program.call("disconnectRadio")["status"]["connected"]);
  EXPECT_FALSE(program.call("status")["connected"]);

  // Ends the program by hand so that the log is read after it has exited. The destructor repeats
  // both steps without effect, since the input is already marked closed and the exit status is
  // kept.
  program.process().closeInput();
  EXPECT_EQ(program.process().wait(10s), 0);
  EXPECT_THAT(readFile(cacheDir / "talvex-cps" / "logs" / "startup.log"), HasSubstr("CPS 启动 version="));
}

TEST_F(StdioProgramTest, SecondCommandIsRefusedWhileStatusAndPollKeepAnswering) {
  RadioSim sim({"--wire-time"});
  CpsProgram program(cacheDir);
  program.call("connectRadio", {{"port", sim.ptyPath()}});

  // Only sent, not awaited, so the read is still running while the next commands are issued.
  int reading = program.send("readRegion", {{"id", "scan"}});
  // Without this wait the second command would not be known to meet a read already under way.
  program.awaitEvent("busy", "busy", true);
  Json refused = program.callError("readDeviceInfo");
  EXPECT_EQ(refused["code"], "busy");
  EXPECT_EQ(refused["message"], "正在执行“读取配置区域”，请等待完成或取消后再试");
  Json status = program.call("status");
  EXPECT_TRUE(status["busy"]);
  EXPECT_EQ(status["operation"], "读取配置区域");
  // While busy, a poll still lists the ports but leaves out the connection status.
  Json polled = program.call("pollConnection");
  EXPECT_TRUE(polled.contains("ports"));
  EXPECT_FALSE(polled.contains("status"));

  // If the answer arrived during the calls above, await has stored it by id and returns it from
  // there.
  Json view = program.await(reading);
  ASSERT_TRUE(view.contains("result")) << view.dump();
  // The region's 4096 bytes in blocks of 128 make 32.
  EXPECT_EQ(view["result"]["blocks"], 32);
  EXPECT_FALSE(program.call("status")["busy"]);
}

TEST_F(StdioProgramTest, CancelledCallIsSilentAndReleasesTheGate) {
  RadioSim sim({"--wire-time"});
  CpsProgram program(cacheDir);
  program.call("connectRadio", {{"port", sim.ptyPath()}});
  program.callError("readRegion", {{"id", "calibration"}});  // a last error to keep

  int reading = program.send("readRegion", {{"id", "messages"}});
  // Cancels only once the read reports progress, so the cancellation meets a read in flight and
  // not one still waiting to start.
  program.awaitEvent("progress", "stage", "region-read");
  program.cancel(reading);
  Json reply = program.await(reading);
  ASSERT_TRUE(reply.contains("error")) << reply.dump();
  EXPECT_EQ(reply["error"]["message"], "dialog canceled");

  Json status = program.call("status");
  EXPECT_FALSE(status["busy"]);
  // The earlier failure is still the last error: a cancelled call gets an error reply but does not
  // replace it.
  EXPECT_EQ(status["lastError"], "未知配置区域 \"calibration\"");
  // A further read shows that the connection survived the cancellation too, not just that the busy
  // flag was cleared.
  EXPECT_EQ(program.call("readRegion", {{"id", "power_option"}})["blocks"], 1);
}

TEST_F(StdioProgramTest, BadArgumentIsInvalidArgs) {
  CpsProgram program(cacheDir);
  // The port must be a string; a number is refused as an argument before any connection is tried.
  Json error = program.callError("connectRadio", {{"port", 5}});
  EXPECT_EQ(error["code"], "invalid_args");
  EXPECT_THAT(error["message"].get<std::string>(), StartsWith("请求参数无效："));
  EXPECT_EQ(program.call("status")["lastError"], error["message"]);
}

TEST_F(StdioProgramTest, UnplugDuringAnOperationEndsItAndTheNextPollCloses) {
  RadioSim sim({"--wire-time"});
  CpsProgram program(cacheDir);
  program.call("connectRadio", {{"port", sim.ptyPath()}});

  int reading = program.send("readRegion", {{"id", "messages"}});
  program.awaitEvent("progress", "stage", "region-read");
  EXPECT_EQ(sim.control("unplug"), "ok");
  auto started = std::chrono::steady_clock::now();
  Json reply = program.await(reading);
  // await alone would tolerate up to 20 s of silence per line, so this tighter bound is what
  // catches a read that hangs on a dead link.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  ASSERT_TRUE(reply.contains("error")) << reply.dump();
  // Only the start of the message is fixed, because the address after 0x depends on how far the
  // read had come.
  EXPECT_THAT(reply["error"]["message"].get<std::string>(), StartsWith("读取预置短消息 0x"));

  Json polled = program.call("pollConnection");
  EXPECT_FALSE(polled["status"]["connected"]);
}

TEST_F(StdioProgramTest, VanishedPortIsClosedByTheNextPoll) {
  RadioSim sim;
  CpsProgram program(cacheDir);
  program.call("connectRadio", {{"port", sim.ptyPath()}});
  EXPECT_TRUE(program.call("pollConnection")["status"]["connected"]);
  EXPECT_EQ(sim.control("unplug"), "ok");
  // The simulator drops its end of the terminal just after answering; the page polls
  // every 1250 ms, so a poll within that time must see the radio gone.
  bool connected = true;
  // Sleeping 50 ms a round allows at most about 25 polls, and the loop stops at the first one that
  // reports the radio gone.
  for (auto until = std::chrono::steady_clock::now() + 1250ms; connected && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(50ms);
    connected = program.call("pollConnection")["status"]["connected"];
  }
  EXPECT_FALSE(connected);

  Json error = program.callError("connectRadio", {{"port", "/dev/talvex-no-such-port"}});
  EXPECT_EQ(error["code"], "operation_failed");
  EXPECT_FALSE(program.call("status")["connected"]);
}

TEST_F(StdioProgramTest, TerminationSignalEndsTheRunNormally) {
  CpsProgram program(cacheDir);
  // An answered call proves the program is up and serving commands, so the signal does not land in
  // the middle of its start.
  program.call("status");
  program.process().signal(SIGTERM);
  // The input is still open, so only the signal can have ended the run. Death by an unhandled
  // SIGTERM would be reported as 128 + 15 = 143, not 0.
  EXPECT_EQ(program.process().wait(10s), 0);
}

TEST_F(StdioProgramTest, FailedStartTellsTheUserAndExitsWithStatusOne) {
  fs::path errors = cacheDir / "stderr.txt";
  SpawnOptions options = isolatedCache(cacheDir);
  options.closedStdin = true;
  options.stderrPath = errors;
  // Uses ChildProcess directly, because the destructor of CpsProgram expects exit status 0 and
  // this start must fail.
  ChildProcess program(TALVEX_CPS_BINARY, {"--stdio"}, options);
  // Waiting first also means the error file is complete when it is read; a timeout gives no status
  // and fails the comparison.
  EXPECT_EQ(program.wait(10s), 1);
  std::string text = readFile(errors);
  EXPECT_THAT(text, HasSubstr("CPS 窗口启动失败："));
  EXPECT_THAT(text, HasSubstr("Talvex CPS 未能启动。\n\n"));
  EXPECT_THAT(text, HasSubstr("启动日志已保存到\n" + (cacheDir / "talvex-cps" / "logs" / "startup.log").string()));
}

}  // namespace
