// Probing and flashing the simulated boot loader through the real serial transport on a
// pseudo-terminal, with the assembled test application and every fault of the boot loader.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "cps/core/format.hpp"
#include "cps/link/serial_link.hpp"
#include "cps/maintenance/bootloader.hpp"
#include "cps/platform/files.hpp"
#include "firmware_pack.hpp"
#include "pty_server.hpp"
#include "sim_bootloader.hpp"

namespace {

using namespace std::chrono_literals;
using cps::Bytes;
using cps::Clock;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Packs the assembled application under the given version and parses it back, so a test can give
// the same code a version that must be refused. The file read is limited to 1 MiB.
cps::Firmware testFirmware(std::string_view version = TEST_FIRMWARE_VERSION) {
  Bytes raw = cps::readFileLimited(TEST_FIRMWARE_RAW, 1 << 20).value();
  return cps::ParseFirmware(firmwarepack::packFirmware(raw, version)).value();
}

// The image the boot loader should hold: zero-filled up to whole 256-byte blocks. 300 bytes give
// (300 + 255) / 256 = 2 blocks, so 512 bytes; a length of exactly 512 stays 512.
Bytes padded(const Bytes& raw) {
  Bytes image = raw;
  image.resize((raw.size() + 255) / 256 * 256, 0);
  return image;
}

// Connects the real serial transport to a simulated boot loader over a pseudo-terminal. Tests call
// start() themselves, since the options differ, then set faults on boot and read its counters.
class BootloaderSimTest : public ::testing::Test {
 protected:
  void start(radiosim::BootOptions options = {}) {
    boot = std::make_shared<radiosim::SimBootloader>(options);
    server = radiosim::PtyServer::open(boot).value();
    openPort();
  }

  // A failed ASSERT here leaves this helper but not the calling test, which would go on with an
  // unopened port.
  void openPort() {
    auto opened = cps::OpenSerial(server->slavePath());
    ASSERT_TRUE(opened) << opened.error().text();
    port = std::move(*opened);
  }

  void TearDown() override {
    // The client end closes before the server, and the server goes before the simulator it was
    // opened on. close is empty when start() never opened a port.
    if (port.close) (void)port.close();
    server.reset();
    boot.reset();
  }

  cps::FlashOutcome flash(const cps::Firmware& firmware, const cps::Context& ctx = cps::Context::background()) {
    // Cleared per run, so reports describes the latest flash alone and can be empty when that one
    // was refused early.
    reports.clear();
    return cps::FlashFirmwareContext(ctx, *port.link, &firmware, [this](const cps::Progress& p) { reports.push_back(p); });
  }

