/*
 * Checks, reads and writes images that start at the beginning of the resource window. Lengths are
 * multiples of the 128-byte block, while writing always covers whole 4096-byte sectors.
 * WriteResourceWindow therefore validates the image with InspectResource, fills up its last sector
 * from the radio through sectorTail, and only then goes through the blocks.
 */
#include "cps/maintenance/resource_window.hpp"

#include <algorithm>

#include "cps/session/block_reader.hpp"
#include "cps/core/digest.hpp"
#include "cps/core/format.hpp"
#include "cps/memory/memory_map.hpp"
#include "cps/memory/region_write.hpp"

namespace cps {
namespace {

constexpr std::size_t kSectorBytes = 4096;

std::string windowAddress(std::size_t address) { return formatMessage("0x%06X", address); }

// The blocks that follow `data` up to the end of its last sector, as the radio holds them.
Result<Bytes> sectorTail(const Context& ctx, Radio& radio, std::size_t dataLength) {
  // Rounds up to a whole sector: 4224 bytes give an end of 8192, so 3968 bytes are read from
  // offset 4224.
  std::size_t sectorEnd = (dataLength + kSectorBytes - 1) / kSectorBytes * kSectorBytes;
  return readBlocks(ctx, radio, static_cast<std::uint32_t>(kResourceStart + dataLength), sectorEnd - dataLength,
                    [](std::uint32_t at, const Error& cause) { return errorf("读取资源尾部 0x%06X：%w", at, cause); });
}

}  // namespace

Result<ResourcePreview> InspectResource(std::span<const std::uint8_t> data) {
  // Refusing empty data here also keeps the inclusive end address below from falling before the
  // start.
  if (data.empty() || data.size() > kResourceWindowBytes) {
    return fail(errorf("资源文件长度必须在 1..%d B", kResourceWindowBytes));
  }
  if (data.size() % kMaxBlock != 0) return fail(errorf("资源文件长度必须为 %d B 的整倍数", kMaxBlock));
  // The end address is that of the last byte, so 128 bytes end at 0x05007F. officialZk is decided
  // by the length alone, not by the contents.
  return ResourcePreview{.bytes = data.size(),
                         .sha256 = digestBytes(data),
                         .start = windowAddress(kResourceStart),
                         .endInclusive = windowAddress(kResourceStart + data.size() - 1),
                         .blocks = data.size() / kMaxBlock,
                         .officialZk = data.size() == kOfficialResourceBytes};
}

Result<Bytes> ReadResourceWindow(const Context& ctx, Radio& radio, std::size_t size, const ProgressCallback& progress) {
  // The lower bound also refuses 0, which is a multiple of every block size.
  if (size < kMaxBlock || size > kResourceWindowBytes || size % kMaxBlock != 0) {
    return fail(errorf("资源读取长度必须为 128..%d B 的 128 B 整倍数", kResourceWindowBytes));
  }
  std::size_t total = size / kMaxBlock;
  return readBlocks(
      ctx, radio, kResourceStart, size,
      [](std::uint32_t at, const Error& cause) { return errorf("读取资源 0x%06X：%w", at, cause); },
      [&](std::size_t blocksRead) { reportCount(progress, blocksRead, total); });
}

Result<void> WriteResourceWindow(const Context& ctx, Radio& radio, std::span<const std::uint8_t> data,
                                 const ProgressCallback& progress) {
  // Only the verdict matters here; the preview is dropped.
  CPS_TRY(InspectResource(data));
  Bytes extended(data.begin(), data.end());
  if (data.size() % kSectorBytes != 0) {
    // The tail is read before the first block is written, so a failed read leaves the window
    // untouched.
    CPS_ASSIGN_OR_RETURN(auto&& tail, sectorTail(ctx, radio, data.size()));
    extended.insert(extended.end(), tail.begin(), tail.end());
  }

  std::size_t ownBlocks = data.size() / kMaxBlock;
  std::size_t allBlocks = extended.size() / kMaxBlock;
  for (std::size_t n = 1; n <= allBlocks; ++n) {
    // Cancelling takes effect between blocks; blocks already written stay written.
    CPS_TRY(ctx.err());
    std::size_t offset = (n - 1) * kMaxBlock;
    auto block = std::span<const std::uint8_t>(extended).subspan(offset, kMaxBlock);
    const auto address = static_cast<std::uint32_t>(kResourceStart + offset);
    if (auto done = writeBlockIfChanged(radio, "资源", address, block); !done) return done;
    // Progress counts the image's own blocks, and the last of them is reported only once the tail
    // is done. For 4224 bytes, 33 of the 64 blocks are its own: 1 to 32 are reported as they
    // finish, 33 to 63 pass silently, and block 64 reports 33 of 33.
    if (n < ownBlocks || n == allBlocks) reportCount(progress, std::min(n, ownBlocks), ownBlocks);
  }
  return {};
}

}  // namespace cps
