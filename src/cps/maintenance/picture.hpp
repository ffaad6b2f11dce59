#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "cps/core/context.hpp"
#include "cps/core/error.hpp"
#include "cps/core/le_view.hpp"
#include "cps/core/progress.hpp"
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

// Signature, pixel length 1024, 0, pixels: 1032 bytes.
Bytes encodePictureContainer(std::span<const std::uint8_t> pixels);
Result<Picture> DecodePictureContainer(std::span<const std::uint8_t> container);
Result<Picture> DecodePicturePixels(std::span<const std::uint8_t> pixels);

// An uncompressed 1-, 8-, 24- or 32-bit Windows BMP of any size, stretched to 128 x 64
// by nearest neighbour; gray levels of 127 or less light their pixel.
Result<Picture> ParseBMP(std::span<const std::uint8_t> bmp);

// Reads the container at 0x045000; progress (bytes, 1032) once it is read.
Result<Picture> readPicture(const Context& ctx, Radio& radio, const ProgressCallback& progress = {});

// Writes the picture's container block by block with a read-back of each, unless the
// radio already shows these pixels. Progress: bytes written of 1032.
Result<void> WritePicture(const Context& ctx, Radio& radio, const Picture& picture,
                          const ProgressCallback& progress = {});

}  // namespace cps
