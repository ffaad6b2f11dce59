#include <algorithm>
#include <array>

#include "cps/core/format.hpp"
#include "cps/maintenance/picture.hpp"

namespace cps {
namespace {

constexpr int kCropPreviewWidth = 256;
constexpr int kCropPreviewHeight = 192;
constexpr int kWhite = 255;
constexpr int kMiddle = 128;
constexpr int kFlatSpread = 8;  // levels closer than this are one shade, not a picture

// A rectangle of the source's own (possibly scaled down) pixels.
struct SourceRect {
  int x, y, width, height;
};

// Where output cell `index` of `cells` starts within a span of `length` source pixels.
int cellStart(int index, int cells, int length) {
  return static_cast<int>(static_cast<std::int64_t>(index) * length / cells);
}

// Averages each output cell's source pixels; a cell narrower than a pixel takes the one
// it starts in, so that a small crop is repeated rather than blurred.
std::vector<std::uint8_t> resample(const PictureSource& source, SourceRect rect, int outWidth, int outHeight) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(outWidth) * static_cast<std::size_t>(outHeight));
  const auto cell = [](int index, int cells, int length) {
    const int first = cellStart(index, cells, length);
    return std::pair{first, std::max(first + 1, cellStart(index + 1, cells, length))};
  };
  for (int j = 0; j < outHeight; ++j) {
    const auto [top, bottom] = cell(j, outHeight, rect.height);
    for (int i = 0; i < outWidth; ++i) {
      const auto [left, right] = cell(i, outWidth, rect.width);
      std::uint64_t sum = 0;
      for (int y = top; y < bottom; ++y) {
        const auto row = source.levels.begin() + static_cast<std::ptrdiff_t>(rect.y + y) * source.width + rect.x;
        for (int x = left; x < right; ++x) sum += row[x];
      }
      const auto count = static_cast<std::uint64_t>(bottom - top) * static_cast<std::uint64_t>(right - left);
      out[static_cast<std::size_t>(j) * static_cast<std::size_t>(outWidth) + static_cast<std::size_t>(i)] =
          static_cast<std::uint8_t>((sum + count / 2) / count);
    }
  }
  return out;
}

// A crop in the file's pixels as the source's pixels, at least one pixel each way.
SourceRect sourceRect(const PictureSource& source, const PictureCrop& crop) {
  const auto scale = [](int value, int to, int from) {
    return static_cast<int>(static_cast<std::int64_t>(value) * to / from);
  };
  const int x = std::min(scale(crop.x, source.width, source.fileWidth), source.width - 1);
  const int y = std::min(scale(crop.y, source.height, source.fileHeight), source.height - 1);
  const int right = std::clamp(scale(crop.x + crop.width, source.width, source.fileWidth), x + 1, source.width);
  const int bottom = std::clamp(scale(crop.y + crop.height, source.height, source.fileHeight), y + 1, source.height);
  return {x, y, right - x, bottom - y};
}

Result<void> checkConversion(const PictureSource& source, const PictureConversion& conversion) {
  const PictureCrop& crop = conversion.crop;
  if (crop.x < 0 || crop.y < 0 || crop.width < 1 || crop.height < 1 || crop.width > source.fileWidth - crop.x ||
      crop.height > source.fileHeight - crop.y) {
    return fail(errorf("裁剪范围应在图片 %d×%d 之内", source.fileWidth, source.fileHeight));
  }
  if (conversion.threshold < 1 || conversion.threshold > 255) return fail(errorf("阈值应在 1..255 之间"));
  return {};
}

