#include "ble/system_central.hpp"

namespace ble {

// Debian's cross headers carry no Windows Runtime projection, which the system's
// Bluetooth LE interface is reached through.
std::shared_ptr<Central> systemCentral() { return nullptr; }

}  // namespace ble
