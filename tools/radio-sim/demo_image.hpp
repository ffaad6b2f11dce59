#pragma once

#include "cps/core/error.hpp"
#include "cps/core/le_view.hpp"

namespace radiosim {

// The memory window of a radio a ham has programmed: named channels across the bands with
// tones and repeater offsets, VFOs, scan lists, contacts, preset messages, settings, a
// startup picture and the factory calibration. Everything is encoded by the program's own codecs, so it reads back
// cleanly. Unprogrammed areas stay erased.
cps::Result<cps::Bytes> demoImage();

}  // namespace radiosim
