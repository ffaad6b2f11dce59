/*
 * Implements Bluetooth Low Energy scanning and connections on Linux by calling BlueZ over D-Bus
 * with sdbus-c++. A scan and a connected device each own a bus connection whose event loop runs on
 * a thread of its own; signals and asynchronous replies arrive there while callers block in the
 * public methods. The two sides meet in state guarded by a mutex: merged device properties for a
 * scan, the resolved and lost flags for a connection. Object paths serve as handles, so a service
 * found by one call is passed to the next by its path. Errors thrown by sdbus are caught in the
 * public methods and returned as results.
 */
#include "ble/bluez_central.hpp"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <map>
#include <mutex>

#include <sdbus-c++/sdbus-c++.h>

#include "ble/bluez_names.hpp"
#include "ble/uuids.hpp"
#include "cps/core/format.hpp"

namespace ble {

namespace {

using bluez::kAdapter;
using bluez::kDevice;
using bluez::kGattCharacteristic;
using bluez::kGattService;
using bluez::kObjectManager;
using bluez::kProperties;
constexpr const char* kBluez = bluez::kService;

// Upper limits, which callTimeout shortens when the context ends sooner. The connect limit applies
// twice, to the Connect call and then to the wait for services, so without a deadline those two
// steps may take 40 seconds together.
constexpr auto kCallTimeout = std::chrono::seconds(10);
constexpr auto kConnectTimeout = std::chrono::seconds(20);

using Properties = std::map<std::string, sdbus::Variant>;
using Interfaces = std::map<std::string, Properties>;
using ManagedObjects = std::map<sdbus::ObjectPath, Interfaces>;

cps::Error busError(const sdbus::Error& e) {
  return cps::errorf("%s：%s", e.getName(), e.getMessage());
}

constexpr const char* kNoBluetooth = "这台电脑没有可用的蓝牙适配器";

// What keeps this computer from using Bluetooth at all: nothing the radio can mend.
cps::Error noBluetooth(const cps::Error& why) { return cps::errorf("%s：%w", kNoBluetooth, why); }

// A missing service or bus says that BlueZ is not there, in the user's words.
cps::Error stackError(const sdbus::Error& e) {
  // Only errors that mean Bluetooth is unusable on this computer get the noBluetooth wording;
  // others keep their D-Bus name and message.
  const std::string& name = e.getName();
  if (name == "org.freedesktop.DBus.Error.ServiceUnknown" || name == "org.freedesktop.DBus.Error.NameHasNoOwner") {
    return noBluetooth(cps::Error::plain("系统没有运行 BlueZ 蓝牙服务"));
  }
  if (name == "org.bluez.Error.NotReady") return noBluetooth(cps::Error::plain("蓝牙适配器未开启"));
  return busError(e);
}

// Empty when the key is absent and also when the value has another type, so an unexpected type
// counts as missing instead of making get throw.
template <class T>
std::optional<T> property(const Properties& props, const std::string& key) {
  auto found = props.find(key);
  if (found == props.end() || !found->second.containsValueOfType<T>()) return std::nullopt;
  return found->second.get<T>();
}

template <class T>
T propertyOr(const Properties& props, const std::string& key, T fallback) {
  return property<T>(props, key).value_or(std::move(fallback));
}

// Ignores letter case, as UUIDs and addresses may be written either way. The casts matter because
// tolower is undefined for negative char values.
bool lowerEquals(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// The time a call may take: what is left of the context, at most `cap`.
std::chrono::microseconds callTimeout(const cps::Context& ctx, std::chrono::microseconds cap) {
  auto deadline = ctx.deadline();
  if (!deadline) return cap;
  auto left = std::chrono::duration_cast<std::chrono::microseconds>(*deadline - cps::Clock::now());
  // With 3 s left and a cap of 10 s the result is 3 s. A deadline that has passed leaves a
  // negative rest, which becomes 1 microsecond: sd-bus would take zero as a request for its
  // default timeout.
  return std::clamp(left, std::chrono::microseconds(1), cap);
}

// Each call opens a separate connection and starts its event loop thread. The object that takes
// the connection over must leave that loop before its own members go away.
cps::Result<std::unique_ptr<sdbus::IConnection>> systemBus() {
  try {
    auto bus = sdbus::createSystemBusConnection();
    bus->enterEventLoopAsync();
    return bus;
  } catch (const sdbus::Error& e) {
    return cps::fail(noBluetooth(cps::errorf("无法连接系统 D-Bus（%s）", e.getMessage())));
  }
}

// Fetches adapters, devices, services and characteristics in one call, as path to interfaces to
// properties. It lets sdbus::Error through, so callers need a try block around it.
ManagedObjects managedObjects(sdbus::IConnection& bus) {
  auto root = sdbus::createProxy(bus, kBluez, "/");
  ManagedObjects objects;
  root->callMethod("GetManagedObjects").onInterface(kObjectManager).withTimeout(kCallTimeout).storeResultsTo(objects);
  return objects;
}

// The map is sorted by path, so with hci0 and hci1 present hci0 is chosen.
cps::Result<std::string> firstAdapter(const ManagedObjects& objects) {
  for (const auto& [path, interfaces] : objects) {
    if (interfaces.contains(kAdapter)) return std::string(path);
  }
  return cps::fail(cps::Error::plain(kNoBluetooth));
}

Advertisement advertisementOf(const Properties& device) {
  Advertisement ad;
  ad.address = propertyOr<std::string>(device, "Address", "");
  ad.name = propertyOr<std::string>(device, "Name", "");
  // Stays empty when there is no signal strength, which is how Discovery::update knows to hold the
  // device back.
  ad.rssi = property<std::int16_t>(device, "RSSI");
  const auto uuids = propertyOr<std::vector<std::string>>(device, "UUIDs", {});
  ad.programmingService = std::ranges::any_of(uuids, [](const std::string& u) { return lowerEquals(u, kProgrammingService); });
  return ad;
}

// The slash right after the parent is required: /org/bluez/hci1 must not claim
// /org/bluez/hci10/dev_X. A path does not count as being under itself.
bool underPath(std::string_view path, std::string_view parent) {
  return path.size() > parent.size() && path.starts_with(parent) && path[parent.size()] == '/';
}

// One discovery on the adapter: devices as BlueZ reports them, merged per object. BlueZ
// keeps the devices it has seen, for a while or for good once paired, and keeps their
// signal strength only while discovering; the next discovery announces such a device
// by its signal strength alone. So every known device is the start of its record, and
// a device is reported once it has a signal strength.
class Discovery {
 public:
  Discovery(std::unique_ptr<sdbus::IConnection> bus, std::string adapter, AdvertisementHandler onAdvertisement)
      : bus_(std::move(bus)), adapterPath_(std::move(adapter)), onAdvertisement_(std::move(onAdvertisement)) {}

  // Ends the event loop first, because its handlers use `this` and the members below, which are
  // destroyed right after this body.
  ~Discovery() { bus_->leaveEventLoop(); }

  // Handlers are in place before StartDiscovery, so that the signals it causes find them. Known
  // devices are merged on the caller's thread, so the advertisement handler may already run before
  // start returns.
  void start(const ManagedObjects& known) {
    for (const auto& [path, interfaces] : known) {
      if (auto device = interfaces.find(kDevice); device != interfaces.end()) update(path, device->second);
    }
    root_ = sdbus::createProxy(*bus_, kBluez, "/");
    root_->uponSignal("InterfacesAdded").onInterface(kObjectManager).call([this](const sdbus::ObjectPath& path,
                                                                                  const Interfaces& added) {
      if (auto device = added.find(kDevice); device != added.end()) update(path, device->second);
    });
    root_->finishRegistration();
    // One match rule covers all devices of the adapter and spares a proxy for each. A path
    // namespace also takes in the adapter itself and the objects below devices, hence the
    // interface check in the handler.
    const std::string rule = "type='signal',sender='org.bluez',interface='org.freedesktop.DBus.Properties',"
                             "member='PropertiesChanged',path_namespace='" + adapterPath_ + "'";
    changes_ = bus_->addMatch(rule, [this](sdbus::Message& message) {
      std::string interface;
      Properties changed;
      message >> interface >> changed;
      if (interface == kDevice) update(message.getPath(), changed);
    });
    // Kept as a member because BlueZ counts discovery per bus client: StopDiscovery has to come
    // from the connection that sent StartDiscovery.
    adapter_ = sdbus::createProxy(*bus_, kBluez, adapterPath_);
    try {
      Properties filter{{"Transport", sdbus::Variant(std::string("le"))}};
      adapter_->callMethod("SetDiscoveryFilter").onInterface(kAdapter).withTimeout(kCallTimeout).withArguments(filter);
    } catch (const sdbus::Error&) {
      // An adapter without filters still scans, just more widely.
    }
    adapter_->callMethod("StartDiscovery").onInterface(kAdapter).withTimeout(kCallTimeout);
  }

  void stop() { adapter_->callMethod("StopDiscovery").onInterface(kAdapter).withTimeout(kCallTimeout); }

 private:
  // Runs on the caller's thread during start and on the event loop thread afterwards. A signal
  // carries only what changed, so it is laid over the stored record: a known Address and Name
  // followed by an RSSI of -60 yield an advertisement with all three.
  void update(const std::string& path, const Properties& changed) {
    if (!underPath(path, adapterPath_)) return;
    Advertisement ad;
    {
      // The lock covers the merge and the copy only; the handler is called after it is released
      // and so never runs with mu_ held.
      std::lock_guard lock(mu_);
      Properties& merged = devices_[path];
      for (const auto& [key, value] : changed) merged[key] = value;
      ad = advertisementOf(merged);
    }
    // BlueZ drops a signal strength when the last discovery stops, so one that a known
    // device carries already comes from a discovery running now, perhaps another
    // program's, which reports a steady signal no more.
    if (!ad.address.empty() && ad.rssi) onAdvertisement_(ad);
  }

  // Declared first and so destroyed last, after the proxies and the match slot that depend on it.
  std::unique_ptr<sdbus::IConnection> bus_;
  std::string adapterPath_;
  AdvertisementHandler onAdvertisement_;
  std::unique_ptr<sdbus::IProxy> root_;
  std::unique_ptr<sdbus::IProxy> adapter_;
  sdbus::Slot changes_;
  std::mutex mu_;
  // Keyed by object path and guarded by mu_; records stay until the discovery is destroyed.
  std::map<std::string, Properties> devices_;
};

// A connected device, on a bus connection of its own.
class BluezPeripheral : public Peripheral {
 public:
  BluezPeripheral(std::unique_ptr<sdbus::IConnection> bus, std::string path, ConnectionHandler onConnection)
      : bus_(std::move(bus)), path_(std::move(path)), onConnection_(std::move(onConnection)) {}

  // Stops signal and reply handlers, which capture `this`, before the members they use are
  // destroyed.
  ~BluezPeripheral() override { bus_->leaveEventLoop(); }

  // Succeeds only when the link is up and BlueZ has resolved the services, since discoverServices
  // reads the objects that exist by then.
  cps::Result<void> connect(const cps::Context& ctx) {
    try {
      device_ = sdbus::createProxy(*bus_, kBluez, path_);
      // Registered before Connect is called, so that no change of ServicesResolved or Connected
      // during the attempt is missed.
      device_->uponSignal("PropertiesChanged").onInterface(kProperties).call(
          [this](const std::string& interface, const Properties& changed, const std::vector<std::string>&) {
            if (interface == kDevice) deviceChanged(changed);
          });
      device_->finishRegistration();
      if (auto called = callConnect(ctx); !called) return called;
      // A device that was already connected and resolved sends no change signal, so the present
      // value is asked for as well.
      bool resolved = device_->getProperty("ServicesResolved").onInterface(kDevice).get<bool>();
      std::unique_lock lock(mu_);
      // Combined with "or" because a signal may have set the flag after the property was read; a
      // plain assignment could put a stale false over it and leave the wait below hanging until
      // its timeout.
      resolved_ = resolved_ || resolved;
      // A lost link also ends the wait, so a device that drops out early is reported at once and
      // not after the full timeout.
      auto waited = cps::waitFor(ctx.withTimeout(kConnectTimeout), changed_, lock, [this] { return resolved_ || lost_; });
      if (!waited) return waited;
      if (lost_) return cps::fail(cps::Error::plain("设备在发现服务前断开"));
      return {};
    } catch (const sdbus::Error& e) {
      return cps::fail(busError(e));
    }
  }

  // BlueZ has already discovered the services during connect, so this only filters its object list
  // for those whose Device property is this device.
  cps::Result<std::vector<Service>> discoverServices(const cps::Context&) override {
    return objectsOf<Service>(kGattService, "Device", path_, [](const std::string& p, const Properties& props) {
      return Service{propertyOr<std::string>(props, "UUID", ""), p};
    });
  }

  cps::Result<std::vector<Characteristic>> discoverCharacteristics(const cps::Context&, const Service& service) override {
    return objectsOf<Characteristic>(kGattCharacteristic, "Service", service.handle,
                                     [](const std::string& p, const Properties& props) {
                                       const auto flags = propertyOr<std::vector<std::string>>(props, "Flags", {});
                                       // Flags are compared whole, so "write-without-response"
                                       // does not count as "write". Flags of read and notify give
                                       // true, false, false, true in the order below.
                                       auto has = [&flags](std::string_view f) { return std::ranges::find(flags, f) != flags.end(); };
                                       return Characteristic{propertyOr<std::string>(props, "UUID", ""), p, has("notify"),
                                                             has("indicate"), has("write"), has("read")};
                                     });
  }

  cps::Result<void> enableNotifications(const cps::Context& ctx, const Characteristic& c, ValueHandler onValue) override {
    try {
      auto proxy = sdbus::createProxy(*bus_, kBluez, c.handle);
      // The handler is active before StartNotify, so the first value is not missed. It runs on the
      // event loop thread and passes on only changes that carry a Value.
      proxy->uponSignal("PropertiesChanged").onInterface(kProperties).call(
          [onValue](const std::string& interface, const Properties& changed, const std::vector<std::string>&) {
            if (interface != kGattCharacteristic) return;
            if (auto value = property<std::vector<std::uint8_t>>(changed, "Value")) onValue(*value);
          });
      proxy->finishRegistration();
      proxy->callMethod("StartNotify").onInterface(kGattCharacteristic).withTimeout(callTimeout(ctx, kCallTimeout));
      std::lock_guard lock(mu_);
      // The proxy owns the signal handler and must be kept for values to keep arriving. When
      // StartNotify throws, the proxy is dropped along with its handler.
      subscriptions_.push_back(std::move(proxy));
      return {};
    } catch (const sdbus::Error& e) {
      return cps::fail(busError(e));
    }
  }

  cps::Result<void> disableNotifications(const Characteristic& c) override {
    // A proxy made for this one call is enough, but it has to use bus_: BlueZ ties a notification
    // session to the client that started it.
    return call([&] {
      sdbus::createProxy(*bus_, kBluez, c.handle)->callMethod("StopNotify").onInterface(kGattCharacteristic).withTimeout(kCallTimeout);
    });
  }

  cps::Result<std::size_t> writeWithResponse(const Characteristic& c, std::span<const std::uint8_t> value) override {
    std::vector<std::uint8_t> bytes(value.begin(), value.end());
    // The type "request" asks BlueZ for a write that the device acknowledges, so a refused write
    // comes back as an error.
    Properties options{{"type", sdbus::Variant(std::string("request"))}};
    auto written = call([&] {
      sdbus::createProxy(*bus_, kBluez, c.handle)
          ->callMethod("WriteValue").onInterface(kGattCharacteristic).withTimeout(kCallTimeout).withArguments(bytes, options);
    });
    if (!written) return cps::fail(written.error());
    // The value is written as a whole or the call fails, so success reports its full length.
    return bytes.size();
  }

  cps::Result<cps::Bytes> read(const cps::Context& ctx, const Characteristic& c) override {
    std::vector<std::uint8_t> value;
    auto done = call([&] {
      sdbus::createProxy(*bus_, kBluez, c.handle)
          ->callMethod("ReadValue").onInterface(kGattCharacteristic).withTimeout(callTimeout(ctx, kCallTimeout))
          .withArguments(Properties{}).storeResultsTo(value);
    });
    if (!done) return cps::fail(done.error());
    return cps::Bytes(value.begin(), value.end());
  }

  cps::Result<void> disconnect() override {
    return call([&] { device_->callMethod("Disconnect").onInterface(kDevice).withTimeout(kCallTimeout); });
  }

 private:
  // Runs the body and turns a thrown sdbus::Error into a failed result, so that the short methods
  // above need no try block of their own.
  template <class F>
  static cps::Result<void> call(F&& body) {
    try {
      body();
      return {};
    } catch (const sdbus::Error& e) {
      return cps::fail(busError(e));
    }
  }

  // Walks a fresh object list and keeps the objects that have the interface and whose parentKey
  // property names the parent. For services that is Device equal to path_, for characteristics
  // Service equal to the service's handle. No match gives an empty vector, not an error.
  template <class T, class Make>
  cps::Result<std::vector<T>> objectsOf(const char* interface, const std::string& parentKey, const std::string& parent,
                                        Make make) {
    try {
      std::vector<T> found;
      for (const auto& [path, interfaces] : managedObjects(*bus_)) {
        auto props = interfaces.find(interface);
        if (props == interfaces.end()) continue;
        auto owner = property<sdbus::ObjectPath>(props->second, parentKey);
        if (owner && *owner == parent) found.push_back(make(path, props->second));
      }
      return found;
    } catch (const sdbus::Error& e) {
      return cps::fail(busError(e));
    }
  }

  // Connect is sent asynchronously so that the wait can end with the context; a blocking call
  // would return only on a reply or its own timeout.
  cps::Result<void> callConnect(const cps::Context& ctx) {
    // Shared with the reply handler, which may run after this call stopped waiting.
    auto outcome = std::make_shared<std::optional<cps::Result<void>>>();
    device_->callMethodAsync("Connect").onInterface(kDevice).withTimeout(callTimeout(ctx, kConnectTimeout))
        .uponReplyInvoke([this, outcome](const sdbus::Error* error) {
          std::lock_guard lock(mu_);
          *outcome = error ? cps::Result<void>(cps::fail(busError(*error))) : cps::Result<void>();
          changed_.notify_all();
        });
    std::unique_lock lock(mu_);
    auto waited = cps::waitFor(ctx, changed_, lock, [&] { return outcome->has_value(); });
    // The context ended first. Connect may still be under way in BlueZ, and BluezCentral::connect
    // follows up with a disconnect.
    if (!waited) return waited;
    return **outcome;
  }

  // Runs on the event loop thread, and a property missing from the signal changes nothing.
  // resolved_ follows the reported value, while lost_ stays true once set.
  void deviceChanged(const Properties& changed) {
    const auto connected = property<bool>(changed, "Connected");
    const auto resolved = property<bool>(changed, "ServicesResolved");
    {
      std::lock_guard lock(mu_);
      if (resolved) resolved_ = *resolved;
      if (connected && !*connected) lost_ = true;
      changed_.notify_all();
    }
    // Called without mu_ held. A report of true can arrive while connect is still waiting for the
    // services.
    if (connected) onConnection_(*connected);
  }

  // Destroyed after the proxies declared below it, which send and receive through it.
  std::unique_ptr<sdbus::IConnection> bus_;
  std::string path_;
  ConnectionHandler onConnection_;
  std::unique_ptr<sdbus::IProxy> device_;
  std::mutex mu_;
  std::condition_variable_any changed_;
  // This flag and the next are written under mu_, with changed_ notified by deviceChanged so that
  // connect checks them again.
  bool resolved_ = false;
  bool lost_ = false;
  std::vector<std::unique_ptr<sdbus::IProxy>> subscriptions_;
};

// Holds the current scan, while connected peripherals belong to the caller and are not tracked
// here.
class BluezCentral : public Central {
 public:
  cps::Result<void> startScan(AdvertisementHandler onAdvertisement) override {
    CPS_ASSIGN_OR_RETURN(auto&& bus, systemBus());
    try {
      const ManagedObjects objects = managedObjects(*bus);
      CPS_ASSIGN_OR_RETURN(auto&& adapter, firstAdapter(objects));
      auto discovery = std::make_unique<Discovery>(std::move(bus), adapter, std::move(onAdvertisement));
      // Stored only once it has started: if start throws, the local pointer destroys the discovery
      // and with it the event loop. An earlier discovery is replaced only after the new one runs.
      discovery->start(objects);
      std::lock_guard lock(mu_);
      discovery_ = std::move(discovery);
      return {};
    } catch (const sdbus::Error& e) {
      return cps::fail(stackError(e));
    }
  }

  cps::Result<void> stopScan() override {
    std::lock_guard lock(mu_);
    // Stopping without a scan counts as success, so callers may stop twice.
    if (!discovery_) return {};
    try {
      discovery_->stop();
    } catch (const sdbus::Error& e) {
      // An adapter that already stopped has nothing left to stop.
      if (e.getName() != "org.bluez.Error.Failed") return cps::fail(stackError(e));
    }
    // Reached also when the adapter had already stopped. Other errors return before this and keep
    // the discovery, so the stop can be tried again.
    discovery_.reset();
    return {};
  }

  // BlueZ connects to objects it knows and not to bare addresses, so the address is first looked
  // up in its object list. A device that BlueZ has forgotten gives an error asking for a new scan.
  cps::Result<std::shared_ptr<Peripheral>> connect(const cps::Context& ctx, const std::string& address,
                                                   ConnectionHandler onConnection) override {
    CPS_ASSIGN_OR_RETURN(auto&& bus, systemBus());
    try {
      std::string path;
      for (const auto& [objectPath, interfaces] : managedObjects(*bus)) {
        auto device = interfaces.find(kDevice);
        if (device != interfaces.end() && lowerEquals(propertyOr<std::string>(device->second, "Address", ""), address)) {
          path = objectPath;
        }
      }
      if (path.empty()) return cps::fail(cps::errorf("系统蓝牙中没有设备 %s，请重新扫描", address));
      auto peripheral = std::make_shared<BluezPeripheral>(std::move(bus), path, std::move(onConnection));
      // After a failure the device is told to disconnect, which also cancels a Connect still
      // pending in BlueZ. The result of that is ignored, so the caller gets the first error.
      if (auto connected = peripheral->connect(ctx); !connected) {
        (void)peripheral->disconnect();
        return cps::fail(connected.error());
      }
      return peripheral;
    } catch (const sdbus::Error& e) {
      return cps::fail(stackError(e));
    }
  }

 private:
  // Guards discovery_, which startScan and stopScan may reach from different threads.
  std::mutex mu_;
  std::unique_ptr<Discovery> discovery_;
};

}  // namespace

std::shared_ptr<Central> bluezCentral() { return std::make_shared<BluezCentral>(); }

}  // namespace ble
