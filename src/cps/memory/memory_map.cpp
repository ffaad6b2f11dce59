/*
 * Turns region identifiers into table rows and reads the bytes those rows describe from the radio.
 * readRegions resolves an identifier with LookupRegion and hands the row to ReadRegion, which
 * checks the range and leaves the transfer to readBlocks; ReadAttributes calls readBlocks with a
 * fixed range. The map that comes out is the input of regionDigestMap. A failure returns an error
 * alone, without the regions already read.
 */
#include "cps/memory/memory_map.hpp"

#include <algorithm>

#include "cps/session/block_reader.hpp"
#include "cps/core/digest.hpp"
#include "cps/core/format.hpp"
#include "cps/text/ascii_text.hpp"

namespace cps {
namespace {

const Region* findById(std::span<const Region> table, std::string_view id) {
  auto row = std::ranges::find(table, id, &Region::ID);
  return row == table.end() ? nullptr : &*row;
}

std::string_view catalogueId(std::string_view id) { return id == "lock_freq" ? "band_groups" : id; }

}  // namespace

const Region* LookupRegion(std::string_view id, RegionScope scope) {
  // The alias applies to the catalogue only; the auxiliary search below uses the identifier as
  // given.
  if (const Region* row = findById(RegionCatalog(), catalogueId(id))) return row;
  if (scope == RegionScope::WithAuxiliary) return findById(AuxiliaryRegions(), id);
  return nullptr;
}

Result<Bytes> ReadRegion(const Context& ctx, Radio& radio, const Region& region, const ProgressCallback& progress) {
  // The sum is made in 64 bits: in 32 bits, address 0xFFFFFFFF with size 1 would wrap to 0 and
  // pass.
  if (region.Size == 0 || std::uint64_t{region.Address} + region.Size > kWindowSize) {
    return fail(errorf("区域 %s 地址范围无效", region.Name));
  }
  // Rounded up, so that 2832 B count as 23 blocks: 22 full ones and one of 16 B.
  const std::size_t blocks = (region.Size + kMaxBlock - 1) / kMaxBlock;
  return readBlocks(
      ctx, radio, region.Address, region.Size,
      [&](std::uint32_t at, const Error& cause) { return errorf("读取%s 0x%06X：%w", region.Name, at, cause); },
      [&](std::size_t done) { reportCount(progress, done, blocks); });
}

Result<Bytes> ReadAttributes(const Context& ctx, Radio& radio) {
  return readBlocks(ctx, radio, kAttributesAddress, kAttributesReadBytes, [](std::uint32_t at, const Error& cause) {
    return errorf("读取信道属性 0x%06X：%w", at, cause);
  });
}

Result<RegionData> readRegions(const Context& ctx, Radio& radio, std::span<const std::string> ids,
                               std::string_view stage, const ProgressCallback& progress) {
  auto report = [&](std::size_t done, std::string message) {
    if (progress) {
      progress(Progress{.Stage = std::string(stage),
                            .Done = static_cast<std::int64_t>(done),
                            .Total = static_cast<std::int64_t>(ids.size()),
                            .Message = std::move(message)});
    }
  };
  RegionData regions;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const Region* region = LookupRegion(ids[i], RegionScope::WithAuxiliary);
    if (region == nullptr) return fail(Error::bridge(ErrorCode::UnknownRegion, formatMessage("未知配置区域 %q", ids[i])));
    report(i, "读取" + region->Name);
    // No callback is passed on, so block counts don't mix with the region counts reported here.
    CPS_ASSIGN_OR_RETURN(auto&& bytes, ReadRegion(ctx, radio, *region));
    // Keyed by the requested name: "lock_freq" and "band_groups" together give two reads and two
    // entries, while a repeated identifier overwrites its own.
    regions.insert_or_assign(ids[i], std::move(bytes));
  }
  report(ids.size(), "配置区域读取完成");
  return regions;
}

std::map<std::string, std::string, std::less<>> regionDigestMap(const RegionData& regions) {
  std::map<std::string, std::string, std::less<>> digests;
  for (const auto& [id, bytes] : regions) digests.emplace(id, digestBytes(bytes));
  return digests;
}

}  // namespace cps
