#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cps/core/context.hpp"
#include "cps/core/le_view.hpp"

// What the Bluetooth LE transport needs of the system's Bluetooth stack. BlueZ serves
// it on Linux (bluez_central.hpp, chosen by system_central.hpp); tests put their own behind it.
namespace ble {

// One advertisement seen while scanning.
struct Advertisement {
  std::string address;
  std::string name;
  std::optional<std::int16_t> rssi;
  bool programmingService = false;  // the programming service's UUID is advertised
};

struct Service {
  std::string uuid;
  std::string handle;  // the stack's own reference (a D-Bus object path for BlueZ)
};

struct Characteristic {
  std::string uuid;
  std::string handle;
  bool notify = false;
  bool indicate = false;
  bool write = false;  // with response
  bool read = false;
};

using AdvertisementHandler = std::function<void(const Advertisement&)>;
using ValueHandler = std::function<void(std::span<const std::uint8_t>)>;
// Called with false when the device is no longer connected.
using ConnectionHandler = std::function<void(bool connected)>;

// A connected device. Callbacks arrive on the stack's threads.
class Peripheral {
 public:
  virtual ~Peripheral() = default;
  virtual cps::Result<std::vector<Service>> discoverServices(const cps::Context& ctx) = 0;
  virtual cps::Result<std::vector<Characteristic>> discoverCharacteristics(const cps::Context& ctx,
                                                                          const Service& service) = 0;
  // Notifications where the characteristic has them, else indications.
  virtual cps::Result<void> enableNotifications(const cps::Context& ctx, const Characteristic& characteristic,
                                                ValueHandler onValue) = 0;
  virtual cps::Result<void> disableNotifications(const Characteristic& characteristic) = 0;
  // A write with response; the count of bytes the stack took.
  virtual cps::Result<std::size_t> writeWithResponse(const Characteristic& characteristic,
                                                     std::span<const std::uint8_t> value) = 0;
  virtual cps::Result<cps::Bytes> read(const cps::Context& ctx, const Characteristic& characteristic) = 0;
  virtual cps::Result<void> disconnect() = 0;
};

class Central {
 public:
  virtual ~Central() = default;
  // Reports advertisements until stopScan succeeds.
  virtual cps::Result<void> startScan(AdvertisementHandler onAdvertisement) = 0;
  virtual cps::Result<void> stopScan() = 0;
  // `onConnection` hears of every later change of the device's connection state.
  virtual cps::Result<std::shared_ptr<Peripheral>> connect(const cps::Context& ctx, const std::string& address,
                                                           ConnectionHandler onConnection) = 0;
};

}  // namespace ble
