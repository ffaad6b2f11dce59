/*
 * Drives Bluetooth scanning and link opening against a fake central, so the tests need no adapter
 * and can set each failure and delay. A test fills the fake with advertisements, delays or errors,
 * calls ble::Scan or ble::Open, and then checks both the result and what the fake recorded, such
 * as stop attempts, connected addresses and disconnects. The tests that open a link share a
 * fixture whose radio and peripheral must be changed before open() is called.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ble/transport.hpp"
#include "fake_central.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::FakeCentral;

constexpr auto kShortScan = 30ms;

std::vector<std::string> addressesOf(const std::vector<ble::Device>& devices) {
  std::vector<std::string> addresses;
  for (const auto& d : devices) addresses.push_back(d.address);
  return addresses;
}

TEST(BluetoothNames, RadioNamesMatchInAnySpelling) {
  struct Case {
    const char* name;
    bool matches;
  };
  // "Talvex" names match by their beginning, whatever follows, so "Talvex-x" is taken and
  // "xTalvex" is not. The Corvin names match only as a whole: "corvin_cps" is taken but "corvin
  // cps 2" is refused. Letter case, spaces, hyphens and underscores make no difference.
  const Case cases[] = {{"Talvex-x", true},   {"TALVEX_x", true},   {"talvex", true},     {"T a l v e x UV", true},
                        {"CORVIN-CPS", true}, {"corvin_cps", true}, {"Corvin", true},     {"corvin cps 2", false},
                        {"xTalvex", false},   {"Baofeng", false},   {"", false},          {"corvi", false}};
  for (const Case& c : cases) EXPECT_EQ(ble::matchesName(c.name), c.matches) << c.name;
}

TEST(BluetoothScan, ListsRadiosAndNamedDevicesInOrder) {
  FakeCentral central;
  central.advertisements = {
      {"aa:00:00:00:00:01", "", std::nullopt, false},       // neither service nor name: left out
      {"aa:00:00:00:00:02", "", -80, true},                 // the service without a name: a radio
      {"AA:00:00:00:00:03", "Talvex-UV", -70, false},
      {"AA:00:00:00:00:04", "TALVEX_K6", -40, false},
      {"AA:00:00:00:00:05", "Headphones", -30, false},      // named, not a radio: after the radios
      {"AA:00:00:00:00:06", "CORVIN-CPS", std::nullopt, false},
      {"AA:00:00:00:00:03", "Talvex-UV", -75, false},       // the latest advertisement replaces the first
  };
  auto devices = ble::Scan(cps::Context::background(), central, kShortScan);
  ASSERT_TRUE(devices) << devices.error().text();
  // The radios run from strong to weak: -40, -75, -80. Address 06 has no strength, so its address
  // alone places it after the others. The headphones come last although their -30 is the strongest
  // signal.
  EXPECT_EQ(addressesOf(*devices), (std::vector<std::string>{"AA:00:00:00:00:04", "AA:00:00:00:00:03", "AA:00:00:00:00:02",
                                                             "AA:00:00:00:00:06", "AA:00:00:00:00:05"}));
  // The address was advertised in lower case and comes out in upper case, and the service alone
  // makes a nameless device a match.
  EXPECT_EQ((*devices)[2], (ble::Device{"AA:00:00:00:00:02", "", -80, true}));
  EXPECT_EQ((*devices)[1].rssi, -75);
  EXPECT_FALSE((*devices)[4].matched);
  // A finished scan has to stop discovery. More than one request is allowed, since a stop may have
  // to be repeated.
  EXPECT_GE(central.stopAttempts, 1);
}

TEST(BluetoothScan, SignalStrengthDecidesOnlyWhereBothHaveOne) {
  // By strength 01 (-40) goes before 03 (-70). 02 has no strength, so it is compared with both by
  // address and lands between them.
  std::vector<ble::Device> devices = {{"AA:00:00:00:00:03", "Talvex", -70, true},
                                      {"AA:00:00:00:00:02", "Talvex", std::nullopt, true},
                                      {"AA:00:00:00:00:01", "Talvex", -40, true}};
  ble::orderDevices(devices);
  EXPECT_EQ(addressesOf(devices), (std::vector<std::string>{"AA:00:00:00:00:01", "AA:00:00:00:00:02", "AA:00:00:00:00:03"}));
  // A strong signal gives no advantage over a device without one: 08 precedes 09 by address,
  // despite the -20.
  std::vector<ble::Device> pair = {{"AA:00:00:00:00:09", "Talvex", -20, true}, {"AA:00:00:00:00:08", "Talvex", std::nullopt, true}};
  ble::orderDevices(pair);
  EXPECT_EQ(pair[0].address, "AA:00:00:00:00:08");
}

// Starting discovery may take longer than the whole window on a busy computer; the
// window is the time spent listening.
TEST(BluetoothScan, TheScanListensForItsWholeWindowOnceTheStackScans) {
  FakeCentral slowToStart;
  slowToStart.startTime = 4 * kShortScan;
  ASSERT_TRUE(ble::Scan(cps::Context::background(), slowToStart, kShortScan));
  // Starting takes 120 ms and the window is 30 ms. A window counted from the call would be over
  // before the scanning began, and this difference would fall short.
  EXPECT_GE(slowToStart.firstStop - slowToStart.scanningSince, kShortScan);
}

TEST(BluetoothScan, ACancelledScanReturnsTheCancellationAtOnce) {
  FakeCentral central;
  central.advertisements = {{"AA:00:00:00:00:02", "Talvex", -50, true}};
  auto ctx = cps::Context::background().withCancel();
  // Declared after ctx, which it captures by reference, so its destructor joins the thread before
  // ctx goes away.
  std::jthread canceller([&] {
    std::this_thread::sleep_for(30ms);
    ctx.cancel();
  });
  const auto start = cps::Clock::now();
  auto devices = ble::Scan(ctx, central, 5s);
  // The bound lies far above the 30 ms until the cancel and far below the 5 s window, so a slow
  // computer passes and a scan that ignores the cancel fails.
  EXPECT_LT(cps::Clock::now() - start, 2s);
  // A device was advertised, yet the caller gets the cancellation and not a partial list.
  ASSERT_FALSE(devices);
  EXPECT_TRUE(devices.error().is(cps::ErrorKind::Cancelled));
  EXPECT_GE(central.stopAttempts, 1);
}

TEST(BluetoothScan, FailuresToStartOrStopAreScanFailures) {
  FakeCentral refusing;
  refusing.scanFailure = cps::Error::plain("这台电脑没有可用的蓝牙适配器");
  auto failed = ble::Scan(cps::Context::background(), refusing, kShortScan);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "扫描低功耗蓝牙：这台电脑没有可用的蓝牙适配器");

  FakeCentral slowToStop;
  slowToStop.stopFailures = 2;  // asked again every 20 ms until it stops
  ASSERT_TRUE(ble::Scan(cps::Context::background(), slowToStop, kShortScan));
  // Two refused stops and the one that succeeds make three.
  EXPECT_EQ(slowToStop.stopAttempts, 3);
}

// Each test gets a new fixture, so changes to the central or the radio do not reach the next test.
struct OpenFixture : ::testing::Test {
  FakeCentral central;
  ble::Device radio{"AA:BB:CC:DD:EE:01", "Talvex-UV", -50, true};

  cps::Result<std::shared_ptr<ble::Link>> open() { return ble::Open(cps::Context::background(), central, radio); }
};

TEST_F(OpenFixture, ConnectsAndSubscribes) {
  radio.address = "aa:bb:cc:dd:ee:01";
  auto link = open();
  ASSERT_TRUE(link) << link.error().text();
  // The radio's address was set in lower case; Open brings it to upper case before it reaches the
  // central.
  EXPECT_EQ(central.connectedAddresses, std::vector<std::string>{"AA:BB:CC:DD:EE:01"});
  // Delivered before the read, so that both bytes are there for it to take.
  central.peripheral->notify({7, 8});
  std::array<std::uint8_t, 2> buffer{};
  ASSERT_EQ((*link)->Read(buffer).value(), 2u);
  EXPECT_EQ(buffer[0], 7);
  EXPECT_EQ((*link)->Battery(cps::Context::background()), 80);
}

TEST_F(OpenFixture, RefusesAnAddressThatIsNotOne) {
  // In turn: empty, a group too few, a digit that is not hexadecimal, no separators, the wrong
  // separators, and one digit too many.
  for (const char* address : {"", "AA:BB:CC:DD:EE", "AA:BB:CC:DD:EE:0G", "AABBCCDDEE01", "AA-BB-CC-DD-EE-01", "AA:BB:CC:DD:EE:011"}) {
    radio.address = address;
    auto link = open();
    ASSERT_FALSE(link) << address;
    EXPECT_EQ(link.error().text(), "蓝牙地址格式无效") << address;
  }
  EXPECT_TRUE(central.connectedAddresses.empty());
}

TEST_F(OpenFixture, FailuresAfterConnectingLeaveNothingConnected) {
  struct Case {
    const char* name;
    void (*arrange)(testing_support::FakePeripheral&);
    const char* text;
  };
  // Each case breaks one step of opening. The lambdas capture nothing, which lets them convert to
  // the plain function pointer in the struct.
  const Case cases[] = {
      {"services", [](auto& p) { p.servicesFailure = cps::Error::plain("x"); }, "发现蓝牙服务：x"},
      {"characteristics", [](auto& p) { p.characteristicFailures.emplace("svc-prog", cps::Error::plain("x")); }, "发现写频特征：x"},
      {"no write characteristic", [](auto& p) { p.characteristics["svc-prog"].erase(p.characteristics["svc-prog"].begin()); },
       "该设备没有 Talvex 的蓝牙写频特征"},
      {"no programming service", [](auto& p) { p.services.erase(p.services.begin()); }, "该设备没有 Talvex 的蓝牙写频特征"},
      {"notifications", [](auto& p) { p.notifyFailure = cps::Error::plain("x"); }, "订阅电台蓝牙应答：x"},
  };
  for (const Case& c : cases) {
    // A new peripheral for each case, so the damage of the last one is gone and the disconnect
    // count starts again.
    central.peripheral = std::make_shared<testing_support::FakePeripheral>();
    c.arrange(*central.peripheral);
    auto link = open();
    ASSERT_FALSE(link) << c.name;
    EXPECT_EQ(link.error().text(), c.text) << c.name;
    // Exactly one: a connection left open would count 0, one closed twice would count 2.
    EXPECT_EQ(central.peripheral->disconnectCount(), 1) << c.name;
  }
  central.connectFailure = cps::Error::plain("org.bluez.Error.Failed：le-connection-abort-by-local");
  auto link = open();
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().text(), "连接蓝牙设备：org.bluez.Error.Failed：le-connection-abort-by-local");
}

TEST_F(OpenFixture, ABatteryServiceThatFailsOnlyLeavesTheBatteryOut) {
  // The same failure on the programming service makes Open fail; on the battery service it only
  // costs the battery reading.
  central.peripheral->characteristicFailures.emplace("svc-batt", cps::Error::plain("x"));
  auto link = open();
  ASSERT_TRUE(link) << link.error().text();
  EXPECT_EQ((*link)->Battery(cps::Context::background()), std::nullopt);
}

TEST_F(OpenFixture, TheRadioDroppingTheConnectionAbortsTheLink) {
  auto link = open();
  ASSERT_TRUE(link);
  central.dropConnection();
  ASSERT_TRUE((*link)->dead());
  EXPECT_EQ((*link)->Err()->text(), "电台断开了蓝牙连接");

  central.loseDuringConnect = true;  // lost before the link existed
  auto early = open();
  // Open still succeeds here. The loss is kept as the link's error, where its owner finds it.
  ASSERT_TRUE(early);
  EXPECT_EQ((*early)->Err()->text(), "电台断开了蓝牙连接");
}

// The stack calls a link's handlers on its own thread, which the device's end stops
// (BlueZ's bus loop is joined): that thread must never be the one to end it, even when
// the link's owner lets go while a notification is being delivered.
TEST_F(OpenFixture, TheThreadDeliveringNotificationsNeverEndsTheDevice) {
  struct Device : testing_support::FakePeripheral {
    // Shared, so that the test can read it after the device is gone. The default thread id stands
    // for a device that has not ended yet.
    std::shared_ptr<std::atomic<std::thread::id>> endedOn = std::make_shared<std::atomic<std::thread::id>>();
    ble::ValueHandler delivered;
    ~Device() override { endedOn->store(std::this_thread::get_id()); }
    cps::Result<void> enableNotifications(const cps::Context& ctx, const ble::Characteristic& c, ble::ValueHandler onValue) override {
      // Copied first, because the next line moves the handler on to the base class.
      delivered = onValue;
      return FakePeripheral::enableNotifications(ctx, c, std::move(onValue));
    }
  };
  // Whether the release meets a delivery in progress is a matter of timing, so the race is run
  // many times.
  for (int round = 0; round < 50; ++round) {
    auto device = std::make_shared<Device>();
    const auto endedOn = device->endedOn;
    central.peripheral = device;
    auto opened = open();
    ASSERT_TRUE(opened) << opened.error().text();
    // Moved out of the result, so that no second reference in opened keeps the link alive past
    // link.reset().
    std::shared_ptr<ble::Link> link = std::move(*opened);
    std::atomic<std::thread::id> stackThread;
    // Holds what the stack holds: the handler, not the device.
    std::jthread stack([deliver = device->delivered, &stackThread](std::stop_token stop) {
      stackThread = std::this_thread::get_id();
      while (!stop.stop_requested()) deliver(cps::Bytes{1});
    });
    // With these two references gone, the test itself no longer keeps the device alive while the
    // link is being released.
    central.peripheral.reset();
    device.reset();
    std::array<std::uint8_t, 1> buffer{};
    (void)link->Read(buffer);
    // The stack thread is still delivering at this point; stopping it first would remove the race
    // under test.
    link.reset();
    stack.request_stop();
    // Joined before the checks, so that whatever the thread would have destroyed has been
    // destroyed by then.
    stack.join();
    // Checked first, because a device that never ended would hold the default id and pass the
    // comparison below.
    ASSERT_NE(endedOn->load(), std::thread::id()) << "round " << round << ": the device outlived its link";
    ASSERT_NE(endedOn->load(), stackThread.load()) << "round " << round;
  }
}

TEST_F(OpenFixture, ADoneContextConnectsNothing) {
  auto ctx = cps::Context::background().withCancel();
  ctx.cancel();
  auto link = ble::Open(ctx, central, radio);
  ASSERT_FALSE(link);
  EXPECT_TRUE(link.error().is(cps::ErrorKind::Cancelled));
  EXPECT_TRUE(central.connectedAddresses.empty());
}

}  // namespace
