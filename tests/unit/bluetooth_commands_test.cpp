/*
 * Runs the app's Bluetooth commands against a simulated radio behind a simulated central. Commands
 * are looked up by name and called with JSON arguments; their results come back directly, while
 * progress, status and journal entries arrive as events in an attached log. Connecting accepts
 * only addresses found by the latest scan, so the tests scan first. A lost link is reported
 * outside the call that a test makes, which is why those tests wait for the status event.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "app_access.hpp"
#include "event_log.hpp"
#include "sim_central.hpp"
#include "ui/commands/bindings.hpp"
#include "ui/core/app.hpp"

namespace {

using namespace std::chrono_literals;
using ui::Json;

// Written as the app reports it; the central advertises the same address in lower case.
constexpr const char* kRadioAddress = "C0:FF:EE:00:00:01";

class BluetoothCommandsTest : public ::testing::Test {
 protected:
  BluetoothCommandsTest() {
    // The speaker has the stronger signal, so the radio coming first in a scan shows that a match
    // outweighs strength.
    central->advertisements = {{"c0:ff:ee:00:00:01", "Talvex-UV", -48, true}, {"11:22:33:44:55:66", "Speaker", -30, false}};
    app.configure([&](ui::Dependencies& uses) { uses.bluetoothCentral = central; });
    app.configure([&](ui::Dependencies& uses) { uses.bluetoothScanTime = 30ms; });
    // Attached before a test can call a command, so the log holds the events from the first
    // command on.
    events.attach(app);
  }

  cps::Result<Json> call(const std::string& command, const Json& args = Json::object(),
                         const cps::Context& ctx = cps::Context::background()) {
    return commands.at(command)(ctx, args);
  }

  // Uses EXPECT because the ASSERT macros return without a value and cannot stand in a function
  // that returns one. A failed connect gives a null Json.
  Json scanAndConnect() {
    auto scanned = call("scanBluetooth");
    EXPECT_TRUE(scanned) << scanned.error().text();
    auto connected = call("connectBluetooth", {{"address", kRadioAddress}});
    EXPECT_TRUE(connected) << connected.error().text();
    return connected ? *connected : Json();
  }

  std::vector<Json> payloadsOf(std::string_view name) { return events.payloadsOf(name); }

  // The status event of a lost link, once the watcher has sent it.
  std::optional<Json> awaitDisconnectedStatus() {
    // Reads the whole log again every 10 ms for up to 5 s. The first status that says disconnected
    // is returned, so one sent before the loss would be mistaken for it.
    const auto until = cps::Clock::now() + 5s;
    while (cps::Clock::now() < until) {
      for (const Json& status : payloadsOf("status")) {
        if (!status["connected"].get<bool>()) return std::optional<Json>(status);
      }
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }

  // Checks a loss in three places: the status event, a warning in the journal, and the answer to a
  // later status command. A failed ASSERT in here ends only this helper, and the calling test goes
  // on.
  void expectLostWith(const std::string& reason) {
    auto status = awaitDisconnectedStatus();
    ASSERT_TRUE(status) << "no status event after the link died";
    EXPECT_EQ((*status)["lastError"], "蓝牙连接已断开：" + reason);
    EXPECT_FALSE(status->contains("bluetooth"));
    // The whole journal is searched, because the warning need not be its last entry.
    bool warned = false;
    for (const Json& entry : payloadsOf("journal")) {
      warned = warned || (entry["level"] == "warning" && entry["message"] == "蓝牙连接已断开：" + reason);
    }
    EXPECT_TRUE(warned);
    auto after = call("status");
    EXPECT_FALSE((*after)["connected"].get<bool>());
  }

  // The order of these members matters: the central is built from the radio and the command table
  // from the app, and members are initialized in the order of their declaration.
  std::shared_ptr<radiosim::SimRadio> sim = std::make_shared<radiosim::SimRadio>(radiosim::Options{.bluetooth = true});
  std::shared_ptr<testing_support::SimCentral> central = std::make_shared<testing_support::SimCentral>(sim);
  ui::App app{"test"};
  ui::CommandTable commands = ui::Bindings(app);
  testing_support::EventLog events;
};

TEST_F(BluetoothCommandsTest, ScanListsRadiosFirstAndConnectFindsTheAddressInAnySpelling) {
  auto scanned = call("scanBluetooth");
  ASSERT_TRUE(scanned) << scanned.error().text();
  const Json& devices = (*scanned)["devices"];
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0], (Json{{"address", kRadioAddress}, {"name", "Talvex-UV"}, {"rssi", -48}, {"matched", true}}));
  EXPECT_EQ(devices[1]["matched"], false);
  ASSERT_FALSE(payloadsOf("progress").empty());
  EXPECT_EQ(payloadsOf("progress")[0], (Json{{"stage", "ble"}, {"done", 0}, {"total", 0}, {"message", "正在搜索低功耗蓝牙设备"}}));

  // Blanks around the address and lower-case letters are both accepted, and the status below shows
  // the address in its upper-case form.
  auto connected = call("connectBluetooth", {{"address", "  c0:ff:ee:00:00:01 "}});
  ASSERT_TRUE(connected) << connected.error().text();
  const Json& status = (*connected)["status"];
  EXPECT_TRUE(status["connected"].get<bool>());
  EXPECT_EQ(status["transport"], "bluetooth");
  EXPECT_EQ(status["bluetooth"]["address"], kRadioAddress);
  EXPECT_EQ(status["port"], kRadioAddress);
  EXPECT_EQ(status["device"], "Talvex-UV");
  EXPECT_EQ(status["kind"], "低功耗蓝牙");
  EXPECT_EQ(status["version"], "8.01.49");
  EXPECT_EQ(payloadsOf("journal").back()["message"], "已连接蓝牙电台，应用版本 8.01.49");
}

TEST_F(BluetoothCommandsTest, TheSessionReadsOverTheLink) {
  // Written into the radio before connecting, so the name that readDeviceInfo returns must have
  // come over the link. The zero byte ends it after "UV-K6".
  ASSERT_TRUE(sim->poke(0x14060, cps::Bytes{'U', 'V', '-', 'K', '6', 0}));
  scanAndConnect();
  auto info = call("readDeviceInfo");
  ASSERT_TRUE(info) << info.error().text();
  EXPECT_EQ((*info)["name"], "UV-K6");
  EXPECT_EQ((*info)["battery"], 80);
  auto region = call("readRegion", {{"id", "general"}});
  ASSERT_TRUE(region) << region.error().text();
  // Thirteen reads in all. A change that reads a block twice, or one block more, shows up here
  // even when the values stay right.
  EXPECT_EQ(sim->stats().reads, 2u + 8u + 3u) << "two name blocks, the attribute table and three blocks of settings";
}

TEST_F(BluetoothCommandsTest, ConnectRefusesUnscannedDevicesAndOpenSessions) {
  // The central does advertise this address, but no scan has run yet, so the app does not know it.
  auto unscanned = call("connectBluetooth", {{"address", kRadioAddress}});
  ASSERT_FALSE(unscanned);
  EXPECT_EQ(unscanned.error().code(), "ble_device_required");
  EXPECT_EQ(unscanned.error().text(), "请选择本次扫描发现的蓝牙设备");
  scanAndConnect();
  // The address is now known from a scan, so it is the open session that gets the refusal.
  auto again = call("connectBluetooth", {{"address", kRadioAddress}});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code(), "radio_connected");
  EXPECT_EQ(again.error().text(), "请先关闭当前连接或工程");
}

TEST_F(BluetoothCommandsTest, WithoutACentralBothCommandsSendTheUserToTheCableAndTheBootstrapSaysSo) {
  EXPECT_EQ((*call("bootstrap"))["bluetoothAvailable"], true);
  // Scanned while there still is a central, so that the connect below is refused for want of a
  // central and not for want of a scan.
  ASSERT_TRUE(call("scanBluetooth"));
  app.configure([&](ui::Dependencies& uses) { uses.bluetoothCentral = nullptr; });
  EXPECT_EQ((*call("bootstrap"))["bluetoothAvailable"], false);
  const std::pair<const char*, Json> calls[] = {{"scanBluetooth", Json::object()},
                                                {"connectBluetooth", {{"address", kRadioAddress}}}};
  for (const auto& [command, args] : calls) {
    SCOPED_TRACE(command);
    auto refused = call(command, args);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code(), "bluetooth_unsupported");
    EXPECT_EQ(refused.error().text(), "此版本暂不支持蓝牙，请使用 USB 数据线");
  }
  EXPECT_EQ(payloadsOf("progress").size(), 1u) << "only the scan that had a central reported progress";
  EXPECT_FALSE((*call("status"))["connected"].get<bool>());
}

TEST_F(BluetoothCommandsTest, ACancelledScanForgetsTheEarlierDevices) {
  ASSERT_TRUE(call("scanBluetooth"));
  // Long enough for the cancel after 50 ms to fall inside the scan.
  app.configure([&](ui::Dependencies& uses) { uses.bluetoothScanTime = 5s; });
  auto ctx = cps::Context::background().withCancel();
  std::jthread canceller([&] {
    std::this_thread::sleep_for(50ms);
    ctx.cancel();
  });
  auto cancelled = call("scanBluetooth", Json::object(), ctx);
  ASSERT_FALSE(cancelled);
  // The command reports a cancelled context as the dialog kind, unlike ble::Scan, which returns
  // the plain cancellation.
  EXPECT_TRUE(cancelled.error().is(cps::ErrorKind::DialogCancelled)) << cancelled.error().text();
  // This address was found by the first scan. The cancelled one has cleared the list, so an old
  // result cannot be connected to.
  auto connect = call("connectBluetooth", {{"address", kRadioAddress}});
  ASSERT_FALSE(connect);
  EXPECT_EQ(connect.error().code(), "ble_device_required");
}

TEST_F(BluetoothCommandsTest, TheRadioTurningBluetoothOffClosesTheSession) {
  scanAndConnect();
  // No command is running when the link goes, so the loss must be noticed without one.
  sim->dieAfter(0);
  expectLostWith("电台断开了蓝牙连接");
}

TEST_F(BluetoothCommandsTest, AReplyTimeoutKillsTheLinkAndTheSession) {
  scanAndConnect();
  sim->inject(radiosim::Fault::DropReply);
  auto read = call("readRegion", {{"id", "general"}});
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().code(), "timeout");
  // The command failed with the code "timeout"; the session ends with the link's own text for the
  // missed deadline.
  expectLostWith("操作超时（context deadline exceeded）");
}

TEST_F(BluetoothCommandsTest, ANotificationFloodKillsTheLink) {
  scanAndConnect();
  // No command is reading, so the notifications pile up until the queue overflows.
  central->current()->gatt().flood(40);
  expectLostWith("蓝牙通知队列溢出，请重新连接");
}

TEST_F(BluetoothCommandsTest, DisconnectingIsNoLoss) {
  scanAndConnect();
  ASSERT_TRUE(call("disconnectRadio"));
  // Nothing is expected to happen, so there is no event to wait for. The pause gives a mistaken
  // loss warning time to appear.
  std::this_thread::sleep_for(50ms);
  for (const Json& entry : payloadsOf("journal")) EXPECT_NE(entry["level"], "warning") << entry.dump();
  EXPECT_EQ(ui::AppAccess::lastError(app), "");
}

TEST_F(BluetoothCommandsTest, AFailedHandshakeLeavesNothingConnected) {
  // The application version is the one the other tests connect with, so the parameter version 1 is
  // what the handshake refuses.
  sim->setOptions(radiosim::Options{.ParamsVersion = 1, .bluetooth = true});
  ASSERT_TRUE(call("scanBluetooth"));
  auto connected = call("connectBluetooth", {{"address", kRadioAddress}});
  ASSERT_FALSE(connected);
  EXPECT_EQ(connected.error().text(), "该蓝牙设备的应用版本 \"8.01.49\" 或参数版本 1 尚未适配");
  EXPECT_FALSE((*call("status"))["connected"].get<bool>());
}

TEST_F(BluetoothCommandsTest, CancellingTheHandshakeStopsItAtOnce) {
  // Set before connecting, so the handshake is left waiting for an answer when the cancel comes
  // after 100 ms.
  sim->inject(radiosim::Fault::DropReply);
  ASSERT_TRUE(call("scanBluetooth"));
  auto ctx = cps::Context::background().withCancel();
  std::jthread canceller([&] {
    std::this_thread::sleep_for(100ms);
    ctx.cancel();
  });
  const auto start = cps::Clock::now();
  auto connected = call("connectBluetooth", {{"address", kRadioAddress}}, ctx);
  // Two seconds lie below the reply deadline, so passing means that the cancel ended the wait.
  EXPECT_LT(cps::Clock::now() - start, 2s) << "not the 3 s reply deadline";
  ASSERT_FALSE(connected);
  EXPECT_TRUE(connected.error().is(cps::ErrorKind::DialogCancelled)) << connected.error().text();
  EXPECT_FALSE((*call("status"))["connected"].get<bool>());
}

}  // namespace
