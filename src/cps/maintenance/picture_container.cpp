/*
 * Packs startup picture pixels into the container the radio stores, a header followed by the
 * pixels, and unpacks and transfers it. Decoded pixels end in newPicture, which adds a PNG
 * rendering and a digest of the re-encoded container, so equal pixels give equal digests wherever
 * they came from. Writing starts with a read of the current container and stops there when the
 * pixels already match; otherwise it proceeds block by block, with each block read back before the
 * next is sent.
 */
#include <algorithm>

#include "cps/core/digest.hpp"
#include "cps/core/format.hpp"
#include "cps/maintenance/picture.hpp"
#include "cps/memory/memory_map.hpp"
#include "cps/session/block_reader.hpp"

namespace cps {
namespace {

constexpr std::size_t kContainerBytes = kStartupPictureSize;

void reportBytes(const ProgressCallback& progress, std::size_t bytes) { reportCount(progress, bytes, kContainerBytes); }

// Writes one block of the container and demands that it reads back the same.
Result<void> writePictureBlock(Radio& radio, std::uint32_t address, std::span<const std::uint8_t> block) {
  if (auto written = radio.WriteBlock(address, block); !written) {
    return fail(errorf("写入开机图 0x%06X：%w", address, written.error()));
  }
  auto back = radio.ReadBlock(address, block.size());
  if (!back) return fail(errorf("读回开机图 0x%06X：%w", address, back.error()));
  // The comparison also fails on a different length, so a short read-back counts as a mismatch.
  if (!std::ranges::equal(*back, block)) return fail(errorf("开机图 0x%06X 写入后读回不一致", address));
  return {};
}

}  // namespace

Result<Picture> newPicture(Bytes pixels, int sourceWidth, int sourceHeight, int sourceBpp) {
  CPS_ASSIGN_OR_RETURN(auto&& png, picturePNG(pixels));
  // The digest covers the header as well as the pixels, and it must be taken before the return
  // statement moves the pixels away.
  std::string digest = digestBytes(encodePictureContainer(pixels));
  return Picture{.Pixels = std::move(pixels),
                 .PNG = std::move(png),
                 .SourceWidth = sourceWidth,
                 .SourceHeight = sourceHeight,
                 .SourceBPP = sourceBpp,
                 .ContainerSHA256 = std::move(digest)};
}

Bytes encodePictureContainer(std::span<const std::uint8_t> pixels) {
  Bytes container(kPictureHeaderBytes + pixels.size());
  LeView header(container);
  header.setU32(0, kPictureSignature);
  // The field holds the fixed picture size, not pixels.size(), so it is true only for a full-size
  // buffer; WritePicture checks the size before it encodes.
  header.setU16(4, static_cast<std::uint16_t>(kPicturePixelBytes));
  header.setU16(6, 0);
  std::ranges::copy(pixels, container.begin() + kPictureHeaderBytes);
  return container;
}

Result<Picture> DecodePictureContainer(std::span<const std::uint8_t> container) {
  // The exact size is settled first, which keeps the header reads and the subspan below within
  // bounds.
  if (container.size() != kContainerBytes) {
    return fail(errorf("开机图数据应为 %d B，实际 %d B", kContainerBytes, container.size()));
  }
  ConstLeView header(container);
  if (header.u32(0) != kPictureSignature) return fail(errorf("开机图签名不符"));
  if (header.u16(4) != kPicturePixelBytes) return fail(errorf("开机图长度字段不符"));
  return DecodePicturePixels(container.subspan(kPictureHeaderBytes));
}

Result<Picture> DecodePicturePixels(std::span<const std::uint8_t> pixels) {
  return newPicture(Bytes(pixels.begin(), pixels.end()), kPictureWidth, kPictureHeight, 1);
}

Result<Picture> readPicture(const Context& ctx, Radio& radio, const ProgressCallback& progress) {
  auto container = readBlocks(ctx, radio, kStartupPictureAddress, kContainerBytes,
                              [](std::uint32_t at, const Error& cause) { return errorf("读取开机图 0x%06X：%w", at, cause); });
  if (!container) return fail(container.error());
  reportBytes(progress, kContainerBytes);
  return DecodePictureContainer(*container);
}

Result<void> WritePicture(const Context& ctx, Radio& radio, const Picture& picture, const ProgressCallback& progress) {
  if (picture.Pixels.size() != kPicturePixelBytes) return fail(errorf("没有有效的开机图像"));
  const Bytes container = encodePictureContainer(picture.Pixels);
  // A failed read is not an error here: if the stored container has a bad signature, for instance,
  // current holds no picture and the write goes ahead.
  if (auto current = readPicture(ctx, radio); current && current->Pixels == picture.Pixels) {
    reportBytes(progress, kContainerBytes);
    return {};
  }
  // Should the read above have failed because of a cancel, its error was dropped, so the context
  // is asked again before the first block is touched.
  CPS_TRY(ctx.err());
  // Once writing has begun the container is finished, so that a cancel never leaves
  // half a picture behind.
  for (std::size_t offset = 0; offset < kContainerBytes; offset += kMaxBlock) {
    // The last block is cut to what is left when the container is not a whole number of blocks.
    const std::size_t length = std::min(kMaxBlock, kContainerBytes - offset);
    const auto address = static_cast<std::uint32_t>(kStartupPictureAddress + offset);
    if (auto done = writePictureBlock(radio, address, std::span(container).subspan(offset, length)); !done) return done;
    reportBytes(progress, offset + length);
  }
  return {};
}

}  // namespace cps
