/*
 * Chooses BlueZ unless TALVEX_BLUETOOTH is exactly "off"; unset, empty or "OFF" all keep
 * Bluetooth.
 */
#include <cstdlib>
#include <string_view>

#include "ble/bluez_central.hpp"
#include "ble/system_central.hpp"

namespace ble {

std::shared_ptr<Central> systemCentral() {
  const char* choice = std::getenv("TALVEX_BLUETOOTH");
  if (choice != nullptr && std::string_view(choice) == "off") return nullptr;
  return bluezCentral();
}

}  // namespace ble
