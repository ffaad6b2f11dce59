#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "cps/core/error.hpp"
#include "cps/core/le_view.hpp"

namespace cps {

// SHA-256 of `bytes` as 64 lower-case hexadecimal characters.
std::string digestBytes(std::span<const std::uint8_t> bytes);

// 24 lower-case hexadecimal characters from 12 random bytes; the current time in
// nanoseconds since 1970 (decimal) when the random source fails.
std::string randomToken();

// Standard Base64 with padding, or else without; fails with the padded decoder's error
// under `label`.
Result<Bytes> decodeBase64(std::string_view label, std::string_view text);

// Standard Base64 with padding and nothing else.
Result<Bytes> decodeBase64Strict(std::string_view text);

// Standard Base64 with padding.
std::string encodeBase64(std::span<const std::uint8_t> bytes);

}  // namespace cps
