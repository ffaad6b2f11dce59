/*
 * Runs the app's connection commands through its command table and checks their results, error
 * codes and emitted events. The fixture replaces the port enumeration, the serial opener and the
 * event sink, so a connect reaches a simulated radio through a link whose line state the test
 * controls. A test usually changes the simulated radio or the port list, issues a command, then
 * reads the returned JSON, the recorded events and the count of port closes. Operations exclude
 * one another through a gate taken with app.begin, which several tests hold open to see how
 * polling, disconnecting and closing the window behave meanwhile.
 */
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app_access.hpp"
#include "cps/core/digest.hpp"
#include "cps/core/format.hpp"
#include "sim_credentials.hpp"
#include "sim_link.hpp"
#include "sim_radio.hpp"
#include "sim_session.hpp"
#include "temp_dir.hpp"
#include "ui/commands/bindings.hpp"
#include "ui/core/app.hpp"

namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using ui::Json;

// The fixture's default enumeration lists this path, so connecting to it gives the session a port
// record that later polls can compare against.
constexpr const char* kListedPath = "/dev/ttyACM0";
// No test puts this path in the enumeration. The fake opener still accepts it, which gives a
// session without a port record.
constexpr const char* kTypedPath = "/dev/pts/77";

// Builds a normal radio's port record in which just the path and serial number vary, the two
// things the unplug cases change.
cps::SerialPort usbRadioPort(std::string path, std::string serial) {
  cps::SerialPort p;
  p.Path = std::move(path);
  // Copied from p.Path because the parameter has already been moved from.
  p.Device = p.Path;
  p.Kind = "应用串口 36B7:0001";
  p.VID = "36b7";
  p.PID = "0001";
  p.Serial = std::move(serial);
  p.Product = "Talvex";
  p.NormalRadio = true;
  return p;
}

// Ports appear, vanish and change identity as the test says.
class FakeEnumerator : public cps::PortEnumerator {
 public:
  // Returns a copy made under the lock, so a poll on another thread works on its own list while
  // the test replaces this one.
  std::vector<cps::SerialPort> list() override {
    std::lock_guard lock(mu_);
    return ports_;
  }
  void set(std::vector<cps::SerialPort> ports) {
    std::lock_guard lock(mu_);
    ports_ = std::move(ports);
  }

 private:
  std::mutex mu_;
  std::vector<cps::SerialPort> ports_;
};

// The simulated radio's link, with a line-state query the test can make fail.
class ProbedLink : public cps::Link, public cps::LineStateProbe {
 public:
  explicit ProbedLink(std::shared_ptr<radiosim::SimLink> inner) : inner_(std::move(inner)) {}
  cps::Result<std::size_t> Read(std::span<std::uint8_t> buffer) override { return inner_->Read(buffer); }
  cps::Result<std::size_t> Write(std::span<const std::uint8_t> bytes) override { return inner_->Write(bytes); }
  cps::Result<void> SetDeadline(cps::Clock::time_point deadline) override { return inner_->SetDeadline(deadline); }
  // Returning this makes the app ask the wrapper for the line state, while reads, writes and
  // deadlines go on to the simulated link.
  cps::LineStateProbe* lineStateProbe() override { return this; }
  bool disconnected() override { return gone.load(); }

  // Atomic because the test sets it from its own thread while a poll on another thread may read
  // it. Setting it imitates an unplug that the enumeration doesn't show.
  std::atomic<bool> gone{false};

 private:
  std::shared_ptr<radiosim::SimLink> inner_;
};

