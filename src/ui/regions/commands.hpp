#pragma once

#include <span>

namespace ui {

struct CommandRow;

// The configuration regions' commands: reading one, previewing and writing
// transactions, and the hidden settings' unlock.
std::span<const CommandRow> regionCommands();

}  // namespace ui
