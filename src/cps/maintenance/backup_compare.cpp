/*
 * Works out what restoring a backup would change, by comparing it with another backup or with the
 * radio's own contents. readRestoreBaseline reads from the radio what the target covers and
 * returns it as a Backup that compareBackups can take as its current side. The target decides what
 * is looked at: its regions, its channel table and its resource length. Regions and resources are
 * counted by byte and block, while channels are judged slot by slot and listed with their kind of
 * change.
 */
#include "cps/maintenance/backup_compare.hpp"

#include <algorithm>

#include "cps/channels/channel_codec.hpp"
#include "cps/channels/channel_storage.hpp"
#include "cps/core/format.hpp"
#include "cps/maintenance/resource_window.hpp"
#include "cps/maintenance/restore_backup.hpp"
#include "cps/maintenance/step_progress.hpp"
#include "cps/memory/memory_map.hpp"

namespace cps {
namespace {

constexpr std::string_view kBaselineStage = "compare";
// Thins out the reports only; the progress count still advances for every slot.
constexpr int kBaselineSlotReportEvery = 16;
constexpr std::int64_t kBaselineBlockReportEvery = 32;

struct ByteDifferences {
  std::size_t bytes = 0;
  std::size_t blocks = 0;
};

// Differing bytes and 128-byte chunks of `after` against `before` (missing bytes differ).
ByteDifferences countDifferences(std::span<const std::uint8_t> before, std::span<const std::uint8_t> after) {
  ByteDifferences counted;
  // The loop runs over `after`, so extra bytes at the end of `before` are ignored. With 100 bytes
  // before, 200 after and the first 100 equal, 100 bytes differ and both chunks count: 28 bytes in
  // the first, 72 in the second.
  for (std::size_t start = 0; start < after.size(); start += kMaxBlock) {
    std::size_t inChunk = 0;
    for (std::size_t i = start; i < std::min(after.size(), start + kMaxBlock); ++i) {
      if (i >= before.size() || before[i] != after[i]) ++inChunk;
    }
    counted.bytes += inChunk;
    if (inChunk != 0) ++counted.blocks;
  }
  return counted;
}

// Matches by catalogue row rather than by text, so a region stored under an older name is still
// found. An id the catalogue does not know matches nothing, not even the same unknown id.
const BackupRegion* findRegion(const Backup& backup, std::string_view id) {
  const Region* wanted = LookupRegion(id, RegionScope::Catalogue);
  for (const BackupRegion& region : backup.Regions) {
    const Region* known = LookupRegion(region.ID, RegionScope::Catalogue);
    if (wanted != nullptr && known == wanted) return &region;
  }
  return nullptr;
}

// Only the low four bits of Direction choose the shift. With 145000000 Hz and an offset of 600000
// Hz, 1 gives 145600000 and 2 gives 144400000; an offset above the frequency gives 0 instead of
// going below zero.
std::uint64_t transmitHz(const Channel& channel) {
  switch (channel.Direction & 0x0F) {
    case 1:
      return channel.FrequencyHz + channel.OffsetHz;
    case 2:
      return channel.OffsetHz > channel.FrequencyHz ? 0 : channel.FrequencyHz - channel.OffsetHz;
    default:
      return channel.FrequencyHz;
  }
}

ChannelGlance glance(const Backup& backup, int index) {
  auto channel = DecodeChannel(index + 1, channelRecordOf(backup, index), backup.Attributes.span()[index]);
  // A record that does not decode still yields a glance, with Decoded false, so its slot stays in
  // the list.
  if (!channel) return {};
  return {true, channel->Name, channel->Frequency, FormatFrequency(transmitHz(*channel))};
}

// `index` counts from 0. Both backups must satisfy restoresChannels, since the attributes and
// records are indexed here without a check.
std::optional<ChannelDifference> slotDifference(const Backup& current, const Backup& target, int index) {
  const std::uint8_t wanted = target.Attributes.span()[index];
  const std::uint8_t present = current.Attributes.span()[index];
  ChannelDifference difference;
  difference.Number = index + 1;
  difference.Change = "changed";
  if (isUsedChannelAttribute(present)) difference.Before = glance(current, index);
  if (isUsedChannelAttribute(wanted)) {
    difference.After = glance(target, index);
    if (!isUsedChannelAttribute(present)) {
      difference.Change = "added";
    } else if (std::ranges::equal(channelRecordOf(current, index), channelRecordOf(target, index)) &&
               attributeBand(present) == attributeBand(wanted)) {
      // Of the attribute only the band is compared; a difference in its other bits alone does not
      // list the slot.
      return std::nullopt;
    }
    return difference;
  }
  if (present == kEmptyChannelAttribute) return std::nullopt;
  // Index 895 (CH896) is deleted, while index 896 (CH897) is the first one kept.
  difference.Change = index < kFirstKeptSlotIndex ? "deleted" : "kept";
  return difference;
}

// Adds the slot to the list and to the count of its kind of change.
void addSlot(ChannelComparison& channels, ChannelDifference difference) {
  std::size_t& count = difference.Change == "added"     ? channels.Added
                       : difference.Change == "deleted" ? channels.Deleted
                       : difference.Change == "kept"    ? channels.Kept
                                                        : channels.Changed;
  ++count;
  channels.Slots.push_back(std::move(difference));
}

// Must add up to the same steps that the reads below advance by: region blocks, attribute blocks,
// one per channel slot whether read or skipped, and resource blocks.
std::int64_t baselineTotal(const Backup& target) {
  std::int64_t total = regionBlocks(target);
  if (restoresChannels(target)) total += kAttributeBlocks + kChannelCount;
  return total + static_cast<std::int64_t>(target.Resources.size() / kMaxBlock);
}

Result<void> readBaselineChannels(const Context& ctx, Radio& radio, const Backup& target, Backup& baseline,
                                  StepProgress& progress) {
  CPS_ASSIGN_OR_RETURN(auto&& attributes, ReadAttributes(ctx, radio));
  progress.advance(kAttributeBlocks);
  progress.report(kBaselineStage, "读取电台信道属性");
  // Slots that are not read stay 0xFF, which keeps the area at full length so that
  // restoresChannels accepts the baseline.
  Bytes records(kChannelAreaBytes, 0xFF);
  for (int index = 0; index < kChannelCount; ++index) {
    if (isUsedChannelAttribute(target.Attributes.span()[index]) || (attributes)[index] != kEmptyChannelAttribute) {
      // ReadChannelRecord takes no context, so cancellation has to be noticed here, before each
      // record.
      CPS_TRY(ctx.err());
      auto record = ReadChannelRecord(radio, index);
      if (!record) return fail(errorf("读取 CH%03d：%w", index + 1, record.error()));
      std::ranges::copy(*record, records.begin() + static_cast<std::ptrdiff_t>(index * kChannelRecordBytes));
    }
    progress.advance();
    if (index % kBaselineSlotReportEvery == 0) {
      progress.report(kBaselineStage, formatMessage("读取电台信道 %d/%d", index + 1, kChannelCount));
    }
  }
  baseline.Attributes = BackupBytes(std::move(attributes));
  baseline.Records = BackupBytes(std::move(records));
  return {};
}

}  // namespace

BackupComparison compareBackups(const Backup& current, const Backup& target) {
  BackupComparison comparison;
  for (const BackupRegion& region : target.Regions) {
    const BackupRegion* present = findRegion(current, region.ID);
    // A region `current` lacks is compared with an empty span, so all its bytes count as changed.
    ByteDifferences counted = countDifferences(present ? present->Data.span() : std::span<const std::uint8_t>{}, region.Data);
    comparison.Regions.push_back({region.ID, region.Name, region.Address, region.Size, counted.bytes, counted.blocks});
    if (counted.bytes != 0) ++comparison.ChangedRegions;
    comparison.ChangedBytes += counted.bytes;
    comparison.ChangedBlocks += counted.blocks;
  }
  comparison.Channels.Compared = restoresChannels(target) && restoresChannels(current);
  if (comparison.Channels.Compared) {
    for (int index = 0; index < kChannelCount; ++index) {
      if (auto difference = slotDifference(current, target, index)) addSlot(comparison.Channels, std::move(*difference));
    }
  }
  // `current` may hold more resource bytes than the target; the surplus is not compared.
  comparison.Resources.Compared = !target.Resources.empty() && current.Resources.size() >= target.Resources.size();
  if (comparison.Resources.Compared) {
    ByteDifferences counted = countDifferences(current.Resources, target.Resources);
    comparison.Resources.ChangedBytes = counted.bytes;
    comparison.Resources.ChangedBlocks = counted.blocks;
  }
  return comparison;
}

Result<Backup> readRestoreBaseline(const Context& ctx, Radio& radio, const Backup& target,
                                   const ProgressCallback& progress) {
  Backup baseline;
  baseline.Format = std::string(kBackupFormat);
  baseline.Version = radio.version();
  StepProgress counters(progress, baselineTotal(target));
  for (const BackupRegion& entry : target.Regions) {
    // The address and size to read come from the catalogue row, not from the values the backup
    // declares.
    const Region* region = LookupRegion(entry.ID, RegionScope::Catalogue);
    if (region == nullptr) return fail(errorf("备份包含未知或重复区域 %q", entry.ID));
    CPS_ASSIGN_OR_RETURN(auto&& data, ReadRegion(ctx, radio, *region));
    baseline.Regions.push_back({region->ID, region->Name, region->Address, region->Size, BackupBytes(std::move(data))});
    counters.advance(static_cast<std::int64_t>(region->blocks()));
    counters.report(kBaselineStage, "读取电台" + region->Name);
  }
  if (restoresChannels(target)) {
    CPS_TRY(readBaselineChannels(ctx, radio, target, baseline, counters));
  }
  if (!target.Resources.empty()) {
    auto resources = ReadResourceWindow(ctx, radio, target.Resources.size(), [&](const Progress& blocks) {
      counters.advance();
      if (blocks.Done % kBaselineBlockReportEvery == 0 || blocks.Done == blocks.Total) {
        counters.report(kBaselineStage, formatMessage("读取电台资源 %d/%d 块", blocks.Done, blocks.Total));
      }
    });
    if (!resources) return fail(resources.error());
    baseline.Resources = BackupBytes(std::move(*resources));
  }
  return baseline;
}

}  // namespace cps