// Holds the app together with the fakes it calls. Each test gets a new fixture, so the close
// count, the opened names and the event log start out empty.
class ConnectionTest : public ::testing::Test {
 protected:
  ConnectionTest() {
    app.configure([&](ui::Dependencies& uses) { uses.portEnumerator = enumerator; });
    app.configure([&](ui::Dependencies& uses) {
      uses.openSerial = [this](std::string_view name) -> cps::Result<cps::OpenedSerial> {
        // Recorded before the name is judged, so failed attempts appear too, and an empty list
        // proves that the opener was never reached.
        opened.emplace_back(name);
        if (name == "/dev/missing") return cps::fail(cps::Error::plain("打开 /dev/missing：no such file or directory"));
        link = std::make_shared<ProbedLink>(radiosim::SimLink::plugInto(sim, {.expireIdleReadsAtOnce = true}));
        // The app gets the link together with a closer. Counting the closer's runs shows whether a
        // session's port was released, and that it was released just once.
        return cps::OpenedSerial{link, [this]() -> cps::Result<void> {
                                   ++closes;
                                   return {};
                                 }};
      };
    });
    app.configure([&](ui::Dependencies& uses) {
      uses.events = [this](std::string_view event, const Json& payload) -> cps::Result<void> {
        // Events may come from a thread other than the test's, so the sink and the helpers that
        // read the log take the same mutex. It isn't recursive: a helper must not call another
        // one, or a command that emits, while holding it.
        std::lock_guard lock(eventsMu);
        events.push_back({std::string(event), payload});
        return {};
      };
    });
    enumerator->set({usbRadioPort(kListedPath, "USB\\VID_36B7&PID_0001\\A1")});
  }

  cps::Result<Json> call(const std::string& command, const Json& args = Json::object(),
                         const cps::Context& ctx = cps::Context::background()) {
    return commands.at(command)(ctx, args);
  }

  // Connects and returns the command's JSON. A failure is recorded with its error text and yields
  // a null value, because an ASSERT can't be used in a function that returns a value.
  Json connect(const std::string& port) {
    auto result = call("connectRadio", {{"port", port}});
    EXPECT_TRUE(result) << result.error().text();
    return result ? *result : Json();
  }

  Json poll() {
    auto result = call("pollConnection");
    EXPECT_TRUE(result);
    return *result;
  }

  std::vector<std::string> eventNames() {
    std::lock_guard lock(eventsMu);
    std::vector<std::string> names;
    for (const auto& [name, payload] : events) names.push_back(name);
    return names;
  }

  // Keeps the order of emission, so index 0 is the first event of that name since the last
  // clearEvents.
  std::vector<Json> payloadsOf(const std::string& name) {
    std::lock_guard lock(eventsMu);
    std::vector<Json> out;
    for (const auto& [n, payload] : events) {
      if (n == name) out.push_back(payload);
    }
    return out;
  }

  void clearEvents() {
    std::lock_guard lock(eventsMu);
    events.clear();
  }

  // Outlives single sessions: memory poked before connecting is there for the connect, and a
  // reconnect within one test reaches the same radio.
  std::shared_ptr<radiosim::SimRadio> sim = std::make_shared<radiosim::SimRadio>();
  std::shared_ptr<FakeEnumerator> enumerator = std::make_shared<FakeEnumerator>();
  // Null until the first successful open, then replaced by each later one. Tests that set gone
  // must therefore connect first.
  std::shared_ptr<ProbedLink> link;
  std::vector<std::string> opened;
  int closes = 0;
  std::mutex eventsMu;
  std::vector<std::pair<std::string, Json>> events;
  // Declared after the members that the fake dependencies use through this. Members are destroyed
  // in reverse order, so the app goes first and a close during its teardown still finds closes and
  // the event log alive.
  ui::App app{"2026.12.19-test"};
  // Built from app, so it has to be declared after it.
  ui::CommandTable commands = ui::Bindings(app);
};

