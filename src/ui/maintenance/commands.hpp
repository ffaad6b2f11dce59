#pragma once

#include <span>

namespace ui {

struct CommandRow;

// The maintenance commands: backups and restore, firmware, the resource window and its
// repair, and the start-up picture.
std::span<const CommandRow> maintenanceCommands();

}  // namespace ui
