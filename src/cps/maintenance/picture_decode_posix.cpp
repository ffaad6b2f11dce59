/*
 * Decodes picture files to gray levels through GdkPixbuf. The whole file is written to a loader
 * made for the given format; while it parses, the size-prepared signal records the file's own size
 * and asks for a smaller decode if the picture is too large. The finished pixbuf is then described
 * as PixelRows and flattened by grayLevels.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>
#include <string>

#include "cps/core/format.hpp"
#include "cps/maintenance/picture_decoder.hpp"

namespace cps {
namespace {

// Gives back one reference and does not destroy outright, so an object that others still hold
// lives on.
template <class T>
struct GObjectFree {
  void operator()(T* object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectFree<T>>;

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

const char* loaderName(PictureFileFormat format) {
  switch (format) {
    case PictureFileFormat::PNG: return "png";
    case PictureFileFormat::JPEG: return "jpeg";
    case PictureFileFormat::BMP: break;
  }
  return "bmp";
}

// The size the file has, and the smaller one it is decoded at beyond kPictureSourceSide.
void onSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer fileSize) {
  *static_cast<std::pair<int, int>*>(fileSize) = {width, height};
  const auto [decodedWidth, decodedHeight] = decodedSize(width, height);
  if (decodedWidth != width || decodedHeight != height) gdk_pixbuf_loader_set_size(loader, decodedWidth, decodedHeight);
}

Result<GObjectPtr<GdkPixbuf>> decodePixbuf(std::span<const std::uint8_t> file, PictureFileFormat format,
                                           std::pair<int, int>& fileSize) {
  GError* raw = nullptr;
  const auto failure = [&] {
    // Takes over the error, if a call has set one, and frees it once its message has been used.
    const std::unique_ptr<GError, GErrorFree> error(raw);
    return fail(Error::plain(error ? error->message : "没有图像数据"));
  };
  const GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type(loaderName(format), &raw));
  if (!loader) return failure();
  // Connected before the first write, because the signal fires while data is being parsed.
  // fileSize belongs to the caller and so outlives the loader.
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(onSizePrepared), &fileSize);
  const bool written = gdk_pixbuf_loader_write(loader.get(), file.data(), file.size(), &raw);
  // Closed even after a failed write, which a loader expects before it is freed.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &raw : nullptr);
  if (!written || !closed) return failure();
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!pixbuf) return failure();
  // The loader owns the pixbuf and is freed on return, so the result needs a reference of its own.
  return GObjectPtr<GdkPixbuf>(GDK_PIXBUF(g_object_ref(pixbuf)));
}

}  // namespace

Result<PictureSource> decodePictureLevels(std::span<const std::uint8_t> file, PictureFileFormat format) {
  std::pair<int, int> fileSize{};
  CPS_ASSIGN_OR_RETURN(auto pixbuf, decodePixbuf(file, format, fileSize));
  GdkPixbuf* decoded = pixbuf.get();
  // grayLevels reads one byte each of red, green and blue, so other depths and fewer channels
  // cannot be passed on.
  if (gdk_pixbuf_get_bits_per_sample(decoded) != 8 || gdk_pixbuf_get_n_channels(decoded) < 3) {
    return fail(Error::plain("不支持的像素格式"));
  }
  const PixelRows pixels{.data = gdk_pixbuf_read_pixels(decoded),
                         .width = gdk_pixbuf_get_width(decoded),
                         .height = gdk_pixbuf_get_height(decoded),
                         .stride = gdk_pixbuf_get_rowstride(decoded),
                         .step = gdk_pixbuf_get_n_channels(decoded),
                         .alpha = gdk_pixbuf_get_has_alpha(decoded) ? 3 : -1};
  // The width and height are those of the possibly reduced pixbuf, while the file's size comes
  // from the signal, which saw it before scaling.
  return PictureSource{.width = pixels.width,
                       .height = pixels.height,
                       .levels = grayLevels(pixels),
                       .fileWidth = fileSize.first,
                       .fileHeight = fileSize.second};
}

}  // namespace cps
