/*
 * Unpacks the boot picture's one-bit pixels into gray levels and has grayPNG encode them as a
 * preview.
 */
#include "cps/core/format.hpp"
#include "cps/maintenance/picture.hpp"

namespace cps {

Result<Bytes> picturePNG(std::span<const std::uint8_t> pixels) {
  if (pixels.size() != kPicturePixelBytes) return fail(errorf("开机图像应为 %d B", kPicturePixelBytes));
  Bytes gray(static_cast<std::size_t>(kPictureWidth * kPictureHeight));
  for (int y = 0; y < kPictureHeight; ++y) {
    for (int x = 0; x < kPictureWidth; ++x) {
      // Each byte holds eight rows of one column, lowest bit on top: x = 5, y = 10 is bit 2 of
      // byte kPictureWidth + 5.
      const bool lit = (pixels[static_cast<std::size_t>((y / 8) * kPictureWidth + x)] >> (y % 8)) & 1;
      gray[static_cast<std::size_t>(y * kPictureWidth + x)] = lit ? 0 : 255;
    }
  }
  return grayPNG(gray, kPictureWidth, kPictureHeight);
}

}  // namespace cps
