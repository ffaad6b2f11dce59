#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <memory>

#include "cps/core/format.hpp"
#include "cps/maintenance/picture.hpp"

namespace cps {
namespace {

// What a file's first bytes say, before anything is decoded.
struct FileFacts {
  const char* loader;  // gdk-pixbuf's name of the one loader that may read it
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
  return FileFacts{"png", bigEndian(file, 16, 4), bigEndian(file, 20, 4), file[24] * perPixel};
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
      return FileFacts{"jpeg", bigEndian(file, at + 7, 2), bigEndian(file, at + 5, 2), 8 * file[at + 9]};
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
  FileFacts facts{"bmp", static_cast<std::int32_t>(header.u32(18)), std::abs(static_cast<std::int64_t>(height)),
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

template <class T>
struct GObjectFree {
  void operator()(T* object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectFree<T>>;

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

// The size the file has, and the smaller one it is decoded at beyond kPictureSourceSide.
void onSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer fileSize) {
  *static_cast<std::pair<int, int>*>(fileSize) = {width, height};
  if (width <= kPictureSourceSide && height <= kPictureSourceSide) return;
  const double fit = std::min(double(kPictureSourceSide) / width, double(kPictureSourceSide) / height);
  gdk_pixbuf_loader_set_size(loader, std::max(1, static_cast<int>(width * fit)), std::max(1, static_cast<int>(height * fit)));
}

// Orientations 5 to 8 turn the picture a quarter, which swaps the file's sides.
void turnFileSize(GdkPixbuf* pixbuf, std::pair<int, int>& fileSize) {
  const char* orientation = gdk_pixbuf_get_option(pixbuf, "orientation");
  if (orientation && orientation[0] >= '5' && orientation[0] <= '8') std::swap(fileSize.first, fileSize.second);
}

Result<GObjectPtr<GdkPixbuf>> decodePixbuf(std::span<const std::uint8_t> file, const char* type,
                                           std::pair<int, int>& fileSize) {
  GError* raw = nullptr;
  const auto failure = [&] {
    const std::unique_ptr<GError, GErrorFree> error(raw);
    return fail(errorf("图片无法解码：%s", std::string(error ? error->message : "没有图像数据")));
  };
  const GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type(type, &raw));
  if (!loader) return failure();
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(onSizePrepared), &fileSize);
  const bool written = gdk_pixbuf_loader_write(loader.get(), file.data(), file.size(), &raw);
  // Closed even after a failed write, which a loader expects before it is freed.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &raw : nullptr);
  if (!written || !closed) return failure();
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!pixbuf) return failure();
  // A camera's picture stands the way its orientation tag says.
  turnFileSize(pixbuf, fileSize);
  return GObjectPtr<GdkPixbuf>(gdk_pixbuf_apply_embedded_orientation(pixbuf));
}

// Gray levels of an 8-bit RGB or RGBA pixbuf, transparency over white.
std::vector<std::uint8_t> grayLevels(GdkPixbuf* pixbuf) {
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  std::vector<std::uint8_t> levels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const guint8* p = pixels + static_cast<std::ptrdiff_t>(y) * stride + x * channels;
      const unsigned gray = grayLevel(p[0], p[1], p[2]);
      const unsigned opacity = alpha ? p[3] : 255;
      levels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
          static_cast<std::uint8_t>((gray * opacity + 255 * (255 - opacity) + 127) / 255);
    }
  }
  return levels;
}

}  // namespace

Result<PictureSource> DecodePictureFile(std::span<const std::uint8_t> file) {
  CPS_ASSIGN_OR_RETURN(auto facts, fileFacts(file));
  std::pair<int, int> fileSize{};
  CPS_ASSIGN_OR_RETURN(auto pixbuf, decodePixbuf(file, facts.loader, fileSize));
  if (gdk_pixbuf_get_bits_per_sample(pixbuf.get()) != 8 || gdk_pixbuf_get_n_channels(pixbuf.get()) < 3) {
    return fail(errorf("图片无法解码：不支持的像素格式"));
  }
  PictureSource source{.width = gdk_pixbuf_get_width(pixbuf.get()),
                       .height = gdk_pixbuf_get_height(pixbuf.get()),
                       .levels = grayLevels(pixbuf.get()),
                       .fileWidth = fileSize.first,
                       .fileHeight = fileSize.second,
                       .fileBpp = facts.bpp};
  return source;
}

}  // namespace cps
