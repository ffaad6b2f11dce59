#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "cps/core/le_view.hpp"

// Builds firmware containers from raw application images, for tests and the test image.
namespace firmwarepack {

// The 16-byte version field: the text, then zeros.
cps::Bytes versionField(std::string_view version);

// A container with `field` (any 16 bytes, so that broken ones can be made too) spliced
// in at offset 8192 of the image; the image must hold at least 8192 bytes.
cps::Bytes packFirmware(std::span<const std::uint8_t> raw, std::span<const std::uint8_t> field);

// As packFirmware, with the version field of `version`.
cps::Bytes packFirmware(std::span<const std::uint8_t> raw, std::string_view version);

}  // namespace firmwarepack
