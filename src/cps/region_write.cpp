/*
 * Brings a region of the radio's memory to the wanted bytes, writing only the blocks that differ.
 * WriteRegionDiff reads each block, compares it, and passes a differing one to writeBlockChecked,
 * which writes it and reads it back. Blocks written before a failure stay written, and a later run
 * finds them equal and skips them.
 */
#include "cps/region_write.hpp"

#include <algorithm>

#include "cps/block_reader.hpp"
#include "cps/format.hpp"

namespace cps {
namespace {

// Writes one differing block and demands that it reads back the same.
Result<void> writeBlockChecked(Radio& radio, const Region& region, std::uint32_t address,
                               std::span<const std::uint8_t> block) {
  if (auto written = radio.WriteBlock(address, block); !written) {
    return fail(errorf("写入%s 0x%06X：%w", region.Name, address, written.error()));
  }
  auto back = radio.ReadBlock(address, block.size());
  if (!back) return fail(errorf("读回%s 0x%06X：%w", region.Name, address, back.error()));
  // The comparison also fails on a different length, so a short reply does not pass.
  if (!std::ranges::equal(*back, block)) return fail(errorf("%s 0x%06X 写入后读回不一致", region.Name, address));
  return {};
}

}  // namespace

Result<void> WriteRegionDiff(const Context& ctx, Radio& radio, const Region& region, std::span<const std::uint8_t> data,
                             const RegionWriteProgress& progress) {
  // The offsets below rely on this equality to stay inside `data`.
  if (data.size() != region.Size) return fail(errorf("区域 %s 数据长度应为 %d B", region.Name, region.Size));
  const std::size_t total = region.blocks();
  const BlockReadError describeRead = [&](std::uint32_t at, const Error& cause) {
    return errorf("读取%s 0x%06X：%w", region.Name, at, cause);
  };
  for (std::size_t index = 0; index < total; ++index) {
    const std::size_t offset = index * kMaxBlock;
    const auto address = static_cast<std::uint32_t>(region.Address + offset);
    // The last block may be short: with 300 bytes and blocks of 128, the one at offset 256 has 44.
    auto wanted = data.subspan(offset, std::min(kMaxBlock, data.size() - offset));
    auto current = readBlocks(ctx, radio, address, wanted.size(), describeRead);
    if (!current) return fail(current.error());
    if (!std::ranges::equal(*current, wanted)) {
      // The context is not passed on, so a cancellation is not looked at here between a write and
      // its read-back.
      if (auto written = writeBlockChecked(radio, region, address, wanted); !written) return written;
    }
    if (progress) progress(index + 1, total);
  }
  return {};
}

}  // namespace cps
