#pragma once

#include <cstdint>
#include <span>

namespace cps {

// CRC-16/X-25: reflected 0x1021, initial 0xFFFF, final XOR 0xFFFF.
std::uint16_t crc16X25(std::span<const std::uint8_t> bytes);

}  // namespace cps
