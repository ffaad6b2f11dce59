/*
 * Plans the copying of selected channels to a run of consecutive slots and previews the outcome as
 * a transaction. The request is checked before the regions are read, so a bad selection costs no
 * read. The plan then edits full copies of the record area and the attribute table, and the
 * preview receives them beside the regions as read. Slots count from 1, the byte areas from 0.
 */
#include <algorithm>
#include <array>

#include "cps/core/format.hpp"
#include "ui/channels/channel_grid.hpp"
#include "ui/core/app.hpp"
#include "ui/regions/region_steps.hpp"
#include "ui/regions/region_transaction.hpp"

namespace ui {
namespace {

cps::Error invalidCopySource(std::string message) {
  return cps::Error::bridge(cps::ErrorCode::InvalidCopySource, std::move(message));
}

bool isSlot(std::int64_t number) { return number >= 1 && number <= cps::kChannelCount; }

// A view into `records`, not a copy, so writing through it changes the buffer behind it. `slot`
// must already be in range: slot 1 starts at offset 0, slot 3 at two record lengths.
template <class Byte>
std::span<Byte> recordOf(std::span<Byte> records, std::int64_t slot) {
  return records.subspan(static_cast<std::size_t>(slot - 1) * cps::kChannelRecordBytes, cps::kChannelRecordBytes);
}

std::size_t attributeIndex(std::int64_t slot) { return static_cast<std::size_t>(slot - 1); }

}  // namespace

cps::Result<std::vector<std::int64_t>> sortedCopySources(const ChannelCopyRequest& req) {
  const auto count = static_cast<std::int64_t>(req.sources.size());
  // `first` is range-checked before it enters the sum. With 999 slots, two sources from 998 end at
  // 998 + 2 - 1 = 999 and pass; three would end at 1000 and are refused.
  if (count == 0 || !isSlot(req.first) || req.first + count - 1 > cps::kChannelCount) {
    return cps::fail(cps::Error::bridge(cps::ErrorCode::InvalidCopyRange, "请选中信道，目标连续槽位须在 CH001–CH999 内"));
  }
  std::vector<std::int64_t> sorted = req.sources;
  std::ranges::sort(sorted);
  // Once sorted, the two ends bound every number and duplicates are neighbours. Sorting also sets
  // the order of the targets: sources 9 and 4 copied to 20 put 4 in slot 20 and 9 in slot 21.
  if (!isSlot(sorted.front()) || !isSlot(sorted.back()) || std::ranges::adjacent_find(sorted) != sorted.end()) {
    return cps::fail(invalidCopySource("源信道编号无效或重复"));
  }
  return sorted;
}

// Expects sources and target range that sortedCopySources has accepted, as it does not check them
// again. One bad source abandons the whole plan.
cps::Result<ChannelCopyPlan> planChannelCopy(std::span<const std::uint8_t> records,
                                             std::span<const std::uint8_t> attributes,
                                             std::span<const std::int64_t> sortedSources, std::int64_t first) {
  const auto count = static_cast<std::int64_t>(sortedSources.size());
  ChannelCopyPlan plan{.records = cps::Bytes(records.begin(), records.end()),
                       .attributes = cps::Bytes(attributes.begin(), attributes.end()),
                       .summary = {.count = count, .first = first, .last = first + count - 1, .overwrite = 0}};
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t source = sortedSources[static_cast<std::size_t>(i)];
    const std::int64_t target = first + i;
    // Sources come from the bytes as read, so overlapping runs copy the old contents.
    const std::uint8_t attribute = attributes[attributeIndex(source)];
    if (!cps::isUsedChannelAttribute(attribute)) {
      return cps::fail(invalidCopySource(cps::formatMessage("CH%03d 已不是有效信道，请刷新列表", source)));
    }
    const auto sourceRecord = recordOf(records, source);
    // Decoding serves only as a check; the record is copied as raw bytes, not encoded again.
    if (auto decoded = cps::DecodeChannel(source, sourceRecord, attribute); !decoded) {
      return cps::fail(invalidCopySource(cps::formatMessage("CH%03d 无法复制：%v", source, decoded.error())));
    }

    const auto targetRecord = recordOf(std::span<std::uint8_t>(plan.records), target);
    const std::uint8_t targetAttribute = attributes[attributeIndex(target)];
    // An empty attribute alone does not make a slot free: one record byte other than 0xFF also
    // counts as occupied. Each target is visited once, so its record in the plan still holds the
    // bytes as read.
    const bool occupied = targetAttribute != cps::kEmptyChannelAttribute ||
                          !std::ranges::all_of(targetRecord, [](std::uint8_t b) { return b == 0xFF; });
    const bool changes = targetAttribute != attribute || !std::ranges::equal(targetRecord, sourceRecord);
    // Counts only occupied targets that would really change, so copying a channel onto itself adds
    // nothing.
    if (occupied && changes) ++plan.summary.overwrite;
    std::ranges::copy(sourceRecord, targetRecord.begin());
    plan.attributes[attributeIndex(target)] = attribute;
  }
  return plan;
}

cps::Result<Json> previewChannelCopy(Operation& op, const ChannelCopyRequest& req) {
  const cps::Context& ctx = op.context();
  CPS_ASSIGN_OR_RETURN(auto&& sources, sortedCopySources(req));
  static const std::array<std::string, 2> kRegions{"channels", "attributes"};
  CPS_ASSIGN_OR_RETURN(auto&& read, readCommandRegions(op, RegionAccess::Write, kRegions, "channel-copy-read"));
  CPS_TRY(ctx.err());

  CPS_ASSIGN_OR_RETURN(auto&& plan, planChannelCopy(read.regions.at(kRegions[0]), read.regions.at(kRegions[1]), sources, req.first));
  const cps::RegionData targets{{kRegions[0], std::move(plan.records)}, {kRegions[1], std::move(plan.attributes)}};
  CPS_ASSIGN_OR_RETURN(auto&& preview, previewRegionDataWithChannels(op, read.session, targets, read.regions, {}));
  return Json{{"copy", plan.summary}, {"transaction", preview}};
}

}  // namespace ui
