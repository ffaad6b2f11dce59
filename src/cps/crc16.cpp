/*
 * Computes the reflected CRC-16 bit by bit, lowest bit first, with start value and final XOR
 * 0xFFFF; empty input gives 0.
 */
#include "cps/crc16.hpp"

namespace cps {

std::uint16_t crc16X25(std::span<const std::uint8_t> bytes) {
  std::uint16_t crc = 0xFFFF;
  for (std::uint8_t b : bytes) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0x8408) : static_cast<std::uint16_t>(crc >> 1);
  }
  return static_cast<std::uint16_t>(crc ^ 0xFFFF);
}

}  // namespace cps
