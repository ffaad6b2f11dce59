#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cps/core/error.hpp"
#include "sim_gatt.hpp"
#include "sim_radio.hpp"

namespace radiosim {

// A device the adapter reports while discovering.
struct AdvertisedDevice {
  std::string address;
  std::string name;  // empty: no name advertised
  // Empty: a device the adapter knows from before (BlueZ keeps them a while) that does
  // not advertise now; it is there before any discovery and never gets a signal strength.
  std::optional<std::int16_t> rssi;
  bool programmingService = false;
};

enum class AdapterState {
  On,
  Off,   // present but not powered: discovery is refused as not ready
  None,  // BlueZ runs without any adapter
};

struct BluezOptions {
  AdvertisedDevice radio{"C0:FF:EE:00:00:01", "Talvex-UV", -48, true};
  // A paired radio is known before any discovery, as BlueZ knows every bonded device.
  bool radioPaired = false;
  std::vector<AdvertisedDevice> others;
  GattOptions gatt;
  AdapterState adapter = AdapterState::On;
};

// "ADDRESS,NAME,RSSI[,service]"; NAME and RSSI may be empty.
std::optional<AdvertisedDevice> parseAdvertisedDevice(std::string_view text);

// A BlueZ-shaped service on the system bus (DBUS_SYSTEM_BUS_ADDRESS): one adapter that
// reports the devices while discovering, and the radio as a device whose programming
// characteristics are the simulated radio's Bluetooth side. As BlueZ does, it keeps the
// devices it has seen: a stopped discovery only takes their signal strength away, and
// the next one announces them by a changed signal strength alone. All D-Bus work
// happens on the server's own thread.
class BluezServer {
 public:
  static cps::Result<std::unique_ptr<BluezServer>> start(std::shared_ptr<SimRadio> radio, BluezOptions options);
  ~BluezServer();

  // The radio drops the connection, as it does when its user turns Bluetooth off.
  void dropConnection();
  // Notifications nobody asked for.
  void flood(unsigned count);

  struct State;

 private:
  explicit BluezServer(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace radiosim
