#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cps/core/error.hpp"
#include "cps/core/le_view.hpp"

// Firmware containers: a length and CRC-16/XMODEM checked, xor128-obfuscated body that
// holds the application image with a 16-byte version field spliced in at offset 8192.
namespace cps {

inline constexpr std::string_view kFirmwareFormat = "brevane-xor128-crc16xmodem";
inline constexpr std::size_t kFirmwareContainerMin = 8210;
inline constexpr std::size_t kFirmwareContainerMax = 122898;
inline constexpr std::size_t kFirmwareVersionOffset = 8192;
inline constexpr std::size_t kFirmwareVersionBytes = 16;
inline constexpr std::size_t kFirmwareCrcBytes = 2;

inline constexpr std::uint32_t kApplicationBase = 0x08002000;
inline constexpr std::uint32_t kApplicationFlashEnd = 0x08020000;
// Images up to this size end at or below 0x0801FF00; larger ones are never offered for flashing.
inline constexpr std::size_t kConservativeImageBytes = 122624;
inline constexpr std::size_t kVectorCount = 48;
inline constexpr std::size_t kVectorTableBytes = kVectorCount * 4;

struct FirmwareReport {
  std::string format{kFirmwareFormat};
  std::size_t containerBytes = 0;
  std::string containerSha256;
  std::string version;
  std::string crc16Xmodem;
  std::uint16_t crcValue = 0;
  bool crcValid = false;
  std::size_t rawBytes = 0;
  std::string rawSha256;
  std::string applicationBase;
  std::string imageEndExclusive;
  std::string initialSp;
  std::string resetVector;
  std::size_t vectorCount = 0;
  std::string structuralChecks;
  bool fitsConservativeLimit = false;
  std::string flashLimit;
};

void to_json(nlohmann::ordered_json& j, const FirmwareReport& report);

struct Firmware {
  Bytes Container;
  Bytes Raw;
  std::string Version;
  std::uint16_t CRC = 0;
  FirmwareReport Report;

  bool FlashVersionCompatible() const;
};

// The boot loader takes only 8.01.x applications: "8.01" and something after it.
bool flashVersionCompatible(std::string_view version);

struct VerifiedImage {
  std::uint32_t initialSp = 0;
  std::uint32_t resetVector = 0;
  FirmwareReport report;  // the image fields filled
};

// Checks the vector table of an image that belongs at 0x08002000 and must end at or
// below `flashLimit`.
Result<VerifiedImage> verifyFirmwareImage(std::span<const std::uint8_t> raw, std::uint32_t flashLimit);

// Opens a container file; the first failing check is the error.
Result<Firmware> ParseFirmware(std::span<const std::uint8_t> container);

// Applies (and removes) the xor128 obfuscation of a container body in place.
void xor128InPlace(std::span<std::uint8_t> body);

// "0x" and 8 upper-case hexadecimal digits.
std::string hex32(std::uint32_t value);

}  // namespace cps
