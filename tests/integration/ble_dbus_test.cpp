// The Bluetooth LE transport against a BlueZ-shaped service on a private D-Bus, whose
// radio is the simulated one: the real BlueZ client in process, and the program over
// --stdio.
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "ble/bluez_central.hpp"
#include "ble/transport.hpp"
#include "cps/session/radio.hpp"
#include "private_bus.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::Json;
using testing_support::PrivateBus;
using testing_support::RadioSim;

// The simulated radio's address in the upper-case form that a scan reports. scanAndConnect passes
// the same address in lower case with a leading space, so comparisons use this constant and not
// what was typed.
constexpr const char* kRadioAddress = "C0:FF:EE:00:00:01";

std::vector<std::string> addressesOf(const std::vector<ble::Device>& devices) {
  std::vector<std::string> out;
  for (const auto& d : devices) out.push_back(d.address);
  return out;
}

// Drives the BLE client in process. The bus is declared before central, so it is constructed first
// and destroyed last; swapping the two would create the client with no private bus up.
class BluezTest : public ::testing::Test {
 protected:
  // Scans and opens the first device found. It returns null on failure, because a gtest ASSERT
  // cannot be used in a function that returns a value. An empty scan result also gives null
  // without recording a failure here, so callers must assert the link before using it.
  std::shared_ptr<ble::Link> connect(RadioSim& sim) {
    // With the BlueZ arguments ptyPath yields a ready marker and not a path. Checking it first
    // keeps the scan from starting before the simulated service is up.
    EXPECT_EQ(sim.ptyPath(), "bluez ready");
    auto devices = ble::Scan(cps::Context::background(), *central, 300ms);
    EXPECT_TRUE(devices) << devices.error().text();
    if (!devices || devices->empty()) return nullptr;
    // Taking the front device relies on the scan order that
    // ScanOrdersRadiosFirstAndLeavesOutNamelessStrangers checks: the matching radio comes before
    // other devices.
    auto link = ble::Open(cps::Context::background(), *central, devices->front());
    EXPECT_TRUE(link) << link.error().text();
    return link ? *link : nullptr;
  }

  // Polls every 10 ms, since the link dies on its own some time after the control command
  // returned. The state is read once more after the loop, so a death during the last sleep still
  // counts.
  static bool diesWithin(ble::Link& link, std::chrono::milliseconds limit) {
    const auto until = cps::Clock::now() + limit;
    while (!link.dead() && cps::Clock::now() < until) std::this_thread::sleep_for(10ms);
    return link.dead();
  }

  PrivateBus bus;
  std::shared_ptr<ble::Central> central = ble::bluezCentral();
};

TEST_F(BluezTest, ScanOrdersRadiosFirstAndLeavesOutNamelessStrangers) {
  RadioSim sim(testing_support::bluezRadioArgs({"--ble-device", "11:22:33:44:55:66,Speaker,-30",
                                                "--ble-device", "22:22:22:22:22:22,TALVEX_K6,-70",
                                                "--ble-device", "33:33:33:33:33:33,,-20",
                                                "--ble-device", "44:44:44:44:44:44,,-90,service",
                                                "--ble-device", "55:55:55:55:55:55,corvin-cps,-60"}));
  ASSERT_EQ(sim.ptyPath(), "bluez ready");
  auto devices = ble::Scan(cps::Context::background(), *central, 300ms);
  ASSERT_TRUE(devices) << devices.error().text();
  // Matched devices come first by falling signal: -48, -60, -70, -90. The speaker follows although
  // its -30 is stronger than all of them, because it does not match. The device at -20 has neither
  // a name nor the service and is left out.
  EXPECT_EQ(addressesOf(*devices), (std::vector<std::string>{kRadioAddress, "55:55:55:55:55:55", "22:22:22:22:22:22",
                                                             "44:44:44:44:44:44", "11:22:33:44:55:66"}));
  EXPECT_EQ(devices->front(), (ble::Device{kRadioAddress, "Talvex-UV", -48, true}));
  // A device without a name is kept when it offers the service: it counts as matched and its name
  // stays empty.
  EXPECT_EQ((*devices)[3], (ble::Device{"44:44:44:44:44:44", "", -90, true}));
  EXPECT_FALSE(devices->back().matched);
  // A second scan finds the devices BlueZ already knows.
  auto again = ble::Scan(cps::Context::background(), *central, 300ms);
  ASSERT_TRUE(again) << again.error().text();
  // Addresses and their order are compared here, not signal or name;
  // EveryScanFindsTheRadioThatBlueZAlreadyKnows compares whole devices.
  EXPECT_EQ(addressesOf(*again), addressesOf(*devices));
}

