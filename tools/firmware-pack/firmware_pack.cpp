#include "firmware_pack.hpp"

#include "cps/core/crc16.hpp"
#include "cps/maintenance/firmware_container.hpp"

namespace firmwarepack {

cps::Bytes versionField(std::string_view version) {
  cps::Bytes field(cps::kFirmwareVersionBytes, 0);
  cps::LeView(field).setRaw(0, field.size(), version);
  return field;
}

cps::Bytes packFirmware(std::span<const std::uint8_t> raw, std::span<const std::uint8_t> field) {
  const auto head = raw.first(cps::kFirmwareVersionOffset);
  cps::Bytes container(head.begin(), head.end());
  container.insert(container.end(), field.begin(), field.end());
  container.insert(container.end(), raw.begin() + cps::kFirmwareVersionOffset, raw.end());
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
