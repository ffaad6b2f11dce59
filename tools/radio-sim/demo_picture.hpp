#pragma once

#include "cps/core/error.hpp"
#include "cps/maintenance/picture.hpp"

namespace radiosim {

// The demonstration radio's startup picture, drawn in code: a frame, a mast sending
// waves, "TALVEX" and the owner's call sign.
cps::Result<cps::Picture> demoPicture();

}  // namespace radiosim
