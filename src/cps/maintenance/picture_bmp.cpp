#include <cstdlib>
#include <vector>

#include "cps/core/format.hpp"
#include "cps/maintenance/picture.hpp"

namespace cps {
namespace {

constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::uint32_t kMinInfoHeaderBytes = 40;
constexpr std::int64_t kMaxSide = 8192;
constexpr std::uint8_t kLitAtOrBelow = 127;

// The header fields, at their fixed offsets.
struct BmpHeader {
  std::uint32_t dataOffset;
  std::uint32_t infoSize;
  std::int64_t width;
  std::int64_t height;  // magnitude; `topDown` keeps the sign
  bool topDown;
  std::uint16_t planes;
  std::uint16_t depth;
  std::uint32_t compression;
  std::uint32_t coloursUsed;
};

BmpHeader readHeader(ConstLeView file) {
  const auto height = static_cast<std::int32_t>(file.u32(22));
  return {.dataOffset = file.u32(10),
          .infoSize = file.u32(14),
          .width = static_cast<std::int32_t>(file.u32(18)),
          .height = std::abs(static_cast<std::int64_t>(height)),
          .topDown = height < 0,
          .planes = file.u16(26),
          .depth = file.u16(28),
          .compression = file.u32(30),
          .coloursUsed = file.u32(46)};
}

Result<std::vector<std::uint8_t>> readPalette(std::span<const std::uint8_t> bmp, const BmpHeader& header) {
  const std::size_t full = std::size_t{1} << header.depth;
  const std::size_t entries = header.coloursUsed >= 1 && header.coloursUsed < full ? header.coloursUsed : full;
  const std::size_t start = kFileHeaderBytes + header.infoSize;
  if (bmp.size() < start || (bmp.size() - start) / 4 < entries) return fail(errorf("BMP 调色板不完整"));
  std::vector<std::uint8_t> gray(entries);
  for (std::size_t i = 0; i < entries; ++i) {
    const auto entry = bmp.subspan(start + i * 4, 4);
    gray[i] = grayLevel(entry[2], entry[1], entry[0]);
  }
  return gray;
}

// Reads source pixels of one stored row as gray levels.
class RowReader {
 public:
  RowReader(std::span<const std::uint8_t> bmp, const BmpHeader& header, std::vector<std::uint8_t> palette)
      : bmp_(bmp), depth_(header.depth), palette_(std::move(palette)) {}

  Result<std::uint8_t> gray(std::size_t rowStart, std::size_t column) const {
    switch (depth_) {
      case 1: return indexed((bmp_[rowStart + column / 8] >> (7 - column % 8)) & 1);
      case 8: return indexed(bmp_[rowStart + column]);
      default: {
        const std::size_t at = rowStart + column * (depth_ / 8);
        if (at + 3 > bmp_.size()) return fail(errorf("BMP 像素越界"));
        return grayLevel(bmp_[at + 2], bmp_[at + 1], bmp_[at]);
      }
    }
  }

 private:
  std::uint8_t indexed(std::size_t index) const { return index < palette_.size() ? palette_[index] : 0; }

  std::span<const std::uint8_t> bmp_;
  unsigned depth_;
  std::vector<std::uint8_t> palette_;
};

Result<void> checkHeader(std::span<const std::uint8_t> bmp, const BmpHeader& header) {
  if (header.infoSize < kMinInfoHeaderBytes || bmp.size() - kFileHeaderBytes < header.infoSize) {
    return fail(errorf("不支持该 BMP 信息头"));
  }
  if (header.width < 1 || header.width > kMaxSide || header.height < 1 || header.height > kMaxSide) {
    return fail(errorf("BMP 尺寸无效或超过 8192×8192"));
  }
  const bool depthKnown = header.depth == 1 || header.depth == 8 || header.depth == 24 || header.depth == 32;
  if (header.planes != 1 || header.compression != 0 || !depthKnown) {
    return fail(errorf("只支持未压缩 1/8/24/32 位 BMP，当前 %d 位、压缩 %d", header.depth, header.compression));
  }
  return {};
}

std::size_t rowBytes(const BmpHeader& header) {
  return static_cast<std::size_t>((header.width * header.depth + 31) / 32 * 4);
}

}  // namespace

Result<Picture> ParseBMP(std::span<const std::uint8_t> bmp) {
  if (bmp.size() <= 53 || bmp[0] != 'B' || bmp[1] != 'M') return fail(errorf("不是有效的 Windows BMP 文件"));
  const BmpHeader header = readHeader(ConstLeView(bmp));
  CPS_TRY(checkHeader(bmp, header));
  const std::size_t rowLength = rowBytes(header);
  const std::size_t pixelBytes = bmp.size() > header.dataOffset ? bmp.size() - header.dataOffset : 0;
  if (pixelBytes / rowLength < static_cast<std::size_t>(header.height)) return fail(errorf("BMP 像素数据长度不足"));
  std::vector<std::uint8_t> palette;
  if (header.depth <= 8) {
    CPS_ASSIGN_OR_RETURN(auto&& read, readPalette(bmp, header));
    palette = std::move(read);
  }

  const RowReader reader(bmp, header, std::move(palette));
  Bytes pixels(kPicturePixelBytes, 0);
  for (int y = 0; y < kPictureHeight; ++y) {
    const auto fromTop = static_cast<std::size_t>(header.height * y / kPictureHeight);
    const std::size_t stored = header.topDown ? fromTop : static_cast<std::size_t>(header.height) - 1 - fromTop;
    const std::size_t rowStart = header.dataOffset + stored * rowLength;
    for (int x = 0; x < kPictureWidth; ++x) {
      auto gray = reader.gray(rowStart, static_cast<std::size_t>(header.width * x / kPictureWidth));
      if (!gray) return fail(gray.error());
      if (*gray <= kLitAtOrBelow) lightPixel(pixels, x, y);
    }
  }
  return newPicture(std::move(pixels), static_cast<int>(header.width), static_cast<int>(header.height), header.depth);
}

}  // namespace cps
