/*
 * Finds and repairs damaged parts of the radio's resource window, working in whole 4096-byte
 * sectors. PlanResourceRepair cuts the chosen components' spans at sector borders, reads each
 * touched sector, lays the factory bytes over it and keeps the sectors that come out different. It
 * writes nothing itself; a planned sector's After is in the form WriteResourceRepairSector takes.
 * The span tables drive both the plan and the check that limits which sectors may be read or
 * written.
 */
#include "cps/maintenance/resource_repair.hpp"

#include <algorithm>
#include <array>
#include <map>

#include "cps/core/format.hpp"
#include "cps/maintenance/factory_resource.hpp"
#include "cps/memory/memory_map.hpp"
#include "cps/session/block_reader.hpp"

namespace cps {
namespace {

// Spans of different components can share a sector: the fonts' last 77 bytes and the start of the
// aprs span both lie in sector 0xA4000.
constexpr std::array<RepairSpan, 19> kFontSpans{{{0x56300, 564},   {0x56600, 1316},  {0x56C00, 3008},  {0x579C0, 1600},
                                                 {0x58040, 320},   {0x581C0, 384},   {0x58380, 5664},  {0x59B00, 2752},
                                                 {0x5A6C0, 768},   {0x5AAC0, 768},   {0x5B280, 1056},  {0x5B880, 1056},
                                                 {0x5BE40, 832},   {0x5C2C0, 1184},  {0x5CA60, 2432},  {0x61C40, 120160},
                                                 {0x7F240, 96256}, {0xA3E00, 286},   {0xA4000, 77}}};
constexpr std::array<RepairSpan, 1> kSi4732Spans{{{0xA0000, 15832}}};
constexpr std::array<RepairSpan, 1> kAprsSpans{{{0xA4B00, 3552}}};

constexpr std::array<RepairComponent, 3> kComponents{{
    {"fonts", "字库", kFontSpans},
    {"si4732", "Si4732 补丁", kSi4732Spans},
    {"aprs", "APRS 图标名称表", kAprsSpans},
}};

std::uint32_t sectorOf(std::uint32_t address) { return address / kRepairSectorBytes * kRepairSectorBytes; }

// Sector address to the pieces of the chosen spans inside it.
using SectorPieces = std::map<std::uint32_t, std::vector<RepairSpan>>;

// Cuts a span at sector borders. {0x58380, 5664} ends at 0x599A0 and gives 3200 bytes in sector
// 0x58000 and 2464 in sector 0x59000.
void addSpan(SectorPieces& sectors, const RepairSpan& span) {
  for (std::uint32_t at = span.Address, end = span.Address + span.Size; at < end;) {
    const std::uint32_t sector = sectorOf(at);
    const std::uint32_t pieceEnd = std::min(end, sector + kRepairSectorBytes);
    sectors[sector].push_back({at, pieceEnd - at});
    at = pieceEnd;
  }
}

// Both ranges are half-open, so a span that ends exactly at the sector's start does not overlap
// it.
bool overlaps(const RepairSpan& span, std::uint32_t sector) {
  return span.Address < sector + kRepairSectorBytes && sector < span.Address + span.Size;
}

Result<void> checkSector(std::uint32_t address) {
  if (isSupportedRepairSector(address)) return {};
  return fail(errorf("0x%06X 不在支持的资源修复扇区内", address));
}

}  // namespace

std::span<const RepairComponent> RepairComponents() { return kComponents; }

bool isSupportedRepairSector(std::uint32_t address) {
  // Alignment has to be tested separately, since an unaligned address could still pass the overlap
  // test below.
  if (address % kRepairSectorBytes != 0 || address < kResourceStart || address >= kResourceEnd) return false;
  return std::ranges::any_of(kComponents, [address](const RepairComponent& component) {
    return std::ranges::any_of(component.Spans, [address](const RepairSpan& span) { return overlaps(span, address); });
  });
}

Result<ResourceRepairPlan> PlanResourceRepair(const Context& ctx, Radio& radio, std::span<const std::string> ids,
                                              const ProgressCallback& progress) {
  ResourceRepairPlan plan;
  SectorPieces sectors;
  // Walking the table rather than ids puts the labels in table order and takes a repeated id only
  // once.
  for (const RepairComponent& component : kComponents) {
    if (std::ranges::find(ids, component.ID) == ids.end()) continue;
    plan.Labels.emplace_back(component.Label);
    for (const RepairSpan& span : component.Spans) addSpan(sectors, span);
  }
  // Unknown and repeated ids both leave fewer labels than ids: "fonts" given twice yields one
  // label for two ids and is refused.
  if (plan.Labels.empty() || plan.Labels.size() != ids.size()) {
    return fail(errorf("请选择有效且不重复的修复项目"));
  }
  const Result<Bytes>& factory = FactoryResource();
  if (!factory) return fail(factory.error());

  std::size_t checked = 0;
  // The map is ordered by address, so the changes come out ascending, the order a repair backup
  // requires. Components that share a sector are merged into one change.
  for (const auto& [sector, pieces] : sectors) {
    CPS_ASSIGN_OR_RETURN(auto&& before, ReadResourceRepairSector(ctx, radio, sector));
    // Starting from the radio's own bytes keeps everything outside the chosen pieces as it is when
    // the whole sector is written.
    Bytes after = before;
    for (const RepairSpan& piece : pieces) {
      // A piece's address is turned into an offset twice: from the start of the factory copy for
      // reading, and from the start of the sector for writing.
      auto source = factory->begin() + (piece.Address - kFactoryResourceStart);
      std::copy(source, source + piece.Size, after.begin() + (piece.Address - sector));
    }
    if (after != before) plan.Changes.push_back({sector, std::move(before), std::move(after)});
    reportCount(progress, ++checked, sectors.size());
  }
  return plan;
}

Result<Bytes> ReadResourceRepairSector(const Context& ctx, Radio& radio, std::uint32_t address) {
  CPS_TRY(checkSector(address));
  return readBlocks(ctx, radio, address, kRepairSectorBytes,
                    [](std::uint32_t at, const Error& cause) { return errorf("读取资源块 0x%06X：%w", at, cause); });
}

Result<void> WriteResourceRepairSector(const Context& ctx, Radio& radio, std::uint32_t address,
                                       std::span<const std::uint8_t> data) {
  if (auto supported = checkSector(address); !supported) return supported;
  if (data.size() != kRepairSectorBytes) return fail(errorf("无效的资源扇区 0x%06X（%d B）", address, data.size()));
  // Cancelling is honoured only here, before the first block; the loop below does not look at the
  // context, so a cancel cannot stop it between blocks.
  CPS_TRY(ctx.err());
  for (std::uint32_t offset = 0; offset < kRepairSectorBytes; offset += kMaxBlock) {
    if (auto written = radio.WriteBlock(address + offset, data.subspan(offset, kMaxBlock)); !written) {
      return fail(errorf("写入资源块 0x%06X：%w", address + offset, written.error()));
    }
  }
  // The read-back is part of the write: a cancel must not leave it unchecked.
  auto back = ReadResourceRepairSector(Context::background(), radio, address);
  if (!back) return fail(back.error());
  if (!std::ranges::equal(*back, data)) return fail(errorf("资源扇区 0x%06X 写入后回读不一致", address));
  return {};
}

}  // namespace cps
