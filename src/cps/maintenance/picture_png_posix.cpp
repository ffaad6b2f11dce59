/*
 * Encodes 8-bit gray levels as a PNG in memory through libpng's simplified API.
 */
#include <png.h>

#include "cps/core/format.hpp"
#include "cps/maintenance/picture.hpp"

namespace cps {

Result<Bytes> grayPNG(std::span<const std::uint8_t> levels, int width, int height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_GRAY;
  png_alloc_size_t size = 0;
  // With a null buffer libpng only reports the size it needs, which the second call gets as its
  // buffer; the row stride is the width, one byte a pixel.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, levels.data(), width, nullptr)) {
    return fail(errorf("生成开机图预览：%s", std::string(image.message)));
  }
  Bytes png(size);
  if (!png_image_write_to_memory(&image, png.data(), &size, 0, levels.data(), width, nullptr)) {
    return fail(errorf("生成开机图预览：%s", std::string(image.message)));
  }
  // The second call set size to the bytes actually written.
  png.resize(size);
  return png;
}

}  // namespace cps
