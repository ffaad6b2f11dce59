/*
 * Turns the bytes of a PNG, JPEG or BMP file into upright gray levels. DecodePictureFile first
 * reads format, size, depth and orientation straight from the bytes, so that a PNG or BMP cut
 * short, or a size out of bounds, is refused before the decoder runs. decodePictureLevels then
 * decodes the pixels, and the result is turned to match the orientation. decodedSize and
 * grayLevels serve that decoder: one picks the size to decode at, the other flattens colour and
 * opacity into one level per pixel.
 */
#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "cps/core/format.hpp"
#include "cps/core/le_view.hpp"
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
  int orientation = 1;  // a JPEG's Exif tag: how the stored picture stands
};

// Callers must keep at + length within the span, as nothing is checked here, and length at most 4,
// beyond which the first bytes are shifted out. The two bytes 0x01 0x02 give 258.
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
  // The walk starts behind the 8-byte signature. The subtraction in the loop cannot wrap: pngFacts
  // passes at least 33 bytes, and the length test keeps each step within the file.
  std::size_t at = 8;
  while (file.size() - at >= kChunkFrame) {
    const std::size_t length = bigEndian(file, at, 4);
    // The chunk's frame is subtracted from what remains instead of being added to the length, so a
    // huge length cannot overflow the sum.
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
  // 33 bytes are the signature (8) and a whole IHDR chunk (12 of frame, 13 of data), so the fixed
  // offsets below, up to 25, are in bounds.
  if (file.size() < 33 || !pngComplete(file)) return fail(errorf("PNG 文件不完整"));
  // Samples per pixel, indexed by PNG colour type: gray 1, RGB 3, palette 1, gray with alpha 2,
  // RGBA 4. Types 1 and 5 do not exist and give 0. A depth of 8 with type 6 makes 8 * 4 = 32 bits
  // per pixel.
  const int channels[] = {1, 0, 3, 1, 2, 0, 4};
  const std::uint8_t colourType = file[25];
  const int perPixel = colourType < std::size(channels) ? channels[colourType] : 0;
  return FileFacts{PictureFileFormat::PNG, bigEndian(file, 16, 4), bigEndian(file, 20, 4), file[24] * perPixel};
}

// The orientation tag (0x0112, one SHORT, 1 to 8) of the first image directory of an
// APP1 segment's Exif block, in either byte order.
std::optional<int> exifOrientation(std::span<const std::uint8_t> app1) {
  constexpr std::uint8_t kExif[] = {'E', 'x', 'i', 'f', 0, 0};
  constexpr std::size_t kTiffHeaderBytes = 8;
  constexpr std::size_t kEntryBytes = 12;
  if (app1.size() < sizeof kExif + kTiffHeaderBytes || !std::equal(std::begin(kExif), std::end(kExif), app1.begin())) {
    return std::nullopt;
  }
  // Offsets inside the block count from the TIFF header, not from the start of the segment, so all
  // reads below go through this subspan.
  const auto tiff = app1.subspan(sizeof kExif);
  const bool little = tiff[0] == 'I' && tiff[1] == 'I';
  if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return std::nullopt;
  const auto number = [&](std::size_t at, std::size_t length) -> std::uint32_t {
    if (!little) return bigEndian(tiff, at, length);
    return length == 2 ? ConstLeView(tiff).u16(at) : ConstLeView(tiff).u32(at);
  };
  const std::size_t directory = number(4, 4);
  // The size check above leaves at least 8 bytes here, so the subtraction cannot wrap; it makes
  // room for the 2-byte entry count.
  if (directory > tiff.size() - 2) return std::nullopt;
  const std::size_t entries = number(directory, 2);
  for (std::size_t i = 0; i < entries; ++i) {
    const std::size_t entry = directory + 2 + i * kEntryBytes;
    // The entry count comes from the file and may claim more than the block holds, so each entry
    // is checked against the end before it is read.
    if (entry + kEntryBytes > tiff.size()) break;
    if (number(entry, 2) != 0x0112) continue;
    // A SHORT fills the first two bytes of the 4-byte value field in both byte orders, so two
    // bytes are read here and not four.
    const std::uint32_t orientation = number(entry + 8, 2);
    const bool oneShort = number(entry + 2, 2) == 3 && number(entry + 4, 4) == 1;
    if (oneShort && orientation >= 1 && orientation <= 8) return static_cast<int>(orientation);
    // The first orientation entry decides: if it is malformed or out of range, no later one is
    // looked for.
    break;
  }
  return std::nullopt;
}

