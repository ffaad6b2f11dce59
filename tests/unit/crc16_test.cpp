#include <gtest/gtest.h>

#include <string_view>

#include "cps/core/crc16.hpp"

namespace {

std::uint16_t crcOf(std::string_view text) {
  return cps::crc16X25({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

TEST(Crc16X25, MatchesKnownValues) {
  EXPECT_EQ(crcOf("123456789"), 0x906E);
  EXPECT_EQ(crcOf("abc"), 0x9E25);
  EXPECT_EQ(crcOf(""), 0x0000);
}

}  // namespace
