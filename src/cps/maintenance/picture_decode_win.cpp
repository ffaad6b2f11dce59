#include "cps/maintenance/wic_imaging.hpp"

#include <propidl.h>

#include <cstdint>
#include <vector>

#include "cps/maintenance/bmp_bitfields.hpp"
#include "cps/maintenance/picture_decoder.hpp"

namespace cps {
namespace {

const GUID& containerFormat(PictureFileFormat format) {
  switch (format) {
    case PictureFileFormat::PNG: return GUID_ContainerFormatPng;
    case PictureFileFormat::JPEG: return GUID_ContainerFormatJpeg;
    case PictureFileFormat::BMP: break;
  }
  return GUID_ContainerFormatBmp;
}

Result<ComRef<IWICBitmapFrameDecode>> firstFrame(IWICImagingFactory& factory, std::span<const std::uint8_t> file,
                                                 PictureFileFormat format) {
  CPS_ASSIGN_OR_RETURN(auto stream, comMade<IWICStream>("IWICImagingFactory::CreateStream",
                                                        [&](auto** made) { return factory.CreateStream(made); }));
  CPS_TRY(comChecked("IWICStream::InitializeFromMemory",
                     stream->InitializeFromMemory(const_cast<BYTE*>(file.data()), static_cast<DWORD>(file.size()))));
  // The one decoder of the format the file's first bytes name, never one guessed.
  CPS_ASSIGN_OR_RETURN(auto decoder, comMade<IWICBitmapDecoder>("IWICImagingFactory::CreateDecoder", [&](auto** made) {
                         return factory.CreateDecoder(containerFormat(format), nullptr, made);
                       }));
  CPS_TRY(comChecked("IWICBitmapDecoder::Initialize", decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand)));
  return comMade<IWICBitmapFrameDecode>("IWICBitmapDecoder::GetFrame",
                                        [&](auto** made) { return decoder->GetFrame(0, made); });
}

// A JPEG's orientation tag, 1 to 8; 1 (as stored) when it has none.
int jpegOrientation(IWICBitmapFrameDecode& frame) {
  IWICMetadataQueryReader* raw = nullptr;
  if (FAILED(frame.GetMetadataQueryReader(&raw))) return 1;
  const ComRef<IWICMetadataQueryReader> reader(raw);
  PROPVARIANT value;
  ::PropVariantInit(&value);
  int orientation = 1;
  if (SUCCEEDED(reader->GetMetadataByName(L"/app1/ifd/{ushort=274}", &value)) && value.vt == VT_UI2 &&
      value.uiVal >= 1 && value.uiVal <= 8) {
    orientation = value.uiVal;
  }
  ::PropVariantClear(&value);
  return orientation;
}

// What a file holds, before it is scaled: the decoder's frame, or the pixels of a BMP
// packed by masks, which are unpacked here.
struct FileImage {
  ComRef<IWICBitmapSource> pixels;
  int orientation = 1;
};

Result<FileImage> fileImage(IWICImagingFactory& factory, std::span<const std::uint8_t> file, PictureFileFormat format) {
  if (format == PictureFileFormat::BMP) {
    if (auto unpacked = unpackBitfieldBmp(file)) {
      const auto width = static_cast<UINT>(unpacked->width);
      CPS_ASSIGN_OR_RETURN(auto bitmap, comMade<IWICBitmap>("IWICImagingFactory::CreateBitmapFromMemory", [&](auto** made) {
                             return factory.CreateBitmapFromMemory(width, static_cast<UINT>(unpacked->height),
                                                                   GUID_WICPixelFormat32bppBGRA, width * 4,
                                                                   static_cast<UINT>(unpacked->bytes.size()),
                                                                   unpacked->bytes.data(), made);
                           }));
      return FileImage{.pixels = ComRef<IWICBitmapSource>(bitmap.release())};
    }
  }
  CPS_ASSIGN_OR_RETURN(auto frame, firstFrame(factory, file, format));
  const int orientation = format == PictureFileFormat::JPEG ? jpegOrientation(*frame) : 1;
  return FileImage{.pixels = ComRef<IWICBitmapSource>(frame.release()), .orientation = orientation};
}

// The image as 32-bit BGRA at `width` x `height`, scaled down when that is smaller.
Result<std::vector<std::uint8_t>> bgraPixels(IWICImagingFactory& factory, IWICBitmapSource& image, UINT width,
                                             UINT height) {
  CPS_ASSIGN_OR_RETURN(auto converter, comMade<IWICFormatConverter>("IWICImagingFactory::CreateFormatConverter",
                                                                    [&](auto** made) { return factory.CreateFormatConverter(made); }));
  CPS_TRY(comChecked("IWICFormatConverter::Initialize",
                     converter->Initialize(&image, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                           WICBitmapPaletteTypeCustom)));
  ComRef<IWICBitmapSource> pixels(converter.release());
  UINT imageWidth = 0;
  UINT imageHeight = 0;
  CPS_TRY(comChecked("IWICBitmapSource::GetSize", pixels->GetSize(&imageWidth, &imageHeight)));
  if (imageWidth != width || imageHeight != height) {
    CPS_ASSIGN_OR_RETURN(auto scaler, comMade<IWICBitmapScaler>("IWICImagingFactory::CreateBitmapScaler",
                                                                [&](auto** made) { return factory.CreateBitmapScaler(made); }));
    CPS_TRY(comChecked("IWICBitmapScaler::Initialize",
                       scaler->Initialize(pixels.get(), width, height, WICBitmapInterpolationModeFant)));
    pixels.reset(scaler.release());
  }
  const UINT stride = width * 4;
  std::vector<std::uint8_t> bgra(static_cast<std::size_t>(stride) * height);
  CPS_TRY(comChecked("IWICBitmapSource::CopyPixels",
                     pixels->CopyPixels(nullptr, stride, static_cast<UINT>(bgra.size()), bgra.data())));
  return bgra;
}

// Levels turned the way a camera's orientation tag says the picture stands: 2 to 4
// mirror or turn it half, 5 to 8 turn it a quarter (5 and 7 mirrored), which swaps
// its sides.
std::vector<std::uint8_t> turned(const std::vector<std::uint8_t>& levels, int width, int height, int orientation) {
  if (orientation == 1) return levels;
  const bool quarter = orientation >= 5;
  const int turnedWidth = quarter ? height : width;
  const int turnedHeight = quarter ? width : height;
  std::vector<std::uint8_t> out(levels.size());
  for (int y = 0; y < turnedHeight; ++y) {
    for (int x = 0; x < turnedWidth; ++x) {
      const int right = turnedWidth - 1 - x;
      const int bottom = turnedHeight - 1 - y;
      const std::pair<int, int> from[] = {{x, y},     {right, y},      {right, bottom}, {x, bottom},
                                          {y, x},     {y, right},      {bottom, right}, {bottom, x}};
      const auto [fromX, fromY] = from[orientation - 1];
      out[static_cast<std::size_t>(y) * static_cast<std::size_t>(turnedWidth) + static_cast<std::size_t>(x)] =
          levels[static_cast<std::size_t>(fromY) * static_cast<std::size_t>(width) + static_cast<std::size_t>(fromX)];
    }
  }
  return out;
}

Result<PictureSource> levelsOf(IWICImagingFactory& factory, std::span<const std::uint8_t> file, PictureFileFormat format) {
  CPS_ASSIGN_OR_RETURN(auto image, fileImage(factory, file, format));
  UINT fileWidth = 0;
  UINT fileHeight = 0;
  CPS_TRY(comChecked("IWICBitmapSource::GetSize", image.pixels->GetSize(&fileWidth, &fileHeight)));
  const auto [width, height] = decodedSize(static_cast<int>(fileWidth), static_cast<int>(fileHeight));
  CPS_ASSIGN_OR_RETURN(auto bgra, bgraPixels(factory, *image.pixels, static_cast<UINT>(width), static_cast<UINT>(height)));
  const PixelRows pixels{.data = bgra.data(), .width = width, .height = height, .stride = width * 4, .step = 4,
                         .red = 2, .green = 1, .blue = 0, .alpha = 3};
  const bool quarter = image.orientation >= 5;
  return PictureSource{.width = quarter ? height : width,
                       .height = quarter ? width : height,
                       .levels = turned(grayLevels(pixels), width, height, image.orientation),
                       .fileWidth = static_cast<int>(quarter ? fileHeight : fileWidth),
                       .fileHeight = static_cast<int>(quarter ? fileWidth : fileHeight)};
}

}  // namespace

Result<PictureSource> decodePictureLevels(std::span<const std::uint8_t> file, PictureFileFormat format) {
  PictureSource source;
  CPS_TRY(withImagingFactory([&](IWICImagingFactory& factory) -> Result<void> {
    CPS_ASSIGN_OR_RETURN(source, levelsOf(factory, file, format));
    return {};
  }));
  return source;
}

}  // namespace cps
