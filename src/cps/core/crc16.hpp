#pragma once

#include <cstdint>
#include <span>

namespace cps {

// CRC-16/X-25: reflected 0x1021, initial 0xFFFF, final XOR 0xFFFF.
std::uint16_t crc16X25(std::span<const std::uint8_t> bytes);

// CRC-16/XMODEM: 0x1021 without reflection, initial 0, no final XOR.
std::uint16_t crc16Xmodem(std::span<const std::uint8_t> bytes);

}  // namespace cps
