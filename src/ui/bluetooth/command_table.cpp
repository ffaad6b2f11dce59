/*
 * Lists the Bluetooth commands as gated rows of name, function and Chinese label. The array is
 * static so that the returned span stays valid after the call.
 */
#include "ui/bluetooth/bluetooth.hpp"
#include "ui/bluetooth/commands.hpp"
#include "ui/core/handler.hpp"

namespace ui {

std::span<const CommandRow> bluetoothCommands() {
  static const CommandRow rows[] = {
      gated("scanBluetooth", scanBluetooth, "扫描蓝牙电台"),
      gated("connectBluetooth", connectBluetooth, "连接蓝牙电台"),
  };
  return rows;
}

}  // namespace ui
