#pragma once

#include <memory>

#include "ble/central.hpp"

namespace ble {

// The system's Bluetooth LE central, or none where this build reaches no Bluetooth
// stack. On Linux it is BlueZ, unless TALVEX_BLUETOOTH=off leaves Bluetooth out.
std::shared_ptr<Central> systemCentral();

}  // namespace ble
