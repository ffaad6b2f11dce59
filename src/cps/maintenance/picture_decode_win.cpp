/*
 * Decodes picture files to gray levels through the Windows Imaging Component. The file becomes an
 * image source, either a decoder's frame or a BMP already unpacked from its bit masks; that source
 * is converted to 32-bit BGRA, scaled when it is too large, and flattened by grayLevels. The
 * stages form a chain in which pixels are pulled through on copying, so the file's bytes must stay
 * in place until then. Failures of the COM calls travel up as Result values.
 */
#include "cps/maintenance/wic_imaging.hpp"

#include <cstdint>
#include <vector>

#include "cps/maintenance/bmp_bitfields.hpp"
#include "cps/maintenance/picture_decoder.hpp"

namespace cps {
namespace {

// BMP leaves the switch by break, so that the function also returns a format after its end.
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
  // The stream reads the caller's bytes in place, so the span must outlive the stream, the decoder
  // and the frame. The const_cast is there because the call takes a non-const pointer.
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

// What a file holds, before it is scaled: the decoder's frame, or the pixels of a BMP
// packed by masks, which are unpacked here.
Result<ComRef<IWICBitmapSource>> fileImage(IWICImagingFactory& factory, std::span<const std::uint8_t> file, PictureFileFormat format) {
  if (format == PictureFileFormat::BMP) {
    // An empty result sends the BMP on to the ordinary decoder below, like the other formats.
    if (auto unpacked = unpackBitfieldBmp(file)) {
      const auto width = static_cast<UINT>(unpacked->width);
      // The bitmap takes a copy of the pixels, which lets it outlive `unpacked`, gone when this
      // block ends. Four bytes per pixel make the stride width * 4.
      CPS_ASSIGN_OR_RETURN(auto bitmap, comMade<IWICBitmap>("IWICImagingFactory::CreateBitmapFromMemory", [&](auto** made) {
                             return factory.CreateBitmapFromMemory(width, static_cast<UINT>(unpacked->height),
                                                                   GUID_WICPixelFormat32bppBGRA, width * 4,
                                                                   static_cast<UINT>(unpacked->bytes.size()),
                                                                   unpacked->bytes.data(), made);
                           }));
      // Hands the one reference over to a pointer of the base interface, without a release or an
      // extra count.
      return ComRef<IWICBitmapSource>(bitmap.release());
    }
  }
  CPS_ASSIGN_OR_RETURN(auto frame, firstFrame(factory, file, format));
  return ComRef<IWICBitmapSource>(frame.release());
}

// The image as 32-bit BGRA at `width` x `height`, scaled down when that is smaller.
Result<std::vector<std::uint8_t>> bgraPixels(IWICImagingFactory& factory, IWICBitmapSource& image, UINT width,
                                             UINT height) {
  CPS_ASSIGN_OR_RETURN(auto converter, comMade<IWICFormatConverter>("IWICImagingFactory::CreateFormatConverter",
                                                                    [&](auto** made) { return factory.CreateFormatConverter(made); }));
  // Conversion comes before scaling, so that the scaler blends colours; blending the indexes of a
  // palette picture would give unrelated ones.
  CPS_TRY(comChecked("IWICFormatConverter::Initialize",
                     converter->Initialize(&image, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                           WICBitmapPaletteTypeCustom)));
  // Stands for the last stage of the chain, first the converter and then, if one is needed, the
  // scaler.
  ComRef<IWICBitmapSource> pixels(converter.release());
  UINT imageWidth = 0;
  UINT imageHeight = 0;
  CPS_TRY(comChecked("IWICBitmapSource::GetSize", pixels->GetSize(&imageWidth, &imageHeight)));
  if (imageWidth != width || imageHeight != height) {
    CPS_ASSIGN_OR_RETURN(auto scaler, comMade<IWICBitmapScaler>("IWICImagingFactory::CreateBitmapScaler",
                                                                [&](auto** made) { return factory.CreateBitmapScaler(made); }));
    CPS_TRY(comChecked("IWICBitmapScaler::Initialize",
                       scaler->Initialize(pixels.get(), width, height, WICBitmapInterpolationModeFant)));
    // Drops this function's reference to the converter; the scaler keeps its own to the source it
    // was initialized with.
    pixels.reset(scaler.release());
  }
  // 32-bit pixels fill whole words, so rows need no padding: 3 pixels take 12 bytes. grayLevels is
  // later given the same stride.
  const UINT stride = width * 4;
  std::vector<std::uint8_t> bgra(static_cast<std::size_t>(stride) * height);
  // The null rectangle asks for the whole image. This is where the chain does its work, so damaged
  // pixel data may first show up as an error here.
  CPS_TRY(comChecked("IWICBitmapSource::CopyPixels",
                     pixels->CopyPixels(nullptr, stride, static_cast<UINT>(bgra.size()), bgra.data())));
  return bgra;
}

Result<PictureSource> levelsOf(IWICImagingFactory& factory, std::span<const std::uint8_t> file, PictureFileFormat format) {
  CPS_ASSIGN_OR_RETURN(auto image, fileImage(factory, file, format));
  UINT fileWidth = 0;
  UINT fileHeight = 0;
  CPS_TRY(comChecked("IWICBitmapSource::GetSize", image->GetSize(&fileWidth, &fileHeight)));
  // The size is taken from the unscaled image, so that the result can report the file's own size
  // next to the decoded one.
  const auto [width, height] = decodedSize(static_cast<int>(fileWidth), static_cast<int>(fileHeight));
  CPS_ASSIGN_OR_RETURN(auto bgra, bgraPixels(factory, *image, static_cast<UINT>(width), static_cast<UINT>(height)));
  // BGRA stores blue first, so red is found at offset 2 and blue at 0.
  const PixelRows pixels{.data = bgra.data(), .width = width, .height = height, .stride = width * 4, .step = 4,
                         .red = 2, .green = 1, .blue = 0, .alpha = 3};
  return PictureSource{.width = width,
                       .height = height,
                       .levels = grayLevels(pixels),
                       .fileWidth = static_cast<int>(fileWidth),
                       .fileHeight = static_cast<int>(fileHeight)};
}

}  // namespace

Result<PictureSource> decodePictureLevels(std::span<const std::uint8_t> file, PictureFileFormat format) {
  PictureSource source;
  // The callback returns no value of its own, so the picture leaves through the captured `source`;
  // if anything fails, the error is returned and `source` is dropped.
  CPS_TRY(withImagingFactory([&](IWICImagingFactory& factory) -> Result<void> {
    CPS_ASSIGN_OR_RETURN(source, levelsOf(factory, file, format));
    return {};
  }));
  return source;
}

}  // namespace cps
