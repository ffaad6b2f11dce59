#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "cps/core/format.hpp"
#include "cps/maintenance/picture.hpp"
#include "cps/maintenance/picture_decoder.hpp"

namespace cps {
namespace {

// What a file's first bytes say, before anything is decoded.
struct FileFacts {
  PictureFileFormat format;
  std::int64_t width;
  std::int64_t height;
  int bpp;
};

std::uint32_t bigEndian(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t length) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < length; ++i) value = value << 8 | bytes[at + i];
  return value;
}

bool startsWith(std::span<const std::uint8_t> file, std::initializer_list<std::uint8_t> magic) {
  return file.size() >= magic.size() && std::equal(magic.begin(), magic.end(), file.begin());
}

// Whether the chunks run whole up to the end chunk: the decoder takes a file cut
// short for a picture whose last rows are blank.
bool pngComplete(std::span<const std::uint8_t> file) {
  constexpr std::size_t kChunkFrame = 12;  // length, type and CRC
  std::size_t at = 8;
  while (file.size() - at >= kChunkFrame) {
    const std::size_t length = bigEndian(file, at, 4);
    if (length > file.size() - at - kChunkFrame) return false;
    if (std::equal(file.begin() + static_cast<std::ptrdiff_t>(at + 4), file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                   std::begin("IEND"))) {
      return true;
    }
    at += kChunkFrame + length;
  }
  return false;
}

Result<FileFacts> pngFacts(std::span<const std::uint8_t> file) {
  if (file.size() < 33 || !pngComplete(file)) return fail(errorf("PNG 文件不完整"));
  const int channels[] = {1, 0, 3, 1, 2, 0, 4};
  const std::uint8_t colourType = file[25];
  const int perPixel = colourType < std::size(channels) ? channels[colourType] : 0;
  return FileFacts{PictureFileFormat::PNG, bigEndian(file, 16, 4), bigEndian(file, 20, 4), file[24] * perPixel};
}

// The size and components stand in the first start-of-frame segment.
Result<FileFacts> jpegFacts(std::span<const std::uint8_t> file) {
  std::size_t at = 2;
  while (at + 4 <= file.size()) {
    if (file[at] != 0xFF) break;
    const std::uint8_t marker = file[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame && at + 10 <= file.size()) {
      return FileFacts{PictureFileFormat::JPEG, bigEndian(file, at + 7, 2), bigEndian(file, at + 5, 2), 8 * file[at + 9]};
    }
    at += 2 + bigEndian(file, at + 2, 2);
  }
  return fail(errorf("JPEG 文件不完整或已损坏"));
}

constexpr std::uint32_t kBmpRle8 = 1;
constexpr std::uint32_t kBmpRle4 = 2;

// Whether a run-length stream from `at` reaches its end-of-picture code.
bool rleComplete(std::span<const std::uint8_t> file, std::size_t at, bool fourBit) {
  while (file.size() >= 2 && at <= file.size() - 2) {
    const std::uint8_t count = file[at];
    const std::uint8_t code = file[at + 1];
    at += 2;
    if (count > 0 || code == 0) continue;  // a run, or the end of a line
    if (code == 1) return true;
    if (code == 2) {  // a jump, two bytes
      at += 2;
      continue;
    }
    const std::size_t literal = fourBit ? (code + 1u) / 2 : code;
    at += literal + literal % 2;  // literal pixels are padded to a 16-bit boundary
  }
  return false;
}

// The decoder paints rows missing at the end of a file as black.
bool bmpComplete(std::span<const std::uint8_t> file, const ConstLeView& header, std::int64_t width,
                 std::int64_t height, int bpp) {
  const std::uint32_t dataOffset = header.u32(10);
  if (dataOffset >= file.size()) return false;
  const std::uint32_t compression = header.u32(30);
  if (compression == kBmpRle8 || compression == kBmpRle4) return rleComplete(file, dataOffset, compression == kBmpRle4);
  const auto rowBytes = static_cast<std::uint64_t>((width * bpp + 31) / 32 * 4);
  return (file.size() - dataOffset) / rowBytes >= static_cast<std::uint64_t>(height);
}

Result<FileFacts> bmpFacts(std::span<const std::uint8_t> file) {
  if (file.size() < 34) return fail(errorf("不是有效的 Windows BMP 文件"));
  const ConstLeView header(file);
  const auto height = static_cast<std::int32_t>(header.u32(22));
  FileFacts facts{PictureFileFormat::BMP, static_cast<std::int32_t>(header.u32(18)), std::abs(static_cast<std::int64_t>(height)),
                  header.u16(28)};
  // A size out of bounds is refused by its own reason, after this.
  const bool sized = facts.width >= 1 && facts.width <= kPictureFileSide && facts.height >= 1 &&
                     facts.height <= kPictureFileSide && facts.bpp >= 1;
  if (sized && !bmpComplete(file, header, facts.width, facts.height, facts.bpp)) {
    return fail(errorf("BMP 像素数据长度不足"));
  }
  return facts;
}

Result<FileFacts> fileFacts(std::span<const std::uint8_t> file) {
  auto facts = [&]() -> Result<FileFacts> {
    if (startsWith(file, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return pngFacts(file);
    if (startsWith(file, {0xFF, 0xD8, 0xFF})) return jpegFacts(file);
    if (startsWith(file, {'B', 'M'})) return bmpFacts(file);
    return fail(errorf("不是可识别的图片：只支持 PNG、JPEG 和 BMP"));
  }();
  if (!facts) return facts;
  if (facts->width < 1 || facts->width > kPictureFileSide || facts->height < 1 || facts->height > kPictureFileSide) {
    return fail(errorf("图片尺寸无效或超过 %d×%d", kPictureFileSide, kPictureFileSide));
  }
  return facts;
}

}  // namespace

std::pair<int, int> decodedSize(int width, int height) {
  if (width <= kPictureSourceSide && height <= kPictureSourceSide) return {width, height};
  const double fit = std::min(double(kPictureSourceSide) / width, double(kPictureSourceSide) / height);
  return {std::max(1, static_cast<int>(width * fit)), std::max(1, static_cast<int>(height * fit))};
}

std::vector<std::uint8_t> grayLevels(const PixelRows& pixels) {
  std::vector<std::uint8_t> levels(static_cast<std::size_t>(pixels.width) * static_cast<std::size_t>(pixels.height));
  for (int y = 0; y < pixels.height; ++y) {
    for (int x = 0; x < pixels.width; ++x) {
      const std::uint8_t* p = pixels.data + static_cast<std::ptrdiff_t>(y) * pixels.stride + x * pixels.step;
      const unsigned gray = grayLevel(p[pixels.red], p[pixels.green], p[pixels.blue]);
      const unsigned opacity = pixels.alpha >= 0 ? p[pixels.alpha] : 255;
      levels[static_cast<std::size_t>(y) * static_cast<std::size_t>(pixels.width) + static_cast<std::size_t>(x)] =
          static_cast<std::uint8_t>((gray * opacity + 255 * (255 - opacity) + 127) / 255);
    }
  }
  return levels;
}

Result<PictureSource> DecodePictureFile(std::span<const std::uint8_t> file) {
  CPS_ASSIGN_OR_RETURN(auto facts, fileFacts(file));
  auto source = decodePictureLevels(file, facts.format);
  if (!source) return fail(errorf("图片无法解码：%w", source.error()));
  source->fileBpp = facts.bpp;
  return source;
}

}  // namespace cps
