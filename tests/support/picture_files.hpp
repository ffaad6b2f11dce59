#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The picture files scripts/make-test-bmps.sh wrote, and the radio's pixel order.
namespace testing_support {

inline std::vector<std::uint8_t> pictureFile(const std::string& name) {
  std::ifstream in(std::filesystem::path(TEST_FIXTURES_DIR) / "bmp" / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether pixel (x, y) of the radio's 1024 pixel bytes is lit.
inline bool pixelLit(const std::vector<std::uint8_t>& pixels, int x, int y) {
  return (pixels[static_cast<std::size_t>((y / 8) * 128 + x)] >> (y % 8)) & 1;
}

}  // namespace testing_support