TEST_F(BluezTest, TheSessionReadsAndWritesOverGatt) {
  RadioSim sim(testing_support::bluezRadioArgs({"--ble-latency", "5"}));
  // Seeds the simulated memory directly, not over the link, so these five bytes must not show up
  // in the "written" list below.
  sim.setBytes(0x2E000, "48656C6C6F");
  auto link = connect(sim);
  ASSERT_TRUE(link);
  EXPECT_EQ(link->Battery(cps::Context::background()), 80);
  auto radio = cps::Radio::OpenBluetoothRadio(link);
  ASSERT_TRUE(radio) << radio.error().text();
  // Asks for 128 bytes, though the test compares just the five seeded ones at the start.
  auto block = (*radio)->ReadBlock(0x2E000, 128);
  ASSERT_TRUE(block) << block.error().text();
  EXPECT_EQ(cps::Bytes(block->begin(), block->begin() + 5), (cps::Bytes{'H', 'e', 'l', 'l', 'o'}));
  ASSERT_TRUE((*radio)->WriteBlock(0x2E100, cps::Bytes{1, 2, 3}));
  EXPECT_EQ(sim.control("get 0x2E100 3"), "ok 010203");
  // One range of address and length: three bytes at 0x2E100. Opening the session and reading a
  // block must therefore have written nothing else.
  EXPECT_EQ(sim.control("written"), "ok 0x02E100:3");
  EXPECT_TRUE(link->Close());
}

TEST_F(BluezTest, WithoutABatteryServiceTheLevelIsUnknown) {
  RadioSim sim(testing_support::bluezRadioArgs({"--battery", "none"}));
  auto link = connect(sim);
  ASSERT_TRUE(link);
  // An unknown level is an empty optional, which callers can tell from a battery at 0. The missing
  // service must not stop the connection either.
  EXPECT_EQ(link->Battery(cps::Context::background()), std::nullopt);
}

TEST_F(BluezTest, TheRadioDroppingTheConnectionKillsTheLink) {
  RadioSim sim(testing_support::bluezRadioArgs());
  auto link = connect(sim);
  ASSERT_TRUE(link);
  ASSERT_EQ(sim.control("ble-off"), "ok");
  ASSERT_TRUE(diesWithin(*link, 5s));
  // Err() is dereferenced, so the ASSERT on diesWithin has to come first: a live link may have no
  // error to show.
  EXPECT_EQ(link->Err()->text(), "电台断开了蓝牙连接");
}

TEST_F(BluezTest, ANotificationFloodKillsTheLink) {
  RadioSim sim(testing_support::bluezRadioArgs());
  auto link = connect(sim);
  ASSERT_TRUE(link);
  // No session is opened on this link, so nothing in the test takes notifications off its queue.
  // The 40 sent here are enough to overflow it, and the link must die instead of silently losing
  // some.
  ASSERT_EQ(sim.control("ble-flood 40"), "ok");
  ASSERT_TRUE(diesWithin(*link, 5s));
  EXPECT_EQ(link->Err()->text(), "蓝牙通知队列溢出，请重新连接");
}