// Stretches the levels between the darkest and the lightest hundredth of the pixels to
// the full range, so that a dim or hazy photo still spans black to white; a flat
// picture stays as it is.
void stretchLevels(std::vector<std::uint8_t>& levels) {
  std::array<std::size_t, kWhite + 1> histogram{};
  for (std::uint8_t level : levels) ++histogram[level];
  const std::size_t tail = levels.size() / 100;
  const auto levelAt = [&](std::size_t rank) {
    std::size_t seen = 0;
    for (int level = 0; level <= kWhite; ++level) {
      seen += histogram[static_cast<std::size_t>(level)];
      if (seen > rank) return level;
    }
    return kWhite;
  };
  const int dark = levelAt(tail);
  const int light = levelAt(levels.size() - 1 - tail);
  if (light - dark < kFlatSpread) return;
  for (std::uint8_t& level : levels) {
    level = static_cast<std::uint8_t>(std::clamp((level - dark) * kWhite / (light - dark), 0, kWhite));
  }
}

// Black and white with nothing between: line art, text, a picture made for the radio.
bool twoLevels(const PictureSource& source) {
  if (source.levels.empty()) return true;
  const auto first = source.levels.begin();
  const auto other = std::ranges::find_if(source.levels, [&](std::uint8_t level) { return level != *first; });
  return other == source.levels.end() ||
         std::all_of(other, source.levels.end(), [&](std::uint8_t level) { return level == *first || level == *other; });
}

}  // namespace

PictureConversion fillingConversion(const PictureSource& source) {
  const int width = source.fileWidth;
  const int height = source.fileHeight;
  const int cropWidth = std::min(width, height * 2);
  const int cropHeight = std::max(1, std::min(height, width / 2));
  return {.crop = {.x = (width - cropWidth) / 2, .y = (height - cropHeight) / 2, .width = cropWidth, .height = cropHeight},
          .dither = !twoLevels(source)};
}

Bytes ditherPicture(std::span<const std::uint8_t> levels, bool dither, int threshold) {
  Bytes pixels(kPicturePixelBytes, 0);
  // Errors carried to this row and the next, with a spare cell on each side.
  std::vector<int> here(kPictureWidth + 2, 0);
  std::vector<int> below(kPictureWidth + 2, 0);
  // Diffusion keeps the mean level whatever the cut, so there the threshold shifts the
  // levels instead: one at the threshold becomes middle gray.
  const int shift = dither ? kMiddle - threshold : 0;
  const int cut = dither ? kMiddle : threshold;
  for (int y = 0; y < kPictureHeight; ++y) {
    for (int x = 0; x < kPictureWidth; ++x) {
      const int level = std::clamp(levels[static_cast<std::size_t>(y * kPictureWidth + x)] + shift, 0, kWhite);
      const int value = level + here[static_cast<std::size_t>(x + 1)];
      const bool lit = value < cut;
      if (lit) lightPixel(pixels, x, y);
      if (!dither) continue;
      const int error = value - (lit ? 0 : kWhite);
      const int right = error * 7 / 16;
      const int belowLeft = error * 3 / 16;
      const int belowHere = error * 5 / 16;
      here[static_cast<std::size_t>(x + 2)] += right;
      below[static_cast<std::size_t>(x)] += belowLeft;
      below[static_cast<std::size_t>(x + 1)] += belowHere;
      below[static_cast<std::size_t>(x + 2)] += error - right - belowLeft - belowHere;
    }
    std::swap(here, below);
    std::ranges::fill(below, 0);
  }
  return pixels;
}

Result<Picture> ConvertPicture(const PictureSource& source, const PictureConversion& conversion) {
  CPS_TRY(checkConversion(source, conversion));
  auto levels = resample(source, sourceRect(source, conversion.crop), kPictureWidth, kPictureHeight);
  stretchLevels(levels);
  return newPicture(ditherPicture(levels, conversion.dither, conversion.threshold), source.fileWidth,
                    source.fileHeight, source.fileBpp);
}

Result<Bytes> pictureSourcePNG(const PictureSource& source) {
  // The largest size within the preview's box that keeps the source's shape.
  const double fit = std::min({1.0, double(kCropPreviewWidth) / source.width, double(kCropPreviewHeight) / source.height});
  const int width = std::max(1, static_cast<int>(source.width * fit));
  const int height = std::max(1, static_cast<int>(source.height * fit));
  return grayPNG(resample(source, {0, 0, source.width, source.height}, width, height), width, height);
}

}  // namespace cps
