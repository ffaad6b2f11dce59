#pragma once

#include <span>

namespace ui {

struct CommandRow;

// The channels' commands: the channel table and its grid, the lists beside it (VFO, scan
// lists, contacts, messages) and the channel files (CSV, DAT projects).
std::span<const CommandRow> channelCommands();

}  // namespace ui
