/*
 * Pins two CRC-16 variants to known values for short texts converted to bytes, including the empty
 * input, for which both must give zero.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "cps/core/crc16.hpp"
#include "text_bytes.hpp"

namespace {

using testing_support::bytesOf;

std::uint16_t crcOf(std::string_view text) { return cps::crc16X25(bytesOf(text)); }

TEST(Crc16X25, MatchesKnownValues) {
  EXPECT_EQ(crcOf("123456789"), 0x906E);
  EXPECT_EQ(crcOf("abc"), 0x9E25);
  EXPECT_EQ(crcOf(""), 0x0000);
}

TEST(Crc16Xmodem, MatchesKnownValues) {
  EXPECT_EQ(cps::crc16Xmodem(bytesOf("123456789")), 0x31C3);
  EXPECT_EQ(cps::crc16Xmodem(bytesOf("A")), 0x58E5);
  EXPECT_EQ(cps::crc16Xmodem(bytesOf("")), 0x0000);
}

}  // namespace
