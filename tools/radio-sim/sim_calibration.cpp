/*
 * Builds a 4096-byte calibration image in which every byte starts as 0xFF and only the offsets
 * that hold a value are overwritten. The per-band records come first, 24 bytes each from offset 0
 * and then 16 bytes each from 168, and the tables shared by all bands follow from 280.
 */
#include "sim_calibration.hpp"

namespace radiosim {
namespace {

constexpr int kBands = 7;
constexpr std::uint16_t kBattery[6] = {1890, 1960, 2030, 2100, 2170, 2450};

void fillBand(cps::LeView sector, int b) {
  cps::LeView receive = sector.sub(24 * static_cast<std::size_t>(b), 24);
  // Squelch pairs: RSSI open/close, noise open/close, glitch open/close.
  const std::uint8_t bases[6] = {70, 64, 48, 56, 20, 26};
  const std::int8_t slopes[6] = {4, 4, -3, -3, -1, -1};
  for (std::size_t j = 0; j < 6; ++j) {
    receive.setU8(2 * j, static_cast<std::uint8_t>(bases[j] + b));
    // The cast keeps the two's complement bits, so a slope of -3 is stored as 0xFD.
    receive.setU8(2 * j + 1, static_cast<std::uint8_t>(slopes[j]));
  }
  receive.setU8(12, static_cast<std::uint8_t>(40 + b));
  receive.setU8(14, static_cast<std::uint8_t>(-2));
  receive.setU16(16, static_cast<std::uint16_t>(150 + 3 * b));

  // The base is where the seven 24-byte records end (7 * 24 = 168). The last six bytes of each
  // 16-byte record stay erased.
  cps::LeView pa = sector.sub(168 + 16 * static_cast<std::size_t>(b), 10);
  const std::uint8_t levels[3] = {40, 90, 140};
  for (std::size_t p = 0; p < 3; ++p) {
    // With p = 1, q = 2 and b = 3 this stores 90 + 10 + 3 = 103 at offset 5.
    for (std::size_t q = 0; q < 3; ++q) pa.setU8(3 * p + q, static_cast<std::uint8_t>(levels[p] + 5 * q + b));
  }
  pa.setU8(9, static_cast<std::uint8_t>(30 + b));
}

}  // namespace

cps::Bytes plausibleCalibrationSector() {
  cps::Bytes bytes(kCalibrationSize, 0xFF);
  cps::LeView sector(bytes);
  for (int b = 0; b < kBands; ++b) fillBand(sector, b);
  for (std::size_t n = 0; n < 6; ++n) sector.setU16(280 + 2 * n, kBattery[n]);
  for (std::size_t n = 0; n < 10; ++n) {
    sector.setU16(296 + 2 * n, static_cast<std::uint16_t>(120 + 60 * n));
    sector.setU16(320 + 2 * n, static_cast<std::uint16_t>(90 + 60 * n));
  }
  for (std::size_t n = 0; n < 5; ++n) sector.setU8(344 + n, static_cast<std::uint8_t>(8 + 4 * n));
  sector.setU16(352, static_cast<std::uint16_t>(-12));
  sector.setU16(354, 32768);
  sector.setU8(358, 58);
  sector.setU8(359, 10);
  return bytes;
}

}  // namespace radiosim
