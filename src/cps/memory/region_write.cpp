/*
 * Brings radio memory to the wanted content one block at a time. WriteRegionDiff slices the data
 * and writeBlockIfChanged compares, writes and verifies each slice. Nothing is rolled back: blocks
 * written before an error stay written, and a repeated call with the same data skips those that
 * already match.
 */
#include "cps/memory/region_write.hpp"

#include <algorithm>

#include "cps/core/format.hpp"

namespace cps {

Result<void> writeBlockIfChanged(Radio& radio, std::string_view label, std::uint32_t address,
                                 std::span<const std::uint8_t> wanted) {
  auto current = radio.ReadBlock(address, wanted.size());
  if (!current) return fail(errorf("读取%s 0x%06X：%w", label, address, current.error()));
  if (std::ranges::equal(*current, wanted)) return {};
  if (auto written = radio.WriteBlock(address, wanted); !written) {
    return fail(errorf("写入%s 0x%06X：%w", label, address, written.error()));
  }
  auto back = radio.ReadBlock(address, wanted.size());
  if (!back) return fail(errorf("读回%s 0x%06X：%w", label, address, back.error()));
  // The comparison covers length as well as content, so a short reply also counts as a mismatch.
  if (!std::ranges::equal(*back, wanted)) return fail(errorf("%s 0x%06X 写入后读回不一致", label, address));
  return {};
}

Result<void> WriteRegionDiff(const Context& ctx, Radio& radio, const Region& region, std::span<const std::uint8_t> data,
                             const ProgressCallback& progress) {
  if (data.size() != region.Size) return fail(errorf("区域 %s 数据长度应为 %d B", region.Name, region.Size));
  const std::size_t total = region.blocks();
  for (std::size_t index = 0; index < total; ++index) {
    // Checked between blocks only, so cancelling never leaves a written block without its
    // read-back.
    CPS_TRY(ctx.err());
    const std::size_t offset = index * kMaxBlock;
    const auto address = static_cast<std::uint32_t>(region.Address + offset);
    // The last slice may be shorter: 296 B go out as 128, 128 and 40.
    auto wanted = data.subspan(offset, std::min(kMaxBlock, data.size() - offset));
    if (auto done = writeBlockIfChanged(radio, region.Name, address, wanted); !done) return done;
    reportCount(progress, index + 1, total);
  }
  return {};
}

}  // namespace cps
