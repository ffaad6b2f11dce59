/*
 * Wires the system's real ports and Bluetooth into Dependencies, leaving `files` and `events`
 * empty for a shell to fill.
 */
#include "ui/core/dependencies.hpp"

#include "ble/system_central.hpp"
#include "ble/transport.hpp"

namespace ui {

Dependencies systemDependencies() {
  return {.portEnumerator = cps::systemPortEnumerator(),
          .openSerial = cps::OpenSerial,
          .bluetoothCentral = ble::systemCentral(),
          .bluetoothScanTime = ble::kScanTime,
          .hiddenAccessCode = "7062"};
}

}  // namespace ui
