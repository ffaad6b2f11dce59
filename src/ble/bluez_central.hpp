#pragma once

#include <memory>

#include "ble/central.hpp"

namespace ble {

// The system's BlueZ over D-Bus (the system bus, or DBUS_SYSTEM_BUS_ADDRESS). Nothing
// connects until a scan or a connection is asked for, so a machine without Bluetooth
// runs everything else unaffected.
std::shared_ptr<Central> bluezCentral();

}  // namespace ble
