/*
 * Plays BlueZ on the system bus with an adapter, its devices and a GATT tree backed by a simulated
 * radio. start() registers the objects, then launches one thread that loops in State::run: it
 * answers D-Bus calls, runs posted work, sends the notifications that are due and sleeps in poll.
 * A client's WriteValue goes through SimGatt to the radio; what SimGatt has to send is collected
 * by takeDue and leaves as a changed Value. Once the thread runs, other threads reach it through
 * post, wake and the stopping flag, so the discovery and connection fields need no lock.
 */
#include "bluez_server.hpp"

#include "ble/bluez_names.hpp"
#include "ble/uuids.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <sdbus-c++/sdbus-c++.h>

namespace radiosim {

namespace {

using ble::bluez::kAdapter;
using ble::bluez::kDevice;
using ble::bluez::kProperties;
constexpr const char* kService = ble::bluez::kGattService;
constexpr const char* kCharacteristic = ble::bluez::kGattCharacteristic;
constexpr const char* kAdapterPath = "/org/bluez/hci0";

// data() drops the view's length, so the constants in ble/uuids.hpp have to be null-terminated.
constexpr const char* kProgrammingService = ble::kProgrammingService.data();
constexpr const char* kWriteUuid = ble::kWriteCharacteristic.data();
constexpr const char* kNotifyUuid = ble::kNotifyCharacteristic.data();
constexpr const char* kBatteryService = ble::kBatteryService.data();
constexpr const char* kBatteryLevel = ble::kBatteryLevel.data();

using Properties = std::map<std::string, sdbus::Variant>;
using CallOptions = std::map<std::string, sdbus::Variant>;

// D-Bus object paths allow no colons, so C0:FF:EE:00:00:01 becomes
// /org/bluez/hci0/dev_C0_FF_EE_00_00_01.
std::string devicePath(const std::string& address) {
  std::string path = std::string(kAdapterPath) + "/dev_" + address;
  for (char& c : path) {
    if (c == ':') c = '_';
  }
  return path;
}

// Properties in `changed` travel with their new value; those in `invalidated` are only named,
// which is how a property that has gone away is reported.
void emitChanged(sdbus::IObject& object, const std::string& interface, const Properties& changed,
                 const std::vector<std::string>& invalidated = {}) {
  auto signal = object.createSignal(kProperties, "PropertiesChanged");
  signal << interface << changed << invalidated;
  object.emitSignal(signal);
}

// BlueZ's name for a device that has none of its own.
std::string defaultAlias(std::string address) {
  std::ranges::replace(address, ':', '-');
  return address;
}

// Meant for method handlers: sdbus-c++ turns an sdbus::Error thrown there into a D-Bus error reply
// to the caller.
[[noreturn]] void refuse(const char* name, const std::string& message) { throw sdbus::Error(name, message); }

}  // namespace

// Splits at each comma, so a name cannot contain one. "C0:FF:EE:00:00:01,,-48,service" gives a
// device with no name, an RSSI of -48 and the programming service; with an empty third part the
// RSSI stays unset, which marks a device known from before.
std::optional<AdvertisedDevice> parseAdvertisedDevice(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    auto comma = text.find(',', start);
    // At the last part comma is npos, and substr cuts the huge length down to the rest of the
    // text. A trailing comma therefore yields one more, empty part.
    parts.push_back(text.substr(start, comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (parts.size() < 3 || parts.size() > 4 || parts[0].size() != 17) return std::nullopt;
  AdvertisedDevice device{std::string(parts[0]), std::string(parts[1]), std::nullopt, false};
  if (!parts[2].empty()) {
    int rssi = 0;
    auto [end, ec] = std::from_chars(parts[2].data(), parts[2].data() + parts[2].size(), rssi);
    // The end check refuses trailing text such as "-48x", which from_chars alone would accept as
    // -48. The range also makes the cast to 16 bits exact.
    if (ec != std::errc() || end != parts[2].data() + parts[2].size() || rssi < -128 || rssi > 20) return std::nullopt;
    device.rssi = static_cast<std::int16_t>(rssi);
  }
  if (parts.size() == 4) {
    if (parts[3] != "service") return std::nullopt;
    device.programmingService = true;
  }
  return device;
}

// Everything the server thread owns. Other threads only post work to it.
struct BluezServer::State {
  std::shared_ptr<SimRadio> radio;
  BluezOptions options;
  // Declared before the objects registered on it, so it is destroyed after them.
  std::unique_ptr<sdbus::IConnection> bus;
  int wakeFd = -1;
  std::atomic<bool> stopping{false};
  std::thread thread;

  std::mutex postedMu;
  std::vector<std::function<void()>> posted;

  // Server thread only.
  std::unique_ptr<sdbus::IObject> root;
  // Stays null with AdapterState::None. The code that uses it is reached through the adapter's own
  // methods, which do not exist then.
  std::unique_ptr<sdbus::IObject> adapter;
  bool discovering = false;
  struct Device {
    AdvertisedDevice advertised;
    bool isRadio = false;
    bool inRange = false;  // seen by the running discovery: it has a signal strength
    std::unique_ptr<sdbus::IObject> object;
  };
  std::vector<Device> devices;
  std::vector<std::unique_ptr<sdbus::IObject>> gattObjects;
  // Points into gattObjects. The objects are held by unique_ptr, so the pointer stays good when
  // the vector grows.
  sdbus::IObject* notifyObject = nullptr;
  bool connected = false;
  // True only during a connection: StartNotify refuses without one and disconnect clears it.
  bool notifying = false;
  // Set by connect and reset by disconnect, so on the server thread it is non-null exactly while
  // connected is true.
  std::shared_ptr<SimGatt> gatt;

  // Makes poll in run() return. An eventfd takes an 8-byte count and stays readable until read, so
  // a wake that comes just before poll is not lost.
  void wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wakeFd, &one, sizeof one);
  }

  // Callable from other threads and from the server thread itself. The work is queued before the
  // wake, so the round that follows finds it.
  void post(std::function<void()> work) {
    {
      std::lock_guard lock(postedMu);
      posted.push_back(std::move(work));
    }
    wake();
  }

  void exportAdapter() {
    // The root object exists even without an adapter, so a client can ask the object manager and
    // get an answer without one.
    root = sdbus::createObject(*bus, "/");
    root->addObjectManager();
    root->finishRegistration();
    if (options.adapter == AdapterState::None) return;
    adapter = sdbus::createObject(*bus, kAdapterPath);
    adapter->registerMethod("StartDiscovery").onInterface(kAdapter).implementedAs([this] { startDiscovery(); });
    adapter->registerMethod("StopDiscovery").onInterface(kAdapter).implementedAs([this] { stopDiscovery(); });
    // The filter is accepted and ignored; discovery reports the same devices with or without it.
    adapter->registerMethod("SetDiscoveryFilter").onInterface(kAdapter).implementedAs([](const CallOptions&) {});
    adapter->registerProperty("Address").onInterface(kAdapter).withGetter([] { return std::string("00:1A:7D:DA:71:13"); });
    adapter->registerProperty("Powered").onInterface(kAdapter).withGetter([this] { return options.adapter == AdapterState::On; });
    adapter->registerProperty("Discovering").onInterface(kAdapter).withGetter([this] { return discovering; });
    adapter->finishRegistration();
    exportKnownDevices();
  }

  // What BlueZ has before any discovery: the bonded radio and devices seen earlier.
  void exportKnownDevices() {
    if (options.radioPaired || !options.radio.rssi) exportDevice(options.radio, true);
    for (const AdvertisedDevice& other : options.others) {
      if (!other.rssi) exportDevice(other, false);
    }
  }

  void startDiscovery() {
    if (options.adapter == AdapterState::Off) refuse("org.bluez.Error.NotReady", "Resource Not Ready");
    if (discovering) refuse("org.bluez.Error.InProgress", "Operation already in progress");
    // Set before the devices are handled, because exportDevice reads it: otherwise new devices
    // would be announced without a signal strength.
    discovering = true;
    emitChanged(*adapter, kAdapter, {{"Discovering", sdbus::Variant(true)}});
    // Devices known already get only an RSSI change; the ones exported below are announced as new
    // objects, with their RSSI in place.
    for (Device& device : devices) setInRange(device, true);
    if (!exported(options.radio)) exportDevice(options.radio, true);
    for (const AdvertisedDevice& other : options.others) {
      if (!exported(other)) exportDevice(other, false);
    }
  }

  void stopDiscovery() {
    if (!discovering) refuse("org.bluez.Error.Failed", "No discovery started");
    discovering = false;
    for (Device& device : devices) setInRange(device, false);
    emitChanged(*adapter, kAdapter, {{"Discovering", sdbus::Variant(false)}});
  }

  // The address alone identifies a device, so during discovery an entry of options.others that
  // repeats a known address is skipped.
  bool exported(const AdvertisedDevice& advertised) const {
    return std::ranges::any_of(devices, [&](const Device& d) { return d.advertised.address == advertised.address; });
  }

  // A new device, in range when a discovery runs and it advertises.
  void exportDevice(const AdvertisedDevice& advertised, bool isRadio) {
    // The reference is good until devices grows again; nothing below adds to it.
    Device& device = devices.emplace_back(Device{advertised, isRadio, discovering && advertised.rssi.has_value(), nullptr});
    registerDevice(device);
    device.object->emitInterfacesAddedSignal();
    // The GATT tree is announced with the radio, before any connection, and stays. Its handlers
    // check connected instead.
    if (isRadio) exportGatt(device.object->getObjectPath());
  }

  // A known device comes into range or leaves it: BlueZ reports only the signal
  // strength appearing or going.
  void setInRange(Device& device, bool inRange) {
    // A device that does not advertise has no strength to report, and an unchanged state must not
    // send a second signal.
    if (!device.advertised.rssi || device.inRange == inRange) return;
    device.inRange = inRange;
    // inRange is updated first because registerDevice decides by it whether RSSI exists. The
    // signal comes last, so a client that reads the device on receiving it finds the new
    // properties.
    registerDevice(device);
    if (inRange) {
      emitChanged(*device.object, kDevice, {{"RSSI", sdbus::Variant(*device.advertised.rssi)}});
    } else {
      emitChanged(*device.object, kDevice, {}, {"RSSI"});
    }
  }

  // sd-bus fixes an object's properties when it is registered, and BlueZ has an RSSI
  // only while the device is in range: the object is registered again, unannounced,
  // whenever that changes.
  void registerDevice(Device& device) {
    const AdvertisedDevice& advertised = device.advertised;
    const bool isRadio = device.isRadio;
    // The old object must leave the path before another can register the same interface there.
    device.object.reset();
    auto object = sdbus::createObject(*bus, devicePath(advertised.address));
    // The getters hold copies, not a reference to the Device, which moves when the vector grows.
    object->registerProperty("Address").onInterface(kDevice).withGetter([a = advertised.address] { return a; });
    object->registerProperty("Adapter").onInterface(kDevice).withGetter([] { return sdbus::ObjectPath(kAdapterPath); });
    object->registerProperty("Alias").onInterface(kDevice).withGetter(
        [a = advertised.name.empty() ? defaultAlias(advertised.address) : advertised.name] { return a; });
    if (!advertised.name.empty()) {
      object->registerProperty("Name").onInterface(kDevice).withGetter([n = advertised.name] { return n; });
    }
    if (device.inRange) {
      // inRange is set only for a device that advertises, so rssi has a value here.
      object->registerProperty("RSSI").onInterface(kDevice).withGetter([r = *advertised.rssi] { return r; });
    }
    std::vector<std::string> uuids;
    if (advertised.programmingService) uuids.emplace_back(kProgrammingService);
    object->registerProperty("UUIDs").onInterface(kDevice).withGetter([uuids] { return uuids; });
    object->registerProperty("Paired").onInterface(kDevice).withGetter([p = isRadio && options.radioPaired] { return p; });
    // Read live through this, so connecting and disconnecting need no new registration, unlike
    // RSSI.
    object->registerProperty("Connected").onInterface(kDevice).withGetter([this, isRadio] { return isRadio && connected; });
    object->registerProperty("ServicesResolved").onInterface(kDevice).withGetter([this, isRadio] { return isRadio && connected; });
    object->registerMethod("Connect").onInterface(kDevice).implementedAs([this, isRadio] {
      if (!isRadio) refuse("org.bluez.Error.Failed", "le-connection-abort-by-local");
      connect();
    });
    object->registerMethod("Disconnect").onInterface(kDevice).implementedAs([this, isRadio] {
      if (isRadio) disconnect();
    });
    object->finishRegistration();
    device.object = std::move(object);
  }

  sdbus::IObject& exportService(const std::string& path, const char* uuid, const std::string& device) {
    auto object = sdbus::createObject(*bus, path);
    object->registerProperty("UUID").onInterface(kService).withGetter([uuid] { return std::string(uuid); });
    object->registerProperty("Device").onInterface(kService).withGetter([device] { return sdbus::ObjectPath(device); });
    object->registerProperty("Primary").onInterface(kService).withGetter([] { return true; });
    object->finishRegistration();
    object->emitInterfacesAddedSignal();
    gattObjects.push_back(std::move(object));
    return *gattObjects.back();
  }

  // Registers the common properties; the caller adds methods and finishes it.
  sdbus::IObject& characteristic(const std::string& path, const char* uuid, const std::string& service,
                                 std::vector<std::string> flags) {
    auto object = sdbus::createObject(*bus, path);
    object->registerProperty("UUID").onInterface(kCharacteristic).withGetter([uuid] { return std::string(uuid); });
    object->registerProperty("Service").onInterface(kCharacteristic).withGetter([service] { return sdbus::ObjectPath(service); });
    object->registerProperty("Flags").onInterface(kCharacteristic).withGetter([flags] { return flags; });
    gattObjects.push_back(std::move(object));
    return *gattObjects.back();
  }

  void exportGatt(const std::string& device) {
    const std::string programming = device + "/service0010";
    exportService(programming, kProgrammingService, device);
    auto& write = characteristic(programming + "/char0011", kWriteUuid, programming, {"write"});
    write.registerMethod("WriteValue").onInterface(kCharacteristic).implementedAs(
        [this](const std::vector<std::uint8_t>& value, const CallOptions&) {
          // Past this check gatt is non-null.
          if (!connected) refuse("org.bluez.Error.NotConnected", "Not Connected");
          gatt->write(value, *radio);
        });
    write.finishRegistration();
    write.emitInterfacesAddedSignal();
    auto& notify = characteristic(programming + "/char0013", kNotifyUuid, programming, {"notify"});
    notify.registerMethod("StartNotify").onInterface(kCharacteristic).implementedAs([this] {
      if (!connected) refuse("org.bluez.Error.NotConnected", "Not Connected");
      notifying = true;
    });
    notify.registerMethod("StopNotify").onInterface(kCharacteristic).implementedAs([this] { notifying = false; });
    notify.registerProperty("Notifying").onInterface(kCharacteristic).withGetter([this] { return notifying; });
    // Empty at all times: received data reaches clients only in the PropertiesChanged signals of
    // deliverDue.
    notify.registerProperty("Value").onInterface(kCharacteristic).withGetter([] { return std::vector<std::uint8_t>{}; });
    notify.finishRegistration();
    notify.emitInterfacesAddedSignal();
    notifyObject = &notify;
    if (!options.gatt.battery) return;
    const std::string battery = device + "/service0020";
    exportService(battery, kBatteryService, device);
    auto& level = characteristic(battery + "/char0021", kBatteryLevel, battery, {"read"});
    level.registerMethod("ReadValue").onInterface(kCharacteristic).implementedAs([this](const CallOptions&) {
      return std::vector<std::uint8_t>{*options.gatt.battery};
    });
    level.finishRegistration();
    level.emitInterfacesAddedSignal();
  }

  // Needs the radio to be exported, as the search result is not checked. That holds for both
  // callers: connect is reached through the radio's own Connect method, and disconnect returns
  // early unless connected.
  sdbus::IObject& radioObject() {
    return *std::ranges::find_if(devices, [](const Device& d) { return d.isRadio; })->object;
  }

  void connect() {
    if (connected) return;
    connected = true;
    // The first callback makes the loop work out its poll timeout again. The second posts the
    // disconnect instead of calling it, which keeps it on the server thread and keeps gatt from
    // being reset in the middle of a SimGatt call.
    gatt = std::make_shared<SimGatt>(options.gatt, [this] { wake(); }, [this] { post([this] { disconnect(); }); });
    radio->attach(gatt);
    emitChanged(radioObject(), kDevice, {{"Connected", sdbus::Variant(true)}, {"ServicesResolved", sdbus::Variant(true)}});
  }

  void disconnect() {
    // A client's Disconnect and a posted drop can both arrive; the second one does nothing and
    // sends no signal.
    if (!connected) return;
    connected = false;
    notifying = false;
    gatt.reset();
    emitChanged(radioObject(), kDevice, {{"ServicesResolved", sdbus::Variant(false)}, {"Connected", sdbus::Variant(false)}});
  }

  void deliverDue() {
    if (!gatt) return;
    // Chunks are taken whether or not a client listens, so those due while notifying is false are
    // dropped, not kept for later.
    for (auto& chunk : gatt->takeDue(cps::Clock::now())) {
      if (notifying) emitChanged(*notifyObject, kCharacteristic, {{"Value", sdbus::Variant(chunk)}});
    }
  }

  // The shorter of the bus's own timeout and the time to the next chunk, in milliseconds; a
  // negative value means no limit.
  int pollTimeout(const sdbus::IConnection::PollData& data) const {
    int timeout = data.getPollTimeout();
    if (!gatt) return timeout;
    auto due = gatt->nextDue();
    if (!due) return timeout;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*due - cps::Clock::now()).count();
    // The cast cuts fractions off, so one is added to avoid waking too early: with 2.7 ms left it
    // gives 2, and poll waits 3. A chunk long overdue gives 0, not a negative and thus endless
    // wait.
    int until = static_cast<int>(std::max<long long>(left + 1, 0));
    return timeout < 0 ? until : std::min(timeout, until);
  }