// The size and components stand in the first start-of-frame segment, the orientation
// in the first Exif block before it.
Result<FileFacts> jpegFacts(std::span<const std::uint8_t> file) {
  std::optional<int> orientation;
  // Starts behind the two-byte start-of-image marker. From there the walk hops from segment to
  // segment by their length fields; running off the end or meeting a byte that is not a marker
  // ends it in the error below.
  std::size_t at = 2;
  while (at + 4 <= file.size()) {
    if (file[at] != 0xFF) break;
    const std::uint8_t marker = file[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    // Markers 0xC0 to 0xCF open a frame except for three: 0xC4 holds Huffman tables, 0xC8 is
    // reserved and 0xCC sets arithmetic coding conditions.
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame && at + 10 <= file.size()) {
      // After marker, length and a precision byte come the height at 5, the width at 7 and the
      // component count at 9. Eight bits are counted per component, so three components give 24.
      return FileFacts{PictureFileFormat::JPEG, bigEndian(file, at + 7, 2), bigEndian(file, at + 5, 2), 8 * file[at + 9],
                       orientation.value_or(1)};
    }
    const std::size_t length = bigEndian(file, at + 2, 2);
    // The length counts its own two bytes, so a value below 2 would make length - 2 wrap.
    if (marker == 0xE1 && !orientation && length >= 2 && length <= file.size() - at - 2) {
      orientation = exifOrientation(file.subspan(at + 4, length - 2));
    }
    // Even a length of 0 moves on by two bytes, so the loop is bound to end.
    at += 2 + length;
  }
  return fail(errorf("JPEG 文件不完整或已损坏"));
}

constexpr std::uint32_t kBmpRle8 = 1;
constexpr std::uint32_t kBmpRle4 = 2;

// Whether a run-length stream from `at` reaches its end-of-picture code.
bool rleComplete(std::span<const std::uint8_t> file, std::size_t at, bool fourBit) {
  // The size is tested first because size() - 2 would wrap on a shorter file. A jump or literal
  // run may carry `at` past the end, which this condition catches on the next turn.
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
    // Four-bit literals pack two pixels to a byte, rounded up: 5 pixels take (5 + 1) / 2 = 3
    // bytes, which the next line pads to 4.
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
  // Rows are padded to 32 bits: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4 words, 16
  // bytes. The caller ensures a width and depth of at least 1, so the divisor below is not zero.
  const auto rowBytes = static_cast<std::uint64_t>((width * bpp + 31) / 32 * 4);
  return (file.size() - dataOffset) / rowBytes >= static_cast<std::uint64_t>(height);
}