// The refused connect leaves an error behind, and the held gate marks the app busy. Status must
// report both although there is no session: text fields are present but empty, flags are false,
// and transport is left out altogether.
TEST_F(ConnectionTest, StatusWithoutSessionIsEmptyButKeepsGateAndLastError) {
  auto failed = call("connectRadio", {{"port", ""}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code(), "port_required");

  // The gate stays taken for as long as this object lives, here to the end of the test.
  auto gate = app.begin(cps::Context::background(), "读取配置区域");
  ASSERT_TRUE(gate);
  auto status = *call("status");
  EXPECT_FALSE(status["connected"]);
  EXPECT_FALSE(status.contains("transport"));
  for (const char* text : {"port", "device", "kind", "vid", "pid", "product", "version", "project"}) {
    EXPECT_EQ(status[text], "") << text;
  }
  for (const char* flag : {"authenticated", "canWrite", "offline", "normalRadio", "hiddenUnlocked"}) {
    EXPECT_FALSE(status[flag]) << flag;
  }
  EXPECT_EQ(status["passwordValid"], 0);
  EXPECT_TRUE(status["busy"]);
  EXPECT_EQ(status["operation"], "读取配置区域");
  EXPECT_EQ(status["lastError"], "请先选择串口");
}

TEST_F(ConnectionTest, BootstrapCarriesFixedFactsAndStatus) {
  auto boot = *call("bootstrap");
  EXPECT_EQ(boot["version"], "2026.12.19-test");
  EXPECT_EQ(boot["platform"], "linux");
#if defined(__x86_64__)
  EXPECT_EQ(boot["architecture"], "amd64");
#endif
  EXPECT_EQ(boot["channelCount"], 999);
  EXPECT_EQ(boot["steps"].size(), 13u);
  EXPECT_EQ(boot["steps"][6], 8330);
  ASSERT_EQ(boot["regions"].size(), 13u);
  EXPECT_EQ(boot["regions"][0]["id"], "vfo");
  EXPECT_EQ(boot["regions"][12]["id"], "messages");
  EXPECT_EQ(boot["startupPictureAddress"], 282624);
  EXPECT_EQ(boot["firmwareLimit"], "0x0801FF00");
  EXPECT_FALSE(boot["status"]["connected"]);
}

// The port's details in the status come from the enumerated record, the version from the handshake
// with the simulated radio.
TEST_F(ConnectionTest, ConnectReportsTheEnumeratedPortAndEmitsProgress) {
  auto result = connect(kListedPath);
  const Json& status = result["status"];
  EXPECT_TRUE(status["connected"]);
  EXPECT_EQ(status["transport"], "serial");
  EXPECT_EQ(status["port"], kListedPath);
  EXPECT_EQ(status["kind"], "应用串口 36B7:0001");
  EXPECT_EQ(status["vid"], "36b7");
  EXPECT_EQ(status["product"], "Talvex");
  EXPECT_TRUE(status["normalRadio"]);
  EXPECT_EQ(status["version"], "8.01.49");
  EXPECT_TRUE(status["canWrite"]);
  EXPECT_EQ(result["writableNote"], "APP 版本允许写入；凭据区域需在认证页修改");

  // The two busy events bracket the operation. The status goes out before the closing one, so the
  // page has the new state by the time it stops being busy.
  EXPECT_THAT(eventNames(), ElementsAre("busy", "progress", "progress", "journal", "status", "busy"));
  auto progress = payloadsOf("progress");
  EXPECT_EQ(progress[0], Json({{"stage", "open"}, {"done", 0}, {"total", 0}, {"message", "打开串口 /dev/ttyACM0"}}));
  EXPECT_EQ(progress[1]["message"], "应用握手完成，版本 8.01.49");
  EXPECT_EQ(payloadsOf("journal")[0]["message"], "已连接 /dev/ttyACM0，应用版本 8.01.49");
}

// With no record to draw on, port and device both carry the typed name and the descriptive fields
// stay empty strings.
TEST_F(ConnectionTest, ConnectOnAPortTheEnumerationDoesNotListNamesItOnly) {
  auto status = connect(kTypedPath)["status"];
  EXPECT_TRUE(status["connected"]);
  EXPECT_EQ(status["port"], kTypedPath);
  EXPECT_EQ(status["device"], kTypedPath);
  for (const char* text : {"kind", "vid", "pid", "product"}) EXPECT_EQ(status[text], "") << text;
}

// A by-id link opens the same device as its /dev/tty… name; the record is the enumerated
// one, shown under the name the user chose.
TEST_F(ConnectionTest, LinkedPortNameUsesTheRecordOfItsDevice) {
  testing_support::TempDir dir;
  const std::string device = "/dev/null";  // any character device stands in for the tty
  const std::string byId = dir.file("usb-Talvex_Radio_A1-if00");
  // The link really exists on disk, so the app can resolve it to its target and match that against
  // the enumerated device.
  ASSERT_EQ(::symlink(device.c_str(), byId.c_str()), 0);
  enumerator->set({usbRadioPort(device, "A1")});

  auto status = connect(byId)["status"];
  EXPECT_EQ(status["port"], byId);
  EXPECT_EQ(status["device"], device);
  EXPECT_EQ(status["kind"], "应用串口 36B7:0001");
  EXPECT_EQ(poll()["status"]["connected"], true);

  // The chosen name was never listed, yet the session ends: the record compared is that of the
  // resolved device, which this new list no longer contains.
  enumerator->set({usbRadioPort("/dev/ttyACM1", "B2")});
  EXPECT_EQ(poll()["status"]["connected"], false) << "unplug seen in the enumeration";
  EXPECT_EQ(closes, 1);
}

TEST_F(ConnectionTest, FailedConnectLeavesTheProgramDisconnected) {
  connect(kListedPath);
  auto failed = call("connectRadio", {{"port", "/dev/missing"}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code(), "operation_failed");
  // A failed open hands out no closer, so the single close counted belongs to the first session.
  EXPECT_EQ(closes, 1);  // the old session went first
  auto status = *call("status");
  EXPECT_FALSE(status["connected"]);
  EXPECT_EQ(status["lastError"], failed.error().text());
}

// The open succeeds and the handshake then fails, so the port is already held and must be released
// before the error returns. Otherwise closes would stay 0.
TEST_F(ConnectionTest, FailedHandshakeClosesThePortAgain) {
  sim->inject(radiosim::Fault::DropReply, radiosim::kAlways);
  auto failed = call("connectRadio", {{"port", kListedPath}});
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().text(), StartsWith("应用握手失败"));
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE((*call("status"))["connected"]);
}

struct UnplugCase {
  const char* name;
  const char* connectTo;
  // What happens to the system after connecting.
  std::function<void(FakeEnumerator&, ProbedLink&)> change;
  // Whether the next poll is expected to end the session.
  bool closed;
};

class UnplugTest : public ConnectionTest, public ::testing::WithParamInterface<UnplugCase> {};

// Connects, applies the case's change, then polls once. The change must follow the connect because
// it receives *link, which is null before that. Clearing the log in between leaves just what the
// poll itself emits.
TEST_P(UnplugTest, NextPollDecides) {
  const UnplugCase& c = GetParam();
  connect(c.connectTo);
  c.change(*enumerator, *link);
  clearEvents();
  auto result = poll();
  EXPECT_EQ(result["status"]["connected"], !c.closed);
  EXPECT_EQ(closes, c.closed ? 1 : 0);
  EXPECT_TRUE(eventNames().empty());  // the page learns it from the poll's status
}

// A session ends when its port is missing from a list that has other ports, when the same path
// shows a different serial number, or when the line-state query reports a disconnect. An empty
// list or an empty serial number counts as not knowing and keeps the session. A typed port has no
// record, so the line state alone decides for it.
INSTANTIATE_TEST_SUITE_P(
    Lifecycle, UnplugTest,
    ::testing::Values(
        UnplugCase{"PortStays", kListedPath, [](FakeEnumerator&, ProbedLink&) {}, false},
        UnplugCase{"PortVanishes", kListedPath,
                   [](FakeEnumerator& e, ProbedLink&) { e.set({usbRadioPort("/dev/ttyACM1", "B2")}); }, true},
        UnplugCase{"SerialNumberChanges", kListedPath,
                   [](FakeEnumerator& e, ProbedLink&) { e.set({usbRadioPort(kListedPath, "OTHER")}); }, true},
        UnplugCase{"SerialNumberNowUnknown", kListedPath,
                   [](FakeEnumerator& e, ProbedLink&) { e.set({usbRadioPort(kListedPath, "")}); }, false},
        UnplugCase{"EnumerationEmpty", kListedPath, [](FakeEnumerator& e, ProbedLink&) { e.set({}); }, false},
        UnplugCase{"StateQueryFails", kListedPath, [](FakeEnumerator&, ProbedLink& l) { l.gone = true; }, true},
        UnplugCase{"TypedPortIgnoresEnumeration", kTypedPath,
                   [](FakeEnumerator& e, ProbedLink&) { e.set({usbRadioPort("/dev/ttyACM1", "B2")}); }, false},
        UnplugCase{"TypedPortClosedByStateQuery", kTypedPath,
                   [](FakeEnumerator&, ProbedLink& l) { l.gone = true; }, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectionTest, PollDuringAnOperationReturnsPortsOnlyAndKeepsTheSession) {
  connect(kListedPath);
  // The link is already gone when the polls start. The poll under the gate must nevertheless leave
  // the session alone, and the first one after the gate is released must end it.
  link->gone = true;
  {
    auto gate = app.begin(cps::Context::background(), "读取设备信息");
    ASSERT_TRUE(gate);
    auto result = poll();
    EXPECT_EQ(result["ports"].size(), 1u);
    EXPECT_FALSE(result.contains("status"));

    auto refused = call("disconnectRadio");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code(), "busy");
    EXPECT_EQ(refused.error().text(), "正在执行“读取设备信息”，请等待完成或取消后再试");
    EXPECT_EQ(closes, 0);
  }
  EXPECT_FALSE(poll()["status"]["connected"]);
}

// Holds a poll inside the transport's close and asks for the status from another thread. The
// status must answer at once and already show the session as gone, so no lock that it needs may be
// held during the close.
TEST_F(ConnectionTest, StatusAnswersWhileAnUnpluggedPortIsClosing) {
  std::promise<void> closing;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  app.configure([&](ui::Dependencies& uses) {
    uses.openSerial = [&](std::string_view) -> cps::Result<cps::OpenedSerial> {
      link = std::make_shared<ProbedLink>(radiosim::SimLink::plugInto(sim, {.expireIdleReadsAtOnce = true}));
      return cps::OpenedSerial{link, [&]() -> cps::Result<void> {
                                 // A promise can be set just once, so a second run of this closer
                                 // would throw. The locals captured by reference here have to stay
                                 // alive until the close has finished.
                                 closing.set_value();
                                 released.wait();  // a serial close draining its output
                                 return {};
                               }};
    };
  });
  connect(kListedPath);
  link->gone = true;
  auto poller = std::async(std::launch::async, [&] { return poll(); });
  // Makes sure the poll is inside the close before the status is requested. Without this wait the
  // status could run first and the test would prove nothing.
  closing.get_future().wait();

  auto status = std::async(std::launch::async, [&] { return call("status"); });
  const bool answered = status.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
  // Released before any check and before get(). If the status were stuck behind the close, waiting
  // for it first would hang the test instead of failing it.
  release.set_value();
  EXPECT_TRUE(answered) << "status waited for the transport's close";
  EXPECT_FALSE((*status.get())["connected"]);
  EXPECT_FALSE(poller.get()["status"]["connected"]);
}

// The command's thread changes the session's access state while the page polls; a
// ThreadSanitizer build reports any of these accesses that no lock orders.
TEST_F(ConnectionTest, AuthenticationRacesStatusAndPolls) {
  // The simulated radio's key is derived from the same password that the loop below sends, so each
  // authentication is expected to succeed.
  sim->setProgrammingKey(radiosim::programmingKeyFor("pw").value());
  connect(kListedPath);
  std::atomic<bool> authenticating{true};
  std::thread page([&] {
    while (authenticating.load()) {
      (void)poll();
      EXPECT_TRUE(call("status"));
    }
  });
  for (int i = 0; i < 20; ++i) {
    auto authenticated = call("authenticate", {{"password", "pw"}});
    EXPECT_TRUE(authenticated && (*authenticated)["status"]["canWrite"] == true);
  }
  // Must come before join, since the page thread loops until it sees false.
  authenticating.store(false);
  page.join();
  EXPECT_TRUE((*call("status"))["authenticated"]);
}

// While the gate is held, closing is refused with one event for the page and the session is kept.
// Once idle, the first call closes the transport, and a repeated call is allowed again without
// closing anything twice.
TEST_F(ConnectionTest, ClosingIsRefusedWhileBusyAndClosesTheSessionWhenIdle) {
  connect(kListedPath);
  {
    auto gate = app.begin(cps::Context::background(), "连接电台");
    clearEvents();
    EXPECT_FALSE(app.AllowClose(cps::Context::background()));
    ASSERT_THAT(eventNames(), ElementsAre("closing-blocked"));
    EXPECT_EQ(payloadsOf("closing-blocked")[0]["message"], "操作尚未结束。请等待完成或点击取消后再关闭窗口。");
    EXPECT_EQ(closes, 0);
  }
  EXPECT_TRUE(app.AllowClose(cps::Context::background()));
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(app.AllowClose(cps::Context::background()));
  EXPECT_EQ(closes, 1);
  // After an allowed close the poll's result has no status, the same shape it has while an
  // operation runs.
  EXPECT_FALSE(poll().contains("status"));
}

TEST_F(ConnectionTest, DisconnectClosesTheTransportAndEmitsStatus) {
  connect(kListedPath);
  clearEvents();
  auto result = call("disconnectRadio");
  ASSERT_TRUE(result);
  EXPECT_FALSE((*result)["status"]["connected"]);
  EXPECT_EQ(closes, 1);
  EXPECT_THAT(eventNames(), ElementsAre("busy", "status", "busy"));
  auto again = ui::AppAccess::radio(app);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code(), "not_connected");
  EXPECT_EQ(again.error().text(), "电台尚未连接");
}

// Disconnecting must discard the previewed write. The second session uses the same port and the
// same simulated radio, yet the tokens and confirmation from the first are refused, so a write
// needs a preview made in the current session.
TEST_F(ConnectionTest, ClosingTheSessionDropsItsPendingTransaction) {
  connect(kListedPath);
  auto preview = call("previewRegionWrite", {{"id", "general"}, {"dataBase64", cps::encodeBase64(cps::Bytes(296, 0x11))}});
  ASSERT_TRUE(preview) << preview.error().text();
  ASSERT_TRUE(call("disconnectRadio"));
  connect(kListedPath);
  auto written = call("writeRegionTransaction",
                      {{"token", (*preview)["token"]},
                       {"regions", Json::array({{{"id", "general"},
                                                 {"token", (*preview)["regionToken"]},
                                                 {"confirmation", (*preview)["confirmation"]}}})}});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().code(), "preview_required");
}

