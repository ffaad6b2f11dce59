#pragma once

#include <cstddef>
#include <cstdint>

namespace cps {

// The address of a range's last byte, wide enough for a range that runs past 32 bits.
inline std::int64_t lastAddress(std::uint32_t address, std::size_t length) {
  return static_cast<std::int64_t>(address) + static_cast<std::int64_t>(length) - 1;
}

inline bool endsWithin(std::uint32_t address, std::size_t length, std::size_t limit) {
  return static_cast<std::uint64_t>(address) + length <= limit;
}

}  // namespace cps
