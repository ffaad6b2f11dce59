// The firmware commands of the application object against simulated boot loaders and a
// simulated radio on pseudo-terminals, through the real serial transport.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "cps/core/format.hpp"
#include "cps/platform/files.hpp"
#include "firmware_pack.hpp"
#include "pty_server.hpp"
#include "sim_bootloader.hpp"
#include "sim_radio.hpp"
#include "ui/commands/bindings.hpp"
#include "ui/core/app.hpp"
#include "ui/maintenance/firmware.hpp"

namespace {

using namespace std::chrono_literals;
using cps::Bytes;
using cps::Clock;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Json = ui::Json;

// Hands out the bytes a test put there, as the page's upload would.
class UploadHost : public ui::FileHost {
 public:
  // Records the request as "title|patterns|limit" for the test to compare, then hands out whatever
  // bytes holds at that moment. The limit is recorded but not applied.
  cps::Result<ReadResult> ReadFile(const cps::Context&, const std::string& title, const ui::FileFilter& filter,
                                   std::size_t limit) override {
    asked = title + "|" + filter.patterns + "|" + std::to_string(limit);
    return ReadResult{"/uploads/app.bin", bytes};
  }
  cps::Result<SaveResult> SaveFile(const cps::Context&, const std::string&, const std::string&, const ui::FileFilter&,
                                   bool) override {
    // Answers as if the user had closed the save dialog.
    return cps::fail(cps::Error::dialogCancelled());
  }
  Bytes bytes;
  std::string asked;
};

// Keeps the serial ports of the machine running the tests out of the answers, so a probe can
// expect an empty "ports" array.
class NoPorts : public cps::PortEnumerator {
 public:
  std::vector<cps::SerialPort> list() override { return {}; }
};

struct BootOnPty {
  // A ready frame period or wire timing is set through the options; the defaults give a boot
  // loader that a probe hears.
  explicit BootOnPty(radiosim::BootOptions options = {})
      : boot(std::make_shared<radiosim::SimBootloader>(options)), server(radiosim::PtyServer::open(boot).value()) {}
  const std::string& path() const { return server->slavePath(); }
  // Must stay declared before server: members are initialised in this order, and the server is
  // opened on boot. The test shares ownership, so it can steer the boot loader and read its stats
  // while the server runs.
  std::shared_ptr<radiosim::SimBootloader> boot;
  std::unique_ptr<radiosim::PtyServer> server;
};

Bytes testContainer() { return cps::readFileLimited(TEST_FIRMWARE_CONTAINER, 1 << 20).value(); }
// A block is 256 bytes and the last may be partly filled, so adding 255 rounds up: 512 bytes make
// 2 blocks, 513 make 3. The count comes from the raw image, not from the container.
std::size_t testBlocks() { return (cps::readFileLimited(TEST_FIRMWARE_RAW, 1 << 20).value().size() + 255) / 256; }

class FirmwareCommandsTest : public ::testing::Test {
 protected:
  FirmwareCommandsTest() {
    // Each configure call replaces one dependency. openSerial is left as the App set it up, so the
    // commands open the pseudo-terminals by path like any serial port.
    app.configure([&](ui::Dependencies& uses) { uses.files = host; });
    app.configure([&](ui::Dependencies& uses) { uses.portEnumerator = std::make_shared<NoPorts>(); });
    app.configure([&](ui::Dependencies& uses) {
      uses.events = [this](std::string_view event, const Json& payload) -> cps::Result<void> {
        // The lock lets events arrive from another thread while a test reads them. The name is
        // copied into a string because a string_view does not own its text.
        std::lock_guard lock(mu);
        events.push_back({std::string(event), payload});
        return {};
      };
    });
    // GoogleTest builds a new fixture for each test, so a test may damage these bytes without
    // touching the next one.
    host->bytes = testContainer();
  }

  cps::Result<Json> call(const std::string& command, const Json& args = Json::object(),
                         const cps::Context& ctx = cps::Context::background()) {
    // The default context is one that nobody cancels; the abort test passes its own.
    return commands.at(command)(ctx, args);
  }

  // A failed choice is recorded without ending the test, and the caller goes on with a null Json.
  // The error text is evaluated only on failure, so a good result is never asked for its error.
  Json choose() {
    auto chosen = call("chooseFirmware");
    EXPECT_TRUE(chosen) << chosen.error().text();
    return chosen.value_or(Json());
  }