TEST_F(ConnectionTest, DeviceInfoReadsNamesAndCountsUsedSlots) {
  // The name ends at the zero byte, so the 0xFF after it doesn't reach the result.
  const cps::Bytes radioName{'T', 'V', '-', '1', 0, 0xFF};
  const cps::Bytes bluetoothName{0xB6, 0xD4, 0xBD, 0xB2, 0xBB, 0xFA, 0};
  ASSERT_TRUE(sim->poke(0x14060, radioName));
  ASSERT_TRUE(sim->poke(0x13118, bluetoothName));
  // A slot is free when the low three bits of its attribute are all set, so filling with 0xFF
  // starts with every slot free. Indexes 0, 1 and 998 then hold low bits 0, 6 and 3 and count as
  // used, while index 2 holds 7 and stays free, giving 3. Counting index 999 as well would give 4.
  cps::Bytes attributes(1024, 0xFF);
  attributes[0] = 0x00;    // band 0
  attributes[1] = 0x26;    // low bits 6: used
  attributes[2] = 0x07;    // low bits 7: free
  attributes[998] = 0x13;  // slot 999
  attributes[999] = 0x00;  // a VFO band attribute, not a slot
  ASSERT_TRUE(sim->poke(0x11000, attributes));
  connect(kListedPath);
  clearEvents();

  auto info = call("readDeviceInfo");
  ASSERT_TRUE(info) << info.error().text();
  EXPECT_EQ(*info, Json({{"name", "TV-1"}, {"bluetoothName", "对讲机"}, {"savedChannels", 3}, {"channelSlots", 999}}));
  auto progress = payloadsOf("progress");
  ASSERT_EQ(progress.size(), 2u);
  EXPECT_EQ(progress[0]["message"], "读取名称和信道属性");
  EXPECT_EQ(progress[1], Json({{"stage", "device"}, {"done", 2}, {"total", 3}, {"message", "统计已存信道"}}));
}

