#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ble/central.hpp"
#include "cps/core/error.hpp"
#include "cps/link/serial_link.hpp"
#include "cps/link/serial_ports.hpp"
#include "ui/core/json.hpp"
#include "ui/core/shell.hpp"

namespace ui {

// Opens a serial port by name; tests put an in-process link behind it.
using SerialOpener = std::function<cps::Result<cps::OpenedSerial>(std::string_view name)>;

// What the application reaches the world through; shells and tests replace parts of it.
struct Dependencies {
  using EventSink = std::function<cps::Result<void>(std::string_view event, const Json& payload)>;

  // Where serial ports come from.
  std::shared_ptr<cps::PortEnumerator> portEnumerator;
  SerialOpener openSerial;
  // Where Bluetooth LE comes from; none where the system offers none to this build.
  std::shared_ptr<ble::Central> bluetoothCentral;
  std::chrono::milliseconds bluetoothScanTime{};
  // The shell's file dialogs; none before a shell attaches.
  std::shared_ptr<FileHost> files{};
  // Takes every event instead of the window when set.
  EventSink events{};
  // The access code of the hidden settings; never logged.
  std::string hiddenAccessCode;
};

// The system's serial ports, its Bluetooth LE and the radio's own access code.
Dependencies systemDependencies();

}  // namespace ui