  // Gives each journal event as "level message", in order of arrival. The list is a copy made
  // under the lock, so later events do not change it.
  std::vector<std::string> journal() {
    std::lock_guard lock(mu);
    std::vector<std::string> lines;
    for (const auto& [name, payload] : events) {
      if (name == "journal") lines.push_back(payload["level"].get<std::string>() + " " + payload["message"].get<std::string>());
    }
    return lines;
  }

  // Hands back whole payloads, since the tests look at stage, done and total as well as the
  // message.
  std::vector<Json> progress() {
    std::lock_guard lock(mu);
    std::vector<Json> out;
    for (const auto& [name, payload] : events) {
      if (name == "progress") out.push_back(payload);
    }
    return out;
  }

  void clearEvents() {
    std::lock_guard lock(mu);
    events.clear();
  }

  std::shared_ptr<UploadHost> host = std::make_shared<UploadHost>();
  ui::App app{"test"};
  // Built from app, so it has to be declared after it.
  ui::CommandTable commands = ui::Bindings(app);
  std::mutex mu;
  std::vector<std::pair<std::string, Json>> events;
};

TEST_F(FirmwareCommandsTest, ChoosingChecksTheContainerAndStagesIt) {
  Json chosen = choose();
  // The last part is the size limit asked for: 2 * 1024 * 1024 bytes.
  EXPECT_EQ(host->asked, "选择官方 CPS 升级程序|*.bin;*.BIN|2097152");
  EXPECT_EQ(chosen["path"], "/uploads/app.bin");
  EXPECT_EQ(chosen["fileBytes"], host->bytes.size());
  // This is the phrase flashFirmware wants back word for word; the tests below pass it on from
  // here.
  EXPECT_EQ(chosen["confirmation"], std::string("FLASH ") + TEST_FIRMWARE_VERSION);
  EXPECT_EQ(chosen["report"]["version"], TEST_FIRMWARE_VERSION);
  EXPECT_EQ(chosen["report"]["crcValid"], true);
  EXPECT_THAT(journal(), ElementsAre(cps::formatMessage("info 升级程序校验通过：版本 %s，CRC16 %s", TEST_FIRMWARE_VERSION,
                                                        chosen["report"]["crc16Xmodem"].get<std::string>())));
}

TEST_F(FirmwareCommandsTest, ABrokenContainerIsRefusedAndReplacesNothing) {
  Json first = choose();
  // Inverting one byte is enough to make the checksum disagree. The first choice has already been
  // staged by now.
  host->bytes[10] ^= 0xFF;
  auto refused = call("chooseFirmware");
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().text(), StartsWith("升级文件 CRC16/XMODEM 不符"));
  // Asked of the app directly, since no command is needed to see that the refused file did not
  // push out the earlier one.
  auto staged = app.processStaged<ui::StagedFirmware>().get();
  ASSERT_TRUE(staged);
  EXPECT_EQ(staged->confirmation, first["confirmation"]);
}

TEST_F(FirmwareCommandsTest, FlashingNeedsFirmwareTheConfirmationAndAPort) {
  // A port and a phrase of the right form do not help while nothing is staged: the missing
  // firmware is reported.
  auto none = call("flashFirmware", {{"port", "/dev/null"}, {"confirmation", "FLASH 8.01.49"}});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().code(), "firmware_required");
  EXPECT_EQ(none.error().text(), "请先选择并校验升级程序");

  Json chosen = choose();
  // The bare word without the version is not accepted, even though firmware is now staged.
  auto unconfirmed = call("flashFirmware", {{"port", "/dev/null"}, {"confirmation", "FLASH"}});
  ASSERT_FALSE(unconfirmed);
  EXPECT_EQ(unconfirmed.error().code(), "confirmation_required");
  // Firmware and phrase are right this time, so only the port is left to refuse. Spaces alone
  // count as no port.
  auto portless = call("flashFirmware", {{"port", "  "}, {"confirmation", chosen["confirmation"]}});
  ASSERT_FALSE(portless);
  EXPECT_EQ(portless.error().code(), "port_required");
  EXPECT_EQ(portless.error().text(), "请选择处于 BL 8.01.10 的串口");
}