TEST_F(ConnectionTest, DeviceInfoNeedsASession) {
  auto info = call("readDeviceInfo");
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().code(), "not_connected");
}

// A cancelled call returns its error to the caller but must not replace lastError. The second
// refused connect sets a known text after the success cleared the first, and the cancelled read
// has to leave it in place.
TEST_F(ConnectionTest, CancelledCallIsSilentAndKeepsTheLastError) {
  ASSERT_FALSE(call("connectRadio", {{"port", ""}}));
  connect(kTypedPath);  // success clears it
  ASSERT_FALSE(call("connectRadio", {{"port", ""}}));
  auto ctx = cps::Context::background().withCancel();
  ctx.cancel();
  auto info = call("readDeviceInfo", Json::object(), ctx);
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().kind(), cps::ErrorKind::DialogCancelled);
  EXPECT_EQ((*call("status"))["lastError"], "请先选择串口");
}

// The connect itself succeeds on a radio with a programming password, but without authentication
// it can't be written, and reading the device information is refused too.
TEST_F(ConnectionTest, PasswordProtectedRadioIsReadOnlyUntilAuthenticated) {
  radiosim::Options options;
  options.PasswordValid = 1;
  sim->setOptions(options);
  auto result = connect(kListedPath);
  EXPECT_FALSE(result["status"]["canWrite"]);
  EXPECT_TRUE(result["status"]["authenticationRequired"]);
  auto writable = ui::AppAccess::writableRadio(app);
  ASSERT_FALSE(writable);
  EXPECT_EQ(writable.error().code(), "read_only");
  // The error joins a general prefix and the specific reason, so the two ends are checked
  // separately.
  EXPECT_THAT(writable.error().text(), StartsWith("当前应用版本或锁定状态不允许写入："));
  EXPECT_THAT(writable.error().text(), EndsWith("设备已设置编程密码，请先在认证页完成认证"));
  auto info = call("readDeviceInfo");
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().code(), "auth_required");
}