// BlueZ keeps the devices it has seen and, once paired, knows them before any scan; a
// discovery then reports such a device by its signal strength alone.
TEST_F(BluezTest, EveryScanFindsTheRadioThatBlueZAlreadyKnows) {
  const std::vector<std::string> others{"--ble-device", "22:22:22:22:22:22,TALVEX_K6,-70",
                                        // Nameless: BlueZ's alias for it is its address, no name.
                                        "--ble-device", "33:33:33:33:33:33,,-20",
                                        // Known from before and out of range: never listed.
                                        "--ble-device", "66:66:66:66:66:66,Talvex-Old,"};
  // Whole devices are compared, so a repeated scan must still give the name and the match, even
  // when discovery itself reports nothing but the signal.
  const std::vector<ble::Device> expected{{kRadioAddress, "Talvex-UV", -48, true},
                                          {"22:22:22:22:22:22", "TALVEX_K6", -70, true}};
  // Four rounds: paired or not, each with a first scan that ends or is cancelled. Every round
  // starts a new simulator, while central stays the same, so the client also has to cope with the
  // service going away and coming back.
  for (bool paired : {false, true}) {
    for (bool cancelFirst : {false, true}) {
      SCOPED_TRACE(std::string(paired ? "paired" : "unpaired") + (cancelFirst ? ", first scan cancelled" : ", first scan ended"));
      auto args = others;
      if (paired) args.emplace_back("--ble-paired");
      RadioSim sim(testing_support::bluezRadioArgs(args));
      ASSERT_EQ(sim.ptyPath(), "bluez ready");
      if (cancelFirst) {
        const auto ctx = cps::Context::background().withCancel();
        // The thread holds a copy of the context, and cancelling the copy cancels the scan that
        // uses the original. The jthread joins at the end of this block, before the second scan
        // starts.
        std::jthread canceller([ctx] {
          std::this_thread::sleep_for(100ms);
          ctx.cancel();
        });
        // The 5 s scan is far longer than the 100 ms before the cancel, so the cancel lands while
        // discovery is running.
        auto cancelled = ble::Scan(ctx, *central, 5s);
        ASSERT_FALSE(cancelled);
        EXPECT_TRUE(cancelled.error().is(cps::ErrorKind::Cancelled)) << cancelled.error().text();
      } else {
        auto first = ble::Scan(cps::Context::background(), *central, 300ms);
        ASSERT_TRUE(first) << first.error().text();
        EXPECT_EQ(*first, expected);
      }
      auto again = ble::Scan(cps::Context::background(), *central, 300ms);
      ASSERT_TRUE(again) << again.error().text();
      // An ASSERT, because the next step opens the front device, which has to exist and be the
      // radio.
      ASSERT_EQ(*again, expected);
      auto link = ble::Open(cps::Context::background(), *central, again->front());
      ASSERT_TRUE(link) << link.error().text();
      // Opening a session shows that the device found again is usable and not merely listed.
      EXPECT_TRUE(cps::Radio::OpenBluetoothRadio(*link));
      EXPECT_TRUE((*link)->Close());
    }
  }
}

TEST_F(BluezTest, WithoutUsableBluetoothTheScanSaysTheComputerHasNone) {
  struct Case {
    const char* label;
    std::vector<std::string> simArgs;  // empty: no BlueZ on the bus
    std::string text;
  };
  const std::vector<Case> cases{
      {"no BlueZ", {}, "扫描低功耗蓝牙：这台电脑没有可用的蓝牙适配器：系统没有运行 BlueZ 蓝牙服务"},
      {"no adapter", {"--ble-adapter", "none"}, "扫描低功耗蓝牙：这台电脑没有可用的蓝牙适配器"},
      {"adapter off", {"--ble-adapter", "off"}, "扫描低功耗蓝牙：这台电脑没有可用的蓝牙适配器：蓝牙适配器未开启"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Optional, so that the first case runs with no service on the bus. It is destroyed at the end
    // of each round, which removes one case's adapter before the next case begins.
    std::optional<RadioSim> sim;
    if (!c.simArgs.empty()) sim.emplace(testing_support::bluezRadioArgs(c.simArgs));
    auto refused = ble::Scan(cps::Context::background(), *central, 300ms);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), c.text);
  }
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/talvex-bus", 1);
  // central was created before the address changed, so this expects the bus address to be looked
  // up when scanning. The step comes last because the changed variable stays in the environment.
  auto noBus = ble::Scan(cps::Context::background(), *central, 300ms);
  ASSERT_FALSE(noBus);
  // Compares the beginning alone, leaving the connection error inside the parentheses open.
  EXPECT_TRUE(noBus.error().text().starts_with("扫描低功耗蓝牙：这台电脑没有可用的蓝牙适配器：无法连接系统 D-Bus（"))
      << noBus.error().text();
}

// Runs the same radio through the whole program. Replies answer calls, while status, journal and
// progress arrive as events that the helpers below search.
class BluetoothProgramTest : public testing_support::StdioProgramTest {
 protected:
  // Scans and connects over --stdio; the connect result.
  Json scanAndConnect(testing_support::CpsProgram& program) {
    Json scanned = program.call("scanBluetooth");
    EXPECT_EQ(scanned["devices"][0]["address"], kRadioAddress);
    // The lower case and the leading space are deliberate: the program has to accept an address
    // typed this way.
    return program.call("connectBluetooth", {{"address", " c0:ff:ee:00:00:01"}});
  }

  // Later events overwrite earlier ones, so the newest status wins. With no status event the
  // result stays a default Json.
  static Json lastStatus(const testing_support::CpsProgram& program) {
    Json status;
    for (const Json& e : program.events()) {
      if (e["event"] == "status") status = e["payload"];
    }
    return status;
  }