TEST_F(FirmwareCommandsTest, ProbingAPortHearsItsBootLoader) {
  BootOnPty ready;
  // The spaces around the path are trimmed: the result below names the port without them.
  auto probed = call("probeBootMode", {{"port", " " + ready.path() + " "}});
  ASSERT_TRUE(probed) << probed.error().text();
  EXPECT_EQ((*probed)["results"], Json::array({{{"port", ready.path()}, {"version", "8.01.10"}}}));
  EXPECT_EQ((*probed)["ports"], Json::array());
  EXPECT_THAT(journal(), ElementsAre("info " + ready.path() + " 收到 BL 8.01.10 升级就绪帧"));
  auto reports = progress();
  // Exactly two reports, one when listening starts and one when the frame is heard.
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0]["message"], "监听 BL 就绪帧");
  EXPECT_EQ(reports[1]["message"], "已收到 BL 就绪帧");
  EXPECT_EQ(reports[1]["stage"], "boot-probe");
}

TEST_F(FirmwareCommandsTest, CandidatesAreProbedAtOnceWithinFourSeconds) {
  // With 60 s between ready frames these two stay silent for longer than a probe listens.
  BootOnPty silentA({.readyPeriod = 60s});
  BootOnPty silentB({.readyPeriod = 60s});
  BootOnPty ready;
  const auto started = Clock::now();
  // The results keep the order of the ports given, whichever finishes first, and a port that
  // cannot be opened gets its error in its own place. The empty string says that no port is in use
  // by a session.
  auto results = ui::probeBootPorts(cps::Context::background(),
                                    {silentA.path(), "/dev/talvex-missing", ready.path(), silentB.path()}, "",
                                    app.dependencies().openSerial);
  const auto elapsed = Clock::now() - started;
  ASSERT_EQ(results.size(), 4u);
  EXPECT_THAT(results[0].error, StartsWith("未收到 BL 0x02C0 就绪帧"));
  EXPECT_EQ(results[1].port, "/dev/talvex-missing");
  EXPECT_FALSE(results[1].error.empty());
  EXPECT_EQ(results[2].version, "8.01.10");
  EXPECT_TRUE(results[2].error.empty());
  EXPECT_THAT(results[3].error, StartsWith("未收到 BL 0x02C0 就绪帧"));
  // The lower bound shows that a silent port gets its full 4 s; one after the other, the two would
  // need 8 s.
  EXPECT_GE(elapsed, 4s);
  EXPECT_LT(elapsed, 6s) << "two silent ports in parallel take one probe time";
}

TEST_F(FirmwareCommandsTest, TheConnectedRadiosPortIsNotOpened) {
  auto radio = std::make_shared<radiosim::SimRadio>();
  auto radioServer = radiosim::PtyServer::open(radio).value();
  auto connected = call("connectRadio", {{"port", radioServer->slavePath()}});
  ASSERT_TRUE(connected) << connected.error().text();
  // Counted after connecting, so that any handshake caused by the probe would show as a difference
  // below.
  const unsigned handshakes = radio->stats().handshakes;

  // The session's own port is passed as the one in use, and it is answered with an error in place
  // of a version.
  auto results = ui::probeBootPorts(cps::Context::background(), {radioServer->slavePath()},
                                    app.portInUse(), app.dependencies().openSerial);
  EXPECT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].error, "该端口由当前电台会话占用，断开后可检测");
  EXPECT_TRUE(results[0].version.empty());
  EXPECT_TRUE(app.snapshotStatus().connected);
  EXPECT_EQ(radio->stats().handshakes, handshakes);
}