TEST_F(ConnectionTest, WritableNoteNamesTheFirstReasonThatApplies) {
  struct Case {
    std::string version;
    std::uint8_t passwordValid;
    bool authenticated;
    bool canWrite;
    std::string note;
  };
  // Each row isolates one reason. An access state of 0x1F gets its own text with the value in hex
  // rather than the request to authenticate. The last row has a supported version and is
  // authenticated, yet can't write, so no specific reason fits and the general text is used.
  const std::vector<Case> cases{
      {"8.01.49", 0, true, true, "APP 版本允许写入；凭据区域需在认证页修改"},
      {"8.01.49", 1, false, false, "设备已设置编程密码，请先在认证页完成认证"},
      {"8.01.49", 0x1F, false, false, "设备返回未知的密码访问状态 0x1F；不会发送猜测密码"},
      {"7.03.02", 0, true, false, "当前版本只允许读取，写频支持 8.01.xx 和 8.02.xx"},
      {"8.02.16", 1, true, false, "当前应用状态不允许写入"},
  };
  for (const auto& c : cases) {
    auto radio = testing_support::openSimSession({.Version = c.version}).radio;
    // Overrides the access state the simulated session ended up with, which allows combinations
    // that a normal handshake might not produce.
    radio->setAccess({.PasswordValid = c.passwordValid, .Authenticated = c.authenticated, .CanWrite = c.canWrite});
    EXPECT_EQ(ui::writableNote(*radio), c.note) << c.version << " " << int(c.passwordValid);
  }
  EXPECT_EQ(ui::writableNote(*cps::Radio::OpenOffline(cps::Bytes(cps::kWindowSize, 0xFF))),
            "离线 DAT 工程可编辑并导出，不会写入设备");
}

