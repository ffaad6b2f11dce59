#pragma once

#include <array>
#include <cstdint>

namespace cps {

// Channel step sizes in Hz, indexed by a channel record's step byte.
inline constexpr std::array<std::uint32_t, 13> kStepTableHz{1000,  1500,  2000,  2500,  5000,  6250, 8330,
                                                            9000, 10000, 12500, 15000, 20000, 25000};

}  // namespace cps
