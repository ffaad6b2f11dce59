/*
 * Puts a backup back on the radio in three stages: memory regions, then channels, then the
 * resource window. RestoreBackup validates everything it can before the first write, and the
 * stages then share one StepProgress and one RestoreResult. In the channel stage, slots used in
 * the backup are restored first and the surplus ones on the radio deleted afterwards. The stages
 * run with the background context, so a restore that has begun is not cancelled from outside; the
 * first error ends it, and what was written before stays.
 */
#include "cps/maintenance/restore_backup.hpp"

#include <algorithm>

#include "cps/channels/channel_storage.hpp"
#include "cps/core/format.hpp"
#include "cps/maintenance/resource_window.hpp"
#include "cps/maintenance/step_progress.hpp"
#include "cps/memory/memory_map.hpp"
#include "cps/memory/region_write.hpp"

namespace cps {
namespace {

constexpr int kRestoreSlotReportEvery = 8;
constexpr std::int64_t kResourceReportEvery = 32;

// Without firmware support for the APRS targets A and B, no record that the restore
// would write may use them.
Result<void> checkAprsTargets(const Radio& radio, const Backup& backup) {
  // A radio that supports the targets can take any record, so nothing needs checking.
  if (radio.AprsTxChannelABSupported()) return {};
  for (const BackupRegion& region : backup.Regions) {
    if (region.ID != "vfo") continue;
    if (auto r = ValidateAprsTxChannelRecords(radio, {}, region.Data); !r) {
      return fail(errorf("备份的 VFO 配置：%w", r.error()));
    }
  }
  if (!restoresChannels(backup)) return {};
  for (int index = 0; index < kChannelCount; ++index) {
    // Records of slots unused in the backup are never written, so what they contain does not
    // matter.
    if (!isUsedChannelAttribute(backup.Attributes.span()[index])) continue;
    if (auto r = ValidateAprsTxChannelRecords(radio, {}, channelRecordOf(backup, index)); !r) {
      return fail(errorf("备份的 CH%03d：%w", index + 1, r.error()));
    }
  }
  return {};
}

// The total has to count what the stages count: the region blocks, one for every channel slot
// whether used or not, and one for each 128-byte resource block.
std::int64_t progressTotal(const Backup& backup) {
  std::int64_t total = regionBlocks(backup);
  if (restoresChannels(backup)) total += kChannelCount;
  return total + static_cast<std::int64_t>(backup.Resources.size() / kMaxBlock);
}

Result<void> restoreRegions(Radio& radio, const Backup& backup, StepProgress& progress, RestoreResult& result) {
  for (const BackupRegion& entry : backup.Regions) {
    progress.report("regions", "恢复" + entry.Name);
    Region region;
    region.ID = entry.ID;
    region.Name = entry.Name;
    region.Address = static_cast<std::uint32_t>(entry.Address);
    region.Size = static_cast<std::uint32_t>(entry.Size);
    auto written = WriteRegionDiff(Context::background(), radio, region, entry.Data,
                                   [&](const Progress&) { progress.advance(); });
    if (!written) return written;
    result.RegionsWritten += 1;
    // Adds the region's whole block count, without asking how many blocks had to change.
    result.RegionBlocks += static_cast<std::int64_t>(region.blocks());
  }
  return {};
}

// Success means the record was read back and matched, not just that the write was accepted.
Result<void> restoreRecord(Radio& radio, int index, std::span<const std::uint8_t> record) {
  const int number = index + 1;
  if (auto r = WriteChannelRecord(radio, index, record); !r) return fail(errorf("恢复 CH%03d：%w", number, r.error()));
  auto readBack = ReadChannelRecord(radio, index);
  if (!readBack) return fail(errorf("读回 CH%03d：%w", number, readBack.error()));
  if (!std::ranges::equal(*readBack, record)) return fail(errorf("CH%03d 恢复后读回不一致", number));
  return {};
}

// Publishes the backup's attribute, which makes the slot's band (and its being used)
// the backup's again.
Result<void> restoreAttribute(Radio& radio, int index, std::uint8_t attribute) {
  const int number = index + 1;
  // The attribute calls take the one-based channel number, whereas the record calls take the
  // zero-based index; mixing them up would touch the neighbouring slot.
  if (auto r = writeChannelAttribute(radio, number, attribute); !r) {
    return fail(errorf("恢复 CH%03d 属性：%w", number, r.error()));
  }
  auto readBack = ReadChannelAttribute(radio, number);
  if (!readBack) return fail(errorf("读回 CH%03d 属性：%w", number, readBack.error()));
  if (*readBack != attribute) return fail(errorf("CH%03d 属性恢复后读回不一致", number));
  return {};
}

// A slot used in the backup: its record where it differs, then its attribute where
// the band differs (an empty slot on the radio comes back as a channel). Whether
// anything was written.
Result<bool> restoreUsedSlot(Radio& radio, const Backup& backup, int index, std::uint8_t onRadio) {
  const std::span<const std::uint8_t> record = channelRecordOf(backup, index);
  const std::uint8_t attribute = backup.Attributes.span()[index];
  auto current = ReadChannelRecord(radio, index);
  if (!current) return fail(errorf("读取 CH%03d：%w", index + 1, current.error()));
  const bool recordDiffers = !std::ranges::equal(*current, record);
  // Only the bands are compared, so attributes that differ in other bits alone cause no write.
  // When the bands do differ, the whole attribute byte from the backup is written.
  const bool bandDiffers = attributeBand(onRadio) != attributeBand(attribute);
  // The record goes first: a slot that is empty on the radio becomes a channel only after its
  // record has been written and verified.
  if (recordDiffers) {
    CPS_TRY(restoreRecord(radio, index, record));
  }
  if (bandDiffers) {
    CPS_TRY(restoreAttribute(radio, index, attribute));
  }
  return recordDiffers || bandDiffers;
}

// Deletes channels that the radio has and the backup lacks. onRadio was read before the used slots
// were restored, which does no harm here because those slots are skipped.
Result<void> emptySlots(Radio& radio, const Backup& backup, std::span<const std::uint8_t> onRadio, RestoreResult& result) {
  for (int index = 0; index < kChannelCount; ++index) {
    if (isUsedChannelAttribute(backup.Attributes.span()[index]) || onRadio[index] == kEmptyChannelAttribute) continue;
    // Slots from this index up are never deleted, only counted, so the result can tell that they
    // were left as they were.
    if (index >= kFirstKeptSlotIndex) {
      result.HighSlotsSkipped += 1;
      continue;
    }
    if (auto r = DeleteChannel(radio, index + 1); !r) {
      return fail(errorf("删除备份中为空的 CH%03d：%w", index + 1, r.error()));
    }
    result.ChannelsDeleted += 1;
  }
  return {};
}

Result<void> restoreChannels(Radio& radio, const Backup& backup, StepProgress& progress, RestoreResult& result) {
  // One read of all attributes serves both the used slots below and the deletions at the end.
  CPS_ASSIGN_OR_RETURN(auto&& onRadio, ReadAttributes(Context::background(), radio));
  for (int index = 0; index < kChannelCount; ++index) {
    // Advances before the unused slots are skipped, so that each slot counts once, as
    // progressTotal assumes.
    progress.advance();
    if (!isUsedChannelAttribute(backup.Attributes.span()[index])) continue;
    CPS_ASSIGN_OR_RETURN(auto&& written, restoreUsedSlot(radio, backup, index, (onRadio)[index]));
    if (written) result.ChannelsWritten += 1;
    // Reached only for used slots: index 8 reports channel 9, but if that slot is unused in the
    // backup, no message appears until a later multiple of 8 that is used.
    if (index % kRestoreSlotReportEvery == 0) {
      progress.report("channels", formatMessage("恢复信道 %d/%d", index + 1, kChannelCount));
    }
  }
  // Deleting comes last, so an error while restoring the used slots returns before any channel is
  // removed.
  return emptySlots(radio, backup, onRadio, result);
}

Result<void> restoreResources(Radio& radio, const Backup& backup, StepProgress& progress, RestoreResult& result) {
  progress.report("resources", "恢复资源窗口");
  // The window write counts its blocks from the start of the image, so its count is added to the
  // steps already done: with 1000 done before, block 32 sets 1032.
  const std::int64_t before = progress.done();
  auto written = WriteResourceWindow(Context::background(), radio, backup.Resources, [&](const Progress& blocks) {
    progress.setDone(before + blocks.Done);
    // The second condition makes sure the final count is shown even when it is not a multiple of
    // 32.
    if (blocks.Done % kResourceReportEvery == 0 || blocks.Done == blocks.Total) {
      progress.report("resources", formatMessage("恢复资源 %d/%d 块", blocks.Done, blocks.Total));
    }
  });
  if (!written) return written;
  result.ResourceBytes = static_cast<std::int64_t>(backup.Resources.size());
  result.ResourceBlocks = result.ResourceBytes / static_cast<std::int64_t>(kMaxBlock);
  return {};
}

}  // namespace

Result<RestoreResult> RestoreBackup(Radio& radio, const Backup& backup, const ProgressCallback& progress) {
  // Both checks come before the first write, so a backup refused here leaves the radio unchanged.
  CPS_TRY(ValidateBackup(backup));
  CPS_TRY(checkAprsTargets(radio, backup));

  RestoreResult result;
  StepProgress counters(progress, progressTotal(backup));
  CPS_TRY(restoreRegions(radio, backup, counters, result));
  // A backup may lack channels or resources; a stage without data is left out, and its counts in
  // the result stay at their initial values.
  if (restoresChannels(backup)) {
    CPS_TRY(restoreChannels(radio, backup, counters, result));
  }
  if (!backup.Resources.empty()) {
    CPS_TRY(restoreResources(radio, backup, counters, result));
  }
  counters.report("done", "备份恢复完成");
  return result;
}

}  // namespace cps
