#include <png.h>

#include "cps/core/format.hpp"
#include "cps/maintenance/picture.hpp"

namespace cps {

Result<Bytes> picturePNG(std::span<const std::uint8_t> pixels) {
  if (pixels.size() != kPicturePixelBytes) return fail(errorf("开机图像应为 %d B", kPicturePixelBytes));
  Bytes gray(static_cast<std::size_t>(kPictureWidth * kPictureHeight));
  for (int y = 0; y < kPictureHeight; ++y) {
    for (int x = 0; x < kPictureWidth; ++x) {
      const bool lit = (pixels[static_cast<std::size_t>((y / 8) * kPictureWidth + x)] >> (y % 8)) & 1;
      gray[static_cast<std::size_t>(y * kPictureWidth + x)] = lit ? 0 : 255;
    }
  }
  return grayPNG(gray, kPictureWidth, kPictureHeight);
}

Result<Bytes> grayPNG(std::span<const std::uint8_t> levels, int width, int height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_GRAY;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, levels.data(), width, nullptr)) {
    return fail(errorf("生成开机图预览：%s", std::string(image.message)));
  }
  Bytes png(size);
  if (!png_image_write_to_memory(&image, png.data(), &size, 0, levels.data(), width, nullptr)) {
    return fail(errorf("生成开机图预览：%s", std::string(image.message)));
  }
  png.resize(size);
  return png;
}

}  // namespace cps