  std::shared_ptr<radiosim::SimBootloader> boot;
  std::unique_ptr<radiosim::PtyServer> server;
  cps::OpenedSerial port;
  std::vector<cps::Progress> reports;
};

TEST_F(BootloaderSimTest, AProbeHearsTheVersionWithoutSendingAnything) {
  start();
  auto version = cps::ProbeBootloaderContext(cps::Context::background().withTimeout(4s), *port.link);
  ASSERT_TRUE(version) << version.error().text();
  EXPECT_EQ(*version, "8.01.10");
  // Gives anything sent by mistake time to reach the simulator before its counters are read.
  std::this_thread::sleep_for(100ms);
  auto stats = boot->stats();
  EXPECT_EQ(stats.connects + stats.blocks + stats.ignored, 0u) << "a probe only listens";
}

TEST_F(BootloaderSimTest, NoReadyFrameEndsWithThePowerCycleInstruction) {
  // The ready frame's period of 60 s is far beyond the 700 ms the probe may wait, so none arrives
  // in time.
  start({.readyPeriod = 60s});
  const auto started = Clock::now();
  auto version = cps::ProbeBootloaderContext(cps::Context::background().withTimeout(700ms), *port.link);
  ASSERT_FALSE(version);
  EXPECT_THAT(version.error().text(), StartsWith("未收到 BL 0x02C0 就绪帧，请关机后按住 PTT 再开机："));
  EXPECT_TRUE(version.error().is(cps::ErrorKind::Deadline));
  EXPECT_LT(Clock::now() - started, 2s) << "the context's earlier deadline bounds the wait";
}

TEST_F(BootloaderSimTest, TheAssembledApplicationIsFlashedBlockByBlock) {
  start();
  const cps::Firmware firmware = testFirmware();
  auto outcome = flash(firmware);
  ASSERT_TRUE(outcome.status) << outcome.status.error().text();
  EXPECT_EQ(outcome.bootVersion, "8.01.10");

  // Blocks of 256 bytes, rounded up so that a partly filled last block counts.
  const std::size_t total = (firmware.Raw.size() + 255) / 256;
  auto stats = boot->stats();
  EXPECT_TRUE(stats.complete);
  EXPECT_EQ(stats.connectedVersion, TEST_FIRMWARE_VERSION);
  // Exactly one transmission per block: with no fault injected, nothing may be sent twice.
  EXPECT_EQ(stats.blocks, total);
  EXPECT_EQ(boot->image(), padded(firmware.Raw));

  // One report for "ready", one for "connect", one per block and one for "done". Block reports
  // therefore take indexes 2 to total + 1.
  ASSERT_EQ(reports.size(), total + 3);
  EXPECT_EQ(reports.front().Stage, "ready");
  EXPECT_EQ(reports[1].Stage, "connect");
  EXPECT_EQ(reports[1].Message, std::string("提交版本 ") + TEST_FIRMWARE_VERSION);
  // The total counts the padded blocks, not the raw length, so it can exceed the size of the
  // application.
  EXPECT_EQ(reports[1].TotalBytes, static_cast<std::int64_t>(total * 256));
  EXPECT_EQ(reports[2].Message, cps::formatMessage("写入第 1/%d 块", total));
  // A block's report precedes its confirmation, so Bytes counts the blocks before it. For 10
  // blocks, the last write report shows 9 * 256 = 2304.
  EXPECT_EQ(reports[total + 1].Bytes, static_cast<std::int64_t>((total - 1) * 256));
  EXPECT_EQ(reports.back().Stage, "done");
  EXPECT_EQ(reports.back().Message, "全部程序块已获 BL 确认");
}

TEST_F(BootloaderSimTest, AShortImageIsSentAsTwoBlocksTheSecondPaddedWithZeros) {
  start();
  cps::Firmware firmware = testFirmware();
  // Cut after parsing, so the package itself stays valid. The 300 bytes fill one block and 44
  // bytes of a second, which leaves 212 zeros of padding.
  firmware.Raw.resize(300);
  auto outcome = flash(firmware);
  ASSERT_TRUE(outcome.status) << outcome.status.error().text();
  Bytes expected = firmware.Raw;
  expected.resize(512, 0x00);
  EXPECT_EQ(boot->image(), expected);
  EXPECT_EQ(boot->stats().blocks, 2u);
}

TEST_F(BootloaderSimTest, WrongVersionsAreRefusedBeforeAnyBlock) {
  start({.Version = "BL8.01.09@2024"});
  auto outcome = flash(testFirmware());
  ASSERT_FALSE(outcome.status);
  EXPECT_EQ(outcome.status.error().text(), "当前 BL 为 8.01.09，升级要求 BL 8.01.10");
  // The version is reported even on refusal, because it was heard before the comparison failed.
  EXPECT_EQ(outcome.bootVersion, "8.01.09");

  auto english = flash(testFirmware("8.02.16"));
  ASSERT_FALSE(english.status);
  EXPECT_EQ(english.status.error().text(), "该升级包版本 8.02.16 不满足 BL 的 8.01.x 准入条件");
  EXPECT_TRUE(reports.empty()) << "refused before waiting for the boot loader";

  std::this_thread::sleep_for(100ms);
  auto stats = boot->stats();
  // The counters cover both refusals: neither the wrong boot loader nor the wrong package led to a
  // connect or a block.
  EXPECT_EQ(stats.connects + stats.blocks + stats.ignored, 0u);
}

TEST_F(BootloaderSimTest, ARejectedBlockStopsAtOnceAndTheFlashCanBeRepeatedFromBlockZero) {
  start();
  const cps::Firmware firmware = testFirmware();
  const std::size_t total = (firmware.Raw.size() + 255) / 256;
  // The simulator counts blocks from zero and the messages from one: index 5 is the sixth block,
  // after five confirmed ones, and 7 is the status it answers with.
  boot->rejectBlock(5, 7);
  auto outcome = flash(firmware);
  ASSERT_FALSE(outcome.status);
  EXPECT_THAT(outcome.status.error().text(),
              StartsWith(cps::formatMessage("升级中断，BL 已确认 5/%d 块，可从第 1 块重新升级：BL 拒绝第 6/%d 块，状态 7，序号 0x",
                                            total, total)));
  EXPECT_EQ(boot->stats().blocks, 6u) << "a rejection is not retried";

  // Runs against the same simulator without a restart. The rejection applied once, and the new
  // connect must start the image over, not append to the five blocks already held.
  auto repeated = flash(firmware);
  ASSERT_TRUE(repeated.status) << repeated.status.error().text();
  EXPECT_EQ(boot->image(), padded(firmware.Raw));
  EXPECT_EQ(boot->stats().connects, 2u);
}

TEST_F(BootloaderSimTest, LostAndStaleAcknowledgementsAreWaitedOutAndTheBlockSentAgain) {
  start();
  const cps::Firmware firmware = testFirmware();
  const std::size_t total = (firmware.Raw.size() + 255) / 256;
  boot->inject(radiosim::BootFault::StaleAck, 1);
  const auto started = Clock::now();
  auto stale = flash(firmware);
  ASSERT_TRUE(stale.status) << stale.status.error().text();
  EXPECT_GE(Clock::now() - started, 3s) << "the stale acknowledgement is passed over until the attempt ends";
  // One block went out twice, but the image below must still match: sending a block again may not
  // store it twice.
  EXPECT_EQ(boot->stats().blocks, total + 1);
  EXPECT_EQ(boot->image(), padded(firmware.Raw));

  // Restarts the boot loader for a second flash; its counters carry on.
  boot->restart();
  boot->inject(radiosim::BootFault::NoAck, 1);
  auto lost = flash(firmware);
  ASSERT_TRUE(lost.status) << lost.status.error().text();
  // Each of the two flashes sent total + 1 blocks. With 10 blocks that is 11 + 11 = 22.
  EXPECT_EQ(boot->stats().blocks, 2 * total + 2);
  EXPECT_EQ(boot->image(), padded(firmware.Raw));
}

TEST_F(BootloaderSimTest, ABlockNeverAcknowledgedFailsAfterFiveAttempts) {
  start();
  const cps::Firmware firmware = testFirmware();
  const std::size_t total = (firmware.Raw.size() + 255) / 256;
  // Five lost acknowledgements use up every attempt for the first block; with one fewer, the fifth
  // attempt would succeed.
  boot->inject(radiosim::BootFault::NoAck, 5);
  const auto started = Clock::now();
  auto outcome = flash(firmware);
  ASSERT_FALSE(outcome.status);
  EXPECT_THAT(outcome.status.error().text(),
              StartsWith(cps::formatMessage("升级中断，BL 已确认 0/%d 块，可从第 1 块重新升级：第 1/%d 块在 5 次尝试后仍未确认：", total, total)));
  EXPECT_TRUE(outcome.status.error().is(cps::ErrorKind::Deadline));
  EXPECT_GE(Clock::now() - started, 15s + 400ms) << "five attempts of 3 s with 40, 80, 120 and 160 ms between them";
  // All five transmissions are of the first block; the flash must not move on to the second
  // without a confirmation.
  EXPECT_EQ(boot->stats().blocks, 5u);
}

TEST_F(BootloaderSimTest, ALinkThatDiesMidFlashReportsTheConfirmedBlocks) {
  start();
  const cps::Firmware firmware = testFirmware();
  const std::size_t total = (firmware.Raw.size() + 255) / 256;
  // After ten blocks the simulator falls silent, so the eleventh runs through all its attempts and
  // the error still names ten as confirmed.
  boot->dieAfter(10);
  auto outcome = flash(firmware);
  ASSERT_FALSE(outcome.status);
  EXPECT_THAT(outcome.status.error().text(),
              StartsWith(cps::formatMessage("升级中断，BL 已确认 10/%d 块，可从第 1 块重新升级：第 11/%d 块在 5 次尝试后仍未确认：",
                                            total, total)));
  EXPECT_EQ(outcome.bootVersion, "8.01.10");
}

TEST_F(BootloaderSimTest, CancellingStopsBeforeTheNextBlock) {
  start();
  const cps::Firmware firmware = testFirmware();
  const std::size_t total = (firmware.Raw.size() + 255) / 256;
  auto ctx = cps::Context::background().withCancel();
  // Calls the flash directly instead of through flash(), because the callback itself has to cancel
  // the context.
  auto outcome = cps::FlashFirmwareContext(ctx, *port.link, &firmware, [&](const cps::Progress& p) {
    // Done is 4 in the report that announces the fifth block, before it is sent. Cancelling there
    // must keep that block back, so the simulator sees exactly four.
    if (p.Stage == "write" && p.Done == 4) ctx.cancel();
  });
  ASSERT_FALSE(outcome.status);
  EXPECT_THAT(outcome.status.error().text(), StartsWith(cps::formatMessage("升级已取消，已确认 4/%d 块：", total)));
  EXPECT_TRUE(outcome.status.error().is(cps::ErrorKind::Cancelled));
  EXPECT_EQ(boot->stats().blocks, 4u);
}

}  // namespace
