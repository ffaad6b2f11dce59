#include "cps/maintenance/bmp_bitfields.hpp"

#include <bit>
#include <cstdlib>

#include "cps/core/le_view.hpp"

namespace cps {
namespace {

constexpr std::uint32_t kBitfields = 3;
constexpr std::uint32_t kAlphaBitfields = 6;
constexpr std::size_t kInfoHeaderAt = 14;
constexpr std::size_t kMasksAt = kInfoHeaderAt + 40;  // after the header, or its own fields in a longer one

// One channel's mask, read out to 8 bits: the top bits of a wide channel, a narrow one
// stretched so that its largest value is 255.
struct MaskedChannel {
  std::uint32_t mask = 0;
  int shift = 0;
  int width = 0;

  explicit MaskedChannel(std::uint32_t m) : mask(m), shift(m == 0 ? 0 : std::countr_zero(m)), width(std::popcount(m)) {}
  std::uint8_t level(std::uint32_t pixel) const {
    if (width == 0) return 0;
    const std::uint32_t value = (pixel & mask) >> shift;
    if (width >= 8) return static_cast<std::uint8_t>(value >> (width - 8));
    return static_cast<std::uint8_t>(value * 255 / ((1u << width) - 1));
  }
};

}  // namespace

std::optional<BgraImage> unpackBitfieldBmp(std::span<const std::uint8_t> file) {
  const ConstLeView header(file);
  if (file.size() < kMasksAt + 16) return std::nullopt;
  const std::uint32_t compression = header.u32(30);
  const int bpp = header.u16(28);
  if ((compression != kBitfields && compression != kAlphaBitfields) || (bpp != 16 && bpp != 32)) return std::nullopt;
  // The alpha mask stands in headers of 56 bytes and more, or after the colour masks.
  const bool hasAlpha = compression == kAlphaBitfields || header.u32(kInfoHeaderAt) >= 56;
  const MaskedChannel red(header.u32(kMasksAt));
  const MaskedChannel green(header.u32(kMasksAt + 4));
  const MaskedChannel blue(header.u32(kMasksAt + 8));
  const MaskedChannel alpha(hasAlpha ? header.u32(kMasksAt + 12) : 0);
  const auto storedHeight = static_cast<std::int32_t>(header.u32(22));
  BgraImage image{.width = static_cast<std::int32_t>(header.u32(18)), .height = std::abs(storedHeight), .bytes = {}};
  image.bytes.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4);
  const std::size_t rowBytes = static_cast<std::size_t>((image.width * bpp + 31) / 32 * 4);
  const std::size_t pixelBytes = static_cast<std::size_t>(bpp / 8);
  for (int y = 0; y < image.height; ++y) {
    // Rows are stored from the bottom unless the height is negative.
    const int storedRow = storedHeight < 0 ? y : image.height - 1 - y;
    const std::size_t rowAt = header.u32(10) + static_cast<std::size_t>(storedRow) * rowBytes;
    for (int x = 0; x < image.width; ++x) {
      const std::size_t at = rowAt + static_cast<std::size_t>(x) * pixelBytes;
      const std::uint32_t pixel = bpp == 16 ? header.u16(at) : header.u32(at);
      std::uint8_t* out = image.bytes.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + x) * 4;
      out[0] = blue.level(pixel);
      out[1] = green.level(pixel);
      out[2] = red.level(pixel);
      out[3] = alpha.width > 0 ? alpha.level(pixel) : 255;
    }
  }
  return image;
}

}  // namespace cps