TEST_F(ConnectionTest, ListPortsTrimsPaths) {
  // The padding covers ASCII blanks and line ends as well as Unicode spaces, so trimming bytes by
  // ASCII rules alone would leave some of these paths untouched.
  for (const char* listed : {" /dev/ttyACM3\n", "\u3000/dev/ttyACM3\u00a0", "\u2003/dev/ttyACM3\u0085"}) {
    enumerator->set({usbRadioPort(listed, "C3")});
    auto ports = (*call("listPorts"))["ports"];
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0]["path"], "/dev/ttyACM3") << listed;
    EXPECT_EQ(ports[0]["normalRadio"], true);
  }
}

// Stands in for the system's monitor: the test reports the port changes itself.
class ReportedPortChanges : public cps::PortMonitor {
 public:
  ReportedPortChanges(std::function<void()>& report, bool startable) : report_(report), startable_(startable) {}
  // Hands the app's callback to the test through report_. A refused start leaves it empty, which
  // the test can check.
  cps::Result<void> start(std::function<void()> changed) override {
    if (!startable_) return cps::fail(cps::Error::plain("无法监视 udev 的 tty 设备事件"));
    report_ = std::move(changed);
    return {};
  }

 private:
  // Refers to the test's own variable, so the test can still fire the callback after the monitor
  // has been moved into the app.
  std::function<void()>& report_;
  bool startable_;
};

