#pragma once

#include <span>

namespace ui {

struct CommandRow;

// The radio configuration's commands: general settings, the band plan, broadcast
// stations and calibration.
std::span<const CommandRow> configCommands();

}  // namespace ui
