#pragma once

#include <string>
#include <string_view>

#include "sim_bootloader.hpp"

// Text control of a running SimBootloader: one command a line, one answer line each.
namespace radiosim {

// Runs one control line ("reject 3", "no-ack 1", "stats", ...) and returns its answer:
// "ok", "ok " followed by data, or "error " followed by the reason.
std::string runBootControl(SimBootloader& boot, std::string_view line);
std::string bootControlHelp();

}  // namespace radiosim
