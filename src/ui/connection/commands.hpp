#pragma once

#include <span>

namespace ui {

struct CommandRow;

// The connection's commands: status, ports, connecting, device information, reboot and
// the device's passwords.
std::span<const CommandRow> connectionCommands();

}  // namespace ui
