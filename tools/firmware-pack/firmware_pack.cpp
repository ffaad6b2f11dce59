#include "firmware_pack.hpp"

#include <algorithm>

#include "cps/core/crc16.hpp"
#include "cps/maintenance/firmware_container.hpp"

namespace firmwarepack {

cps::Bytes versionField(std::string_view version) {
  cps::Bytes field(cps::kFirmwareVersionBytes, 0);
  cps::LeView(field).setRaw(0, field.size(), version);
  return field;
}

cps::Bytes packFirmware(std::span<const std::uint8_t> raw, std::span<const std::uint8_t> field) {
  // Sized once and copied into (not grown by insert): GCC 12 at -O3 reports a false
  // out-of-bounds copy for the growing form.
  cps::Bytes container(raw.size() + field.size());
  auto out = std::ranges::copy(raw.first(cps::kFirmwareVersionOffset), container.begin()).out;
  out = std::ranges::copy(field, out).out;
  std::ranges::copy(raw.subspan(cps::kFirmwareVersionOffset), out);
  cps::xor128InPlace(container);
  const std::uint16_t crc = cps::crc16Xmodem(container);
  container.push_back(static_cast<std::uint8_t>(crc));
  container.push_back(static_cast<std::uint8_t>(crc >> 8));
  return container;
}

cps::Bytes packFirmware(std::span<const std::uint8_t> raw, std::string_view version) {
  return packFirmware(raw, versionField(version));
}

}  // namespace firmwarepack
