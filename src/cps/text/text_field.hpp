#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "cps/core/error.hpp"
#include "cps/core/le_view.hpp"

// Zero-padded fixed-length text fields in ASCII ("ascii") or GBK (any other encoding
// name, "gb2312" by convention).
namespace cps {

// The text before the first 0x00 or 0xFF; undecodable bytes become "?". Never fails.
std::string DecodeVisibleText(std::span<const std::uint8_t> bytes, std::string_view encoding);

// Exactly `length` bytes: the encoded text followed by zero bytes.
Result<Bytes> EncodeVisibleText(std::string_view text, int length, std::string_view encoding);

// `text` without surrounding Unicode white space.
std::string trimWhiteSpace(std::string_view text);

}  // namespace cps