Result<FileFacts> bmpFacts(std::span<const std::uint8_t> file) {
  // 34 bytes reach to the end of the compression field at offset 30, the last header field read
  // here or in bmpComplete.
  if (file.size() < 34) return fail(errorf("不是有效的 Windows BMP 文件"));
  const ConstLeView header(file);
  // The height is signed, as a negative one marks rows stored from the top down. Its absolute
  // value is taken in 64 bits because the lowest 32-bit value has no positive counterpart in 32
  // bits.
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

// The leading bytes alone choose the reader. The size limit is applied once, after it, to whatever
// width and height the reader took from the file.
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

// The source turned to stand as a camera's orientation tag says: 2 to 4 mirror it or
// turn it half, 5 to 8 turn it a quarter (5 and 7 mirrored), which swaps its sides and
// the file's.
PictureSource standUpright(PictureSource stored, int orientation) {
  // The orientation must lie in 1 to 8, since it indexes a table of eight below; exifOrientation
  // returns nothing else, and the default is 1.
  if (orientation == 1) return stored;
  const bool quarter = orientation >= 5;
  PictureSource shown{.width = quarter ? stored.height : stored.width,
                      .height = quarter ? stored.width : stored.height,
                      .levels = std::vector<std::uint8_t>(stored.levels.size()),
                      .fileWidth = quarter ? stored.fileHeight : stored.fileWidth,
                      .fileHeight = quarter ? stored.fileWidth : stored.fileHeight};
  for (int y = 0; y < shown.height; ++y) {
    for (int x = 0; x < shown.width; ++x) {
      const int right = shown.width - 1 - x;
      const int bottom = shown.height - 1 - y;
      // Each pair is the stored pixel that lands at (x, y), in tag order. With tag 6 a stored 4x2
      // picture is shown as 2x4, and (0, 0) takes {y, right} = (0, 1), the stored bottom left
      // corner.
      const std::pair<int, int> from[] = {{x, y}, {right, y}, {right, bottom}, {x, bottom},
                                          {y, x}, {y, right}, {bottom, right}, {bottom, x}};
      const auto [fromX, fromY] = from[orientation - 1];
      shown.levels[static_cast<std::size_t>(y) * static_cast<std::size_t>(shown.width) + static_cast<std::size_t>(x)] =
          stored.levels[static_cast<std::size_t>(fromY) * static_cast<std::size_t>(stored.width) +
                        static_cast<std::size_t>(fromX)];
    }
  }
  return shown;
}

}  // namespace

std::pair<int, int> decodedSize(int width, int height) {
  if (width <= kPictureSourceSide && height <= kPictureSourceSide) return {width, height};
  // One factor, the smaller of the two, scales both sides, so the shape is kept and both fit. A
  // very narrow picture could truncate to 0, hence the minimum of 1.
  const double fit = std::min(double(kPictureSourceSide) / width, double(kPictureSourceSide) / height);
  return {std::max(1, static_cast<int>(width * fit)), std::max(1, static_cast<int>(height * fit))};
}

std::vector<std::uint8_t> grayLevels(const PixelRows& pixels) {
  std::vector<std::uint8_t> levels(static_cast<std::size_t>(pixels.width) * static_cast<std::size_t>(pixels.height));
  for (int y = 0; y < pixels.height; ++y) {
    for (int x = 0; x < pixels.width; ++x) {
      // Rows are stepped by stride and not by width * step, because a decoder may pad them.
      const std::uint8_t* p = pixels.data + static_cast<std::ptrdiff_t>(y) * pixels.stride + x * pixels.step;
      const unsigned gray = grayLevel(p[pixels.red], p[pixels.green], p[pixels.blue]);
      const unsigned opacity = pixels.alpha >= 0 ? p[pixels.alpha] : 255;
      // Blends the pixel over white, so transparent areas come out white; 127 makes the division
      // round. Black at opacity 128 gives (0 + 255 * 127 + 127) / 255 = 127.
      levels[static_cast<std::size_t>(y) * static_cast<std::size_t>(pixels.width) + static_cast<std::size_t>(x)] =
          static_cast<std::uint8_t>((gray * opacity + 255 * (255 - opacity) + 127) / 255);
    }
  }
  return levels;
}

Result<PictureSource> DecodePictureFile(std::span<const std::uint8_t> file) {
  CPS_ASSIGN_OR_RETURN(auto facts, fileFacts(file));
  auto stored = decodePictureLevels(file, facts.format);
  if (!stored) return fail(errorf("图片无法解码：%w", stored.error()));
  PictureSource source = standUpright(*std::move(stored), facts.orientation);
  // Set last, from the file's own header: the decoder hands out unpacked pixels without the file's
  // depth, and standUpright does not carry this field over.
  source.fileBpp = facts.bpp;
  return source;
}

}  // namespace cps