TEST_F(FirmwareCommandsTest, AFlashClosesTheRadioSessionJournalsAndUnstagesTheFirmware) {
  auto radio = std::make_shared<radiosim::SimRadio>();
  auto radioServer = radiosim::PtyServer::open(radio).value();
  // The radio sits on another port than the boot loader, and the flash must end its session all
  // the same.
  ASSERT_TRUE(call("connectRadio", {{"port", radioServer->slavePath()}}));
  BootOnPty target;
  Json chosen = choose();
  // Drops what connecting and choosing reported, because the journal and the first progress report
  // are compared exactly below.
  clearEvents();

  auto flashed = call("flashFirmware", {{"port", target.path()}, {"confirmation", chosen["confirmation"]}});
  ASSERT_TRUE(flashed) << flashed.error().text();
  EXPECT_EQ((*flashed)["bootVersion"], "8.01.10");
  EXPECT_EQ((*flashed)["applicationVersion"], TEST_FIRMWARE_VERSION);
  EXPECT_EQ((*flashed)["message"], "所有程序块已由 BL 确认。设备重启后请重新连接，并核对应用版本和升级后功能。");
  EXPECT_FALSE(app.snapshotStatus().connected) << "the radio session was closed first";
  EXPECT_TRUE(target.boot->stats().complete);

  const std::size_t total = testBlocks();
  // The journal is expected to name blocks 1, 32 and the last. With exactly 32 blocks the last two
  // would be the same line, so the container must be larger.
  ASSERT_GE(total, 33u);
  EXPECT_THAT(journal(), ElementsAre(cps::formatMessage("info BL 已确认 1/%d 块", total),
                                     cps::formatMessage("info BL 已确认 32/%d 块", total),
                                     cps::formatMessage("info BL 已确认 %d/%d 块", total, total),
                                     cps::formatMessage("success BL 8.01.10 已确认全部程序块；设备应启动 %s",
                                                        TEST_FIRMWARE_VERSION)));
  auto reports = progress();
  ASSERT_FALSE(reports.empty());
  // The first report comes while the port is being opened, with done and total still at zero.
  EXPECT_EQ(reports.front(), Json({{"stage", "boot"}, {"done", 0}, {"total", 0}, {"message", "打开 BL 串口 " + target.path()}}));
  EXPECT_EQ(reports.back()["stage"], "done");
  EXPECT_FALSE(app.processStaged<ui::StagedFirmware>().get()) << "a flashed firmware is unstaged";
}

TEST_F(FirmwareCommandsTest, AStoppedFlashKeepsTheFirmwareStagedForARepeat) {
  BootOnPty target;
  Json chosen = choose();
  // Blocks count from 0 here: blocks 0 and 1 are confirmed before the refusal, which gives the 2
  // in the error.
  target.boot->rejectBlock(2);
  auto stopped = call("flashFirmware", {{"port", target.path()}, {"confirmation", chosen["confirmation"]}});
  ASSERT_FALSE(stopped);
  EXPECT_THAT(stopped.error().text(), StartsWith(cps::formatMessage("升级中断，BL 已确认 2/%d 块", testBlocks())));
  ASSERT_TRUE(app.processStaged<ui::StagedFirmware>().get());

  // The same phrase is still good, as the firmware was not chosen anew. The simulator now takes
  // every block, so its refusal held for one attempt only.
  auto repeated = call("flashFirmware", {{"port", target.path()}, {"confirmation", chosen["confirmation"]}});
  ASSERT_TRUE(repeated) << repeated.error().text();
  EXPECT_TRUE(target.boot->stats().complete);
}

TEST_F(FirmwareCommandsTest, AnAbortedFlashIsASilentCancellationAndKeepsTheFirmware) {
  // The cancel has to land after the third block and before the last, so the transfer must not be
  // over too soon.
  BootOnPty target({.wireTime = true});
  Json chosen = choose();
  auto ctx = cps::Context::background().withCancel();
  // Polls until three blocks have arrived, then cancels while the main thread is inside the
  // command. The thread uses target and ctx by reference; being declared after them, it is joined
  // before they are destroyed.
  std::jthread aborter([&] {
    while (target.boot->stats().blocks < 3) std::this_thread::sleep_for(5ms);
    ctx.cancel();
  });
  auto aborted = call("flashFirmware", {{"port", target.path()}, {"confirmation", chosen["confirmation"]}}, ctx);
  ASSERT_FALSE(aborted);
  // An abort is reported with the same kind as a closed dialog, which a caller can tell from a
  // real failure.
  EXPECT_EQ(aborted.error().kind(), cps::ErrorKind::DialogCancelled);
  EXPECT_FALSE(target.boot->stats().complete);
  EXPECT_TRUE(app.processStaged<ui::StagedFirmware>().get());
  // The command must release its hold on the app on this path too.
  EXPECT_FALSE(app.snapshotStatus().busy);
}

}  // namespace
