/*
 * Encodes 8-bit gray levels as a PNG in memory through the Windows Imaging Component. grayPNG sets
 * up an encoder on a memory stream, writeGrayFrame fills its single frame, and streamBytes copies
 * the finished file out. The order is fixed by WIC: the frame is committed before the encoder, and
 * the stream is read only after both. A failing step ends the sequence, and grayPNG wraps its
 * error.
 */
#include "cps/maintenance/wic_imaging.hpp"

#include "cps/core/format.hpp"
#include "cps/maintenance/picture.hpp"

namespace cps {
namespace {

// The bytes an encoder wrote to a stream on global memory.
Result<Bytes> streamBytes(IStream& stream) {
  // The length comes from the stream, because the global memory block under it can be larger than
  // what was written.
  STATSTG facts{};
  CPS_TRY(comChecked("IStream::Stat", stream.Stat(&facts, STATFLAG_NONAME)));
  HGLOBAL memory = nullptr;
  CPS_TRY(comChecked("GetHGlobalFromStream", ::GetHGlobalFromStream(&stream, &memory)));
  const auto* start = static_cast<const std::uint8_t*>(::GlobalLock(memory));
  if (start == nullptr) return fail(comCallFailed("GlobalLock", HRESULT_FROM_WIN32(::GetLastError())));
  // Copied while the memory is locked: the block belongs to the stream and goes away with it.
  Bytes bytes(start, start + facts.cbSize.QuadPart);
  ::GlobalUnlock(memory);
  return bytes;
}

// The frame must be initialized before its size and format are set, and both must be set before
// pixels are written.
Result<void> writeGrayFrame(IWICBitmapEncoder& encoder, std::span<const std::uint8_t> levels, int width, int height) {
  CPS_ASSIGN_OR_RETURN(auto frame, comMade<IWICBitmapFrameEncode>("IWICBitmapEncoder::CreateNewFrame",
                                                                  [&](auto** made) { return encoder.CreateNewFrame(made, nullptr); }));
  CPS_TRY(comChecked("IWICBitmapFrameEncode::Initialize", frame->Initialize(nullptr)));
  CPS_TRY(comChecked("IWICBitmapFrameEncode::SetSize",
                     frame->SetSize(static_cast<UINT>(width), static_cast<UINT>(height))));
  // The encoder answers with the nearest format it has, which must be this one.
  WICPixelFormatGUID format = GUID_WICPixelFormat8bppGray;
  CPS_TRY(comChecked("IWICBitmapFrameEncode::SetPixelFormat", frame->SetPixelFormat(&format)));
  if (!IsEqualGUID(format, GUID_WICPixelFormat8bppGray)) return fail(Error::plain("PNG 编码器不支持 8 位灰度"));
  // The stride equals the width because a pixel is one byte and rows are not padded. WritePixels
  // takes a non-const pointer, hence the cast.
  CPS_TRY(comChecked("IWICBitmapFrameEncode::WritePixels",
                     frame->WritePixels(static_cast<UINT>(height), static_cast<UINT>(width),
                                        static_cast<UINT>(levels.size()), const_cast<BYTE*>(levels.data()))));
  return comChecked("IWICBitmapFrameEncode::Commit", frame->Commit());
}

}  // namespace

Result<Bytes> grayPNG(std::span<const std::uint8_t> levels, int width, int height) {
  Bytes png;
  auto written = withImagingFactory([&](IWICImagingFactory& factory) -> Result<void> {
    CPS_ASSIGN_OR_RETURN(auto stream, comMade<IStream>("CreateStreamOnHGlobal", [](auto** made) {
                           // TRUE makes the stream free its memory on its last release, so nothing
                           // here frees it.
                           return ::CreateStreamOnHGlobal(nullptr, TRUE, made);
                         }));
    CPS_ASSIGN_OR_RETURN(auto encoder, comMade<IWICBitmapEncoder>("IWICImagingFactory::CreateEncoder", [&](auto** made) {
                           return factory.CreateEncoder(GUID_ContainerFormatPng, nullptr, made);
                         }));
    CPS_TRY(comChecked("IWICBitmapEncoder::Initialize", encoder->Initialize(stream.get(), WICBitmapEncoderNoCache)));
    CPS_TRY(writeGrayFrame(*encoder, levels, width, height));
    // This commit completes the PNG; the stream does not hold a whole file before it.
    CPS_TRY(comChecked("IWICBitmapEncoder::Commit", encoder->Commit()));
    CPS_ASSIGN_OR_RETURN(png, streamBytes(*stream));
    return {};
  });
  if (!written) return fail(errorf("生成开机图预览：%w", written.error()));
  return png;
}

}  // namespace cps