  // The status of the lost session. It may come before the reply to the call that lost
  // it, while the test waited for that reply, so the events from `from` on count too.
  static void awaitDisconnected(testing_support::CpsProgram& program, std::size_t from) {
    const std::vector<Json>& events = program.events();
    for (std::size_t i = from; i < events.size(); ++i) {
      // A status without a "connected" field defaults to true here, so it is not taken for a lost
      // session.
      if (events[i]["event"] == "status" && events[i]["payload"].value("connected", true) == false) return;
    }
    // Reached when no event received so far reports the loss, so waiting for a new one cannot miss
    // it.
    program.awaitEvent("status", "connected", false);
  }

  static bool warned(const testing_support::CpsProgram& program, const std::string& message) {
    for (const Json& e : program.events()) {
      if (e["event"] == "journal" && e["payload"]["level"] == "warning" && e["payload"]["message"] == message) return true;
    }
    return false;
  }

  PrivateBus bus;
};

TEST_F(BluetoothProgramTest, ConnectsReadsAndLosesTheRadio) {
  RadioSim sim(testing_support::bluezRadioArgs());
  testing_support::CpsProgram program(cacheDir);
  Json connected = scanAndConnect(program);
  EXPECT_EQ(connected["status"]["transport"], "bluetooth");
  EXPECT_EQ(connected["status"]["bluetooth"]["name"], "Talvex-UV");
  Json region = program.call("readRegion", {{"id", "general"}});
  EXPECT_EQ(region["blocks"], 3) << region.dump().substr(0, 200);

  ASSERT_EQ(sim.control("ble-off"), "ok");
  // The radio drops while no call is in flight, so no reply can overtake the status and a plain
  // wait is enough. AMissedReplyEndsTheSession needs awaitDisconnected instead.
  program.awaitEvent("status", "connected", false);
  EXPECT_TRUE(warned(program, "蓝牙连接已断开：电台断开了蓝牙连接"));
  EXPECT_EQ(lastStatus(program)["lastError"], "蓝牙连接已断开：电台断开了蓝牙连接");
}

// A scan that ran to its end or was cancelled leaves BlueZ knowing the radio, which the
// next discovery then reports by its signal strength alone.
TEST_F(BluetoothProgramTest, AScanAfterOneThatRanToItsEndFindsTheRadioAgain) {
  RadioSim sim(testing_support::bluezRadioArgs());
  testing_support::CpsProgram program(cacheDir);
  // This scan runs to its end; the second one is inside scanAndConnect, in the same program
  // process.
  EXPECT_EQ(program.call("scanBluetooth")["devices"][0]["address"], kRadioAddress);
  EXPECT_EQ(scanAndConnect(program)["status"]["transport"], "bluetooth");
}

TEST_F(BluetoothProgramTest, AScanAfterACancelledOneFindsTheRadioAndConnects) {
  RadioSim sim(testing_support::bluezRadioArgs());
  testing_support::CpsProgram program(cacheDir);
  // send returns the request's id without waiting for the reply, which makes it possible to cancel
  // the scan while it runs.
  const int scan = program.send("scanBluetooth");
  // Waits until the scan reports progress, so the cancel meets a running scan and not one still to
  // start.
  program.awaitEvent("progress", "stage", "ble");
  program.cancel(scan);
  EXPECT_TRUE(program.await(scan).contains("error"));
  EXPECT_EQ(scanAndConnect(program)["status"]["transport"], "bluetooth");
}

TEST_F(BluetoothProgramTest, AMissedReplyEndsTheSession) {
  RadioSim sim(testing_support::bluezRadioArgs());
  testing_support::CpsProgram program(cacheDir);
  scanAndConnect(program);
  // Counted after connecting, so a "not connected" status from before the session is not mistaken
  // for its loss.
  const std::size_t connectedAt = program.events().size();
  // A single lost reply is enough: the call fails with a timeout and the session ends with it,
  // instead of continuing on a link where a late reply could be taken for the next one.
  ASSERT_EQ(sim.control("drop 1"), "ok");
  Json failed = program.callError("readRegion", {{"id", "general"}});
  EXPECT_EQ(failed["code"], "timeout");
  awaitDisconnected(program, connectedAt);
  EXPECT_EQ(lastStatus(program)["lastError"], "蓝牙连接已断开：操作超时（context deadline exceeded）");
}

}  // namespace
