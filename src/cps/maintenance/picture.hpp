#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "cps/core/context.hpp"
#include "cps/core/error.hpp"
#include "cps/core/le_view.hpp"
#include "cps/core/progress.hpp"
#include "cps/core/record_fields.hpp"
#include "cps/session/radio.hpp"

// The radio's 128 x 64 monochrome startup picture: its container in memory, its PNG
// preview and its conversion from a BMP file.
namespace cps {

inline constexpr int kPictureWidth = 128;
inline constexpr int kPictureHeight = 64;
inline constexpr std::size_t kPicturePixelBytes = 1024;
inline constexpr std::uint32_t kPictureSignature = 0x9ABC5A5A;
inline constexpr std::size_t kPictureHeaderBytes = 8;

// Pixels: byte page * 128 + column holds rows page * 8 .. page * 8 + 7 of that
// column, bit k being row page * 8 + k; a set bit is a lit (dark) pixel.
struct Picture {
  Bytes Pixels;
  Bytes PNG;
  int SourceWidth = kPictureWidth;
  int SourceHeight = kPictureHeight;
  int SourceBPP = 1;
  std::string ContainerSHA256;
};

// Builds the preview and the digest of the container the pixels make.
Result<Picture> newPicture(Bytes pixels, int sourceWidth, int sourceHeight, int sourceBpp);

// 8-bit grayscale, 128 x 64: lit pixels black, the others white.
Result<Bytes> picturePNG(std::span<const std::uint8_t> pixels);

// Gray levels, row by row from the top, as an 8-bit grayscale PNG.
Result<Bytes> grayPNG(std::span<const std::uint8_t> levels, int width, int height);

// Signature, pixel length 1024, 0, pixels: 1032 bytes.
Bytes encodePictureContainer(std::span<const std::uint8_t> pixels);
Result<Picture> DecodePictureContainer(std::span<const std::uint8_t> container);
Result<Picture> DecodePicturePixels(std::span<const std::uint8_t> pixels);

// An uncompressed 1-, 8-, 24- or 32-bit Windows BMP of any size, stretched to 128 x 64
// by nearest neighbour; gray levels of 127 or less light their pixel.
Result<Picture> ParseBMP(std::span<const std::uint8_t> bmp);

// The gray level of a colour, by the luma weights 0.299, 0.587 and 0.114.
inline std::uint8_t grayLevel(unsigned red, unsigned green, unsigned blue) {
  return static_cast<std::uint8_t>((red * 299 + green * 587 + blue * 114 + 500) / 1000);
}

// Lights pixel (x, y) of a 1024-byte pixel block.
inline void lightPixel(Bytes& pixels, int x, int y) {
  pixels[static_cast<std::size_t>((y / 8) * kPictureWidth + x)] |= static_cast<std::uint8_t>(1u << (y % 8));
}

// A PNG, JPEG or BMP file decoded to gray levels, before it is fitted to the radio.
// Sides over kPictureSourceSide are scaled down as the file is decoded; `fileWidth`
// and `fileHeight` stay the file's own, and crops are given in them.
struct PictureSource {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> levels;  // row by row from the top; 0 black, 255 white
  int fileWidth = 0;
  int fileHeight = 0;
  int fileBpp = 0;  // bits per pixel as the file stores them
};

inline constexpr int kPictureSourceSide = 2048;
inline constexpr int kPictureFileSide = 8192;

// Decodes the three formats, told apart by their first bytes; anything else, a damaged
// file or one over 8192 pixels a side is refused with its reason. Transparent pixels
// count as white.
Result<PictureSource> DecodePictureFile(std::span<const std::uint8_t> file);

// The part of the file that is fitted to 128 x 64, in the file's pixels.
struct PictureCrop {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  static constexpr auto fields() {
    return std::tuple{field("x", &PictureCrop::x), field("y", &PictureCrop::y), field("width", &PictureCrop::width),
                      field("height", &PictureCrop::height)};
  }
};

// How a source becomes the radio's pixels: the crop is averaged down (or repeated up)
// to 128 x 64 and its levels stretched to span black to white; a gray level below `threshold` lights its pixel, or, with `dither`,
// Floyd-Steinberg error diffusion spreads ink by level, `threshold` standing for
// middle gray (a higher one darkens the picture).
struct PictureConversion {
  PictureCrop crop;
  bool dither = true;
  int threshold = 128;
  static constexpr auto fields() {
    return std::tuple{field("crop", &PictureConversion::crop), field("dither", &PictureConversion::dither),
                      field("threshold", &PictureConversion::threshold)};
  }
};

// The largest centred crop of the radio's 2:1 shape at the middle threshold, dithered
// unless the source holds only two gray levels (line art, which a cut keeps sharp).
PictureConversion fillingConversion(const PictureSource& source);

// The picture for the radio; its source is the file's size and depth.
Result<Picture> ConvertPicture(const PictureSource& source, const PictureConversion& conversion);

// The whole source, at most 256 x 192, as an 8-bit grayscale PNG: what a crop is chosen on.
Result<Bytes> pictureSourcePNG(const PictureSource& source);

// The 1-bit pixels of 128 x 64 gray levels (row by row), as PictureConversion says.
Bytes ditherPicture(std::span<const std::uint8_t> levels, bool dither, int threshold);

// Reads the container at 0x045000; progress (bytes, 1032) once it is read.
Result<Picture> readPicture(const Context& ctx, Radio& radio, const ProgressCallback& progress = {});

// Writes the picture's container block by block with a read-back of each, unless the
// radio already shows these pixels. Progress: bytes written of 1032.
Result<void> WritePicture(const Context& ctx, Radio& radio, const Picture& picture,
                          const ProgressCallback& progress = {});

}  // namespace cps
