#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "cps/core/error.hpp"
#include "cps/maintenance/picture.hpp"

// The system's image decoder behind DecodePictureFile: gdk-pixbuf on Linux
// (picture_decode_posix.cpp), the Windows Imaging Component on Windows.
namespace cps {

enum class PictureFileFormat { PNG, JPEG, BMP };

// The file decoded by the one decoder of its format, at most kPictureSourceSide a side
// (scaled down as it is decoded), as it is stored: an orientation tag is left to the
// caller. Fills all but fileBpp; a failure gives the decoder's cause.
Result<PictureSource> decodePictureLevels(std::span<const std::uint8_t> file, PictureFileFormat format);

// The size a file of these sides is decoded at.
std::pair<int, int> decodedSize(int width, int height);

// 8-bit pixels as a decoder holds them: `step` bytes a pixel, the channels at their
// offsets in it (no alpha channel: opaque).
struct PixelRows {
  const std::uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  std::ptrdiff_t stride = 0;
  int step = 0;
  int red = 0;
  int green = 1;
  int blue = 2;
  int alpha = -1;
};

// Gray levels, row by row, transparency counting as white.
std::vector<std::uint8_t> grayLevels(const PixelRows& pixels);

}  // namespace cps