  void run() {
    while (!stopping.load()) {
      // Drained before sleeping, because messages the bus has already read into its queue would
      // not make the descriptor readable again.
      while (bus->processPendingRequest()) {
      }
      std::vector<std::function<void()>> work;
      {
        std::lock_guard lock(postedMu);
        // Swapped out so that the work runs without the lock; work that posts more would otherwise
        // deadlock.
        work.swap(posted);
      }
      for (auto& w : work) w();
      deliverDue();
      // Asked for after all the sending above, since messages still queued can change the events
      // and the timeout to wait for.
      auto data = bus->getEventLoopPollData();
      pollfd fds[2] = {{data.fd, data.events, 0}, {wakeFd, POLLIN, 0}};
      ::poll(fds, 2, pollTimeout(data));
      if (fds[1].revents & POLLIN) {
        std::uint64_t count = 0;
        // One read sets the count back to zero, however many wakes it holds; without it poll would
        // return at once from then on.
        [[maybe_unused]] auto got = ::read(wakeFd, &count, sizeof count);
      }
    }
  }
};

cps::Result<std::unique_ptr<BluezServer>> BluezServer::start(std::shared_ptr<SimRadio> radio, BluezOptions options) {
  auto state = std::make_shared<State>();
  state->radio = std::move(radio);
  state->options = std::move(options);
  try {
    state->bus = sdbus::createSystemBusConnection(ble::bluez::kService);
    // Runs before the thread exists. Requests are answered only in run(), so no client sees a
    // half-built tree.
    state->exportAdapter();
  } catch (const sdbus::Error& e) {
    return cps::fail(cps::Error::plain(fmt::format("cannot serve org.bluez: {}", e.what())));
  }
  state->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state->wakeFd < 0) return cps::fail(cps::Error::plain("eventfd failed"));
  // A plain pointer is enough: the destructor joins the thread before it lets go of the State.
  state->thread = std::thread([raw = state.get()] { raw->run(); });
  return std::unique_ptr<BluezServer>(new BluezServer(std::move(state)));
}

BluezServer::BluezServer(std::shared_ptr<State> state) : state_(std::move(state)) {}

BluezServer::~BluezServer() {
  // Set before the wake: in the other order the loop could use up the wake, see no stop and sleep
  // again. The descriptor is closed only after the join, when the loop no longer polls it.
  state_->stopping.store(true);
  state_->wake();
  state_->thread.join();
  ::close(state_->wakeFd);
}

void BluezServer::dropConnection() {
  // Returns at once; the disconnect happens in a later round of the server thread.
  state_->post([s = state_.get()] { s->disconnect(); });
}

void BluezServer::flood(unsigned count) {
  // gatt is looked at when the work runs, not here, because the connection may begin or end in
  // between.
  state_->post([s = state_.get(), count] {
    if (s->gatt) s->gatt->flood(count);
  });
}

}  // namespace radiosim
