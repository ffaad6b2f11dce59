#pragma once

#include <cstdint>

#include "cps/core/le_view.hpp"

namespace radiosim {

inline constexpr std::uint32_t kCalibrationAddress = 0x20000;
inline constexpr std::size_t kCalibrationSize = 4096;

// A factory calibration sector as a radio leaves the factory with: valid RSSI zero
// points, strictly increasing battery thresholds, values inside their usual ranges.
// Bytes that hold no value stay erased.
cps::Bytes plausibleCalibrationSector();

}  // namespace radiosim
