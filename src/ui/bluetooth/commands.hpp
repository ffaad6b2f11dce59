#pragma once

#include <span>

namespace ui {

struct CommandRow;

// The Bluetooth commands: scanning and connecting.
std::span<const CommandRow> bluetoothCommands();

}  // namespace ui
