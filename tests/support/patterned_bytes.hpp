#pragma once

#include <cstddef>
#include <cstdint>

#include "cps/core/le_view.hpp"

namespace testing_support {

// Made-up contents that differ with the seed, from block to block and across the whole
// memory window, so that bytes landing at another address or in another area show.
inline cps::Bytes patternedBytes(std::size_t size, unsigned seed) {
  cps::Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<std::uint8_t>(seed * 31 + i * 7 + (i >> 7) * 13 + (i >> 15) * 29);
  }
  return bytes;
}

}  // namespace testing_support