TEST_F(ConnectionTest, APortThatComesOrGoesIsAnnouncedToThePage) {
  std::function<void()> report;
  app.watchPorts(std::make_unique<ReportedPortChanges>(report, true));
  ASSERT_TRUE(report);
  EXPECT_THAT(eventNames(), ElementsAre()) << "nothing is said before a change";
  // The change is reported once from another thread and once from the test's own, and each report
  // must give one event. The join comes first so that the log is complete before it is read.
  std::thread plugged(report);
  plugged.join();
  report();
  EXPECT_THAT(eventNames(), ElementsAre("portsChanged", "portsChanged"));
  EXPECT_EQ(payloadsOf("portsChanged")[0], Json::object());
}

// A monitor that fails to start costs just the announcements: watchPorts carries on, nothing is
// emitted, and listPorts still finds the port.
TEST_F(ConnectionTest, AMonitorThatCannotStartLeavesThePortsToTheirCommands) {
  std::function<void()> report;
  app.watchPorts(std::make_unique<ReportedPortChanges>(report, false));
  EXPECT_FALSE(report);
  EXPECT_EQ((*call("listPorts"))["ports"].size(), 1u);
  EXPECT_THAT(eventNames(), ElementsAre());
}

TEST_F(ConnectionTest, ReadRegionReturnsBytesDigestAndBlocks) {
  // 168 bytes don't fill two blocks: one of 128 and a rest of 40, hence 2 blocks in the result.
  // The pattern i * 7 is cut to a byte, so index 37 holds 259 - 256 = 3, and neighbouring bytes
  // differ, which would expose a shifted or swapped block.
  cps::Bytes hidden(168);
  for (std::size_t i = 0; i < hidden.size(); ++i) hidden[i] = static_cast<std::uint8_t>(i * 7);
  ASSERT_TRUE(sim->poke(0x19000, hidden));
  connect(kListedPath);
  clearEvents();

  // The id is padded with Unicode and ASCII spaces, which the command strips before looking up the
  // region.
  auto view = call("readRegion", {{"id", "\u3000hidden\u00a0 "}});
  ASSERT_TRUE(view) << view.error().text();
  EXPECT_EQ((*view)["region"]["id"], "hidden");
  EXPECT_EQ((*view)["blocks"], 2);
  EXPECT_EQ((*view)["dataBase64"], cps::encodeBase64(hidden));
  EXPECT_EQ((*view)["sha256"], cps::digestBytes(hidden));
  EXPECT_FALSE(view->contains("changedBytes"));
  // One step per 128-byte block, then the end.
  auto progress = payloadsOf("progress");
  ASSERT_EQ(progress.size(), 4u);
  // Done runs 0, 1, 2 with the same message, then a fourth event repeats 2 of 2 with the finished
  // text.
  for (int done = 0; done < 3; ++done) {
    EXPECT_EQ(progress[done], Json({{"stage", "region-read"}, {"done", done}, {"total", 2}, {"message", "读取隐藏参数"}}));
  }
  EXPECT_EQ(progress[3], Json({{"stage", "region-read"}, {"done", 2}, {"total", 2}, {"message", "隐藏参数 读取完成"}}));
}

TEST_F(ConnectionTest, ReadRegionKnowsOnlyTheCatalogue) {
  connect(kListedPath);
  for (const char* id : {"calibration", "channels", " nope"}) {
    auto view = call("readRegion", {{"id", id}});
    ASSERT_FALSE(view) << id;
    EXPECT_EQ(view.error().code(), "unknown_region");
    // The message quotes the id exactly as it was sent, so the leading space of the last one must
    // still be there.
    EXPECT_EQ(view.error().text(), cps::formatMessage("未知配置区域 %q", id));
  }
}

// A number where the port's text belongs fails while the arguments are read. No busy event appears
// and the opener is never called, so the refusal comes before any operation starts.
TEST_F(ConnectionTest, BadArgumentIsRefusedBeforeTheGate) {
  auto result = call("connectRadio", {{"port", 5}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code(), "invalid_args");
  EXPECT_THAT(result.error().text(), StartsWith("请求参数无效："));
  EXPECT_TRUE(eventNames().empty());
  EXPECT_TRUE(opened.empty());
}

}  // namespace
