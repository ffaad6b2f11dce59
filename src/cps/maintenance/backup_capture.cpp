/*
 * Reads a radio's memory into a Backup, in one of two ways. ReadBackup reads the catalogue regions
 * and, on request, the channel table and the resource window as separate steps that share one
 * progress counter. ReadFullBackup reads the two raw ranges once and cuts the same parts out of
 * them, so the parts share the ranges' buffers. Both stamp the header first and compute the digest
 * last, when the data it covers is in place. A failed or cancelled read returns an error and no
 * partial backup.
 */
#include <algorithm>
#include <chrono>
#include <ctime>

#include "cps/channels/channel_storage.hpp"
#include "cps/core/format.hpp"
#include "cps/core/system_words.hpp"
#include "cps/maintenance/backup.hpp"
#include "cps/maintenance/resource_window.hpp"
#include "cps/maintenance/step_progress.hpp"
#include "cps/memory/memory_map.hpp"
#include "cps/session/block_reader.hpp"

namespace cps {
namespace {

constexpr std::size_t kCaptureSlotReportEvery = 16;
constexpr std::int64_t kCaptureBlockReportEvery = 32;
constexpr std::int64_t kResourceBlocks = kResourceWindowBytes / kMaxBlock;

// Rounds up, so a partly filled last block counts: with 128-byte blocks, 129 bytes take 2.
std::int64_t blocksOf(std::size_t bytes) { return static_cast<std::int64_t>((bytes + kMaxBlock - 1) / kMaxBlock); }

// Must add up to what the capture steps advance by, or progress would not end at its total. Each
// channel record counts as one block.
std::int64_t partitionedTotal(bool includeChannels, bool includeResources) {
  std::int64_t total = 0;
  for (const Region& region : RegionCatalog()) total += static_cast<std::int64_t>(region.blocks());
  if (includeChannels) total += kAttributeBlocks + kChannelCount;
  if (includeResources) total += kResourceBlocks;
  return total;
}

Backup newBackup(std::string_view format, const Radio& radio) {
  Backup backup;
  backup.Format = std::string(format);
  backup.CreatedAt = localTimestamp();
  backup.Version = radio.version();
  return backup;
}

Result<void> captureRegions(const Context& ctx, Radio& radio, Backup& backup, StepProgress& progress) {
  for (const Region& region : RegionCatalog()) {
    // Reported before the read, so the message names the region being read at that moment.
    progress.report("regions", "读取" + region.Name);
    CPS_ASSIGN_OR_RETURN(auto&& data, ReadRegion(ctx, radio, region));
    backup.Regions.push_back({region.ID, region.Name, region.Address, region.Size, BackupBytes(std::move(data))});
    progress.advance(static_cast<std::int64_t>(region.blocks()), region.Size);
  }
  return {};
}

Result<void> captureChannels(const Context& ctx, Radio& radio, Backup& backup, StepProgress& progress) {
  progress.report("channels", "读取信道属性");
  CPS_ASSIGN_OR_RETURN(auto&& attributes, ReadAttributes(ctx, radio));
  backup.Attributes = BackupBytes(std::move(attributes));
  // 1006 bytes take 8 blocks of 128: seven full ones and 110 bytes.
  progress.advance(kAttributeBlocks, kBackupAttributeBytes);

  Bytes records;
  records.reserve(kChannelAreaBytes);
  for (int index = 0; index < kChannelCount; ++index) {
    // Checked before each slot, so a cancellation takes effect between two records.
    CPS_TRY(ctx.err());
    auto record = ReadChannelRecord(radio, index);
    // Slots count from zero and channel names from one: index 0 is reported as CH001.
    if (!record) return fail(errorf("备份 CH%03d：%w", index + 1, record.error()));
    records.insert(records.end(), record->begin(), record->end());
    progress.advance(1, kChannelRecordBytes);
    // Progress advances with each record, but the message changes at indices 0, 16, 32 and so on,
    // which show as channels 1, 17 and 33.
    if (index % kCaptureSlotReportEvery == 0) {
      progress.report("channels", formatMessage("读取信道 %d/%d", index + 1, kChannelCount));
    }
  }
  backup.Records = BackupBytes(std::move(records));
  return {};
}

Result<void> captureResources(const Context& ctx, Radio& radio, Backup& backup, StepProgress& progress) {
  progress.report("resources", "读取资源窗口 0x50000–0xAFFFF");
  auto resources = ReadResourceWindow(ctx, radio, kResourceWindowBytes, [&](const Progress& blocks) {
    progress.advance(1, kMaxBlock);
    // The second condition reports the last block even when the total is no multiple of 32.
    if (blocks.Done % kCaptureBlockReportEvery == 0 || blocks.Done == blocks.Total) {
      progress.report("resources", formatMessage("读取资源 %d/%d 块", blocks.Done, blocks.Total));
    }
  });
  if (!resources) return fail(resources.error());
  backup.Resources = BackupBytes(std::move(*resources));
  return {};
}

Result<std::vector<BackupRange>> captureWindow(const Context& ctx, Radio& radio, const ProgressCallback& callback) {
  // The ranges hold 0x17000 and 0x1E6000 bytes, which makes 736 + 15552 = 16288 blocks.
  std::int64_t total = 0;
  for (const FullWindowRange& range : kFullWindowRanges) total += blocksOf(range.size());
  std::int64_t read = 0;
  std::vector<BackupRange> window;
  for (const FullWindowRange& range : kFullWindowRanges) {
    auto bytes = readBlocks(
        ctx, radio, range.Start, range.size(),
        [](std::uint32_t at, const Error& cause) { return errorf("备份 0x%06X：%w", at, cause); },
        [&](std::size_t inRange) {
          // `read` runs on across both ranges for the overall progress, while `inRange` counts the
          // blocks of the current range and gives the address.
          ++read;
          // Reports the first block, then every 32nd, and the last.
          if (!callback || (read != 1 && read % kCaptureBlockReportEvery != 0 && read != total)) return;
          // The start of the block just read: the third block of the second range gives 0x019000 +
          // 2 * 128 = 0x019100.
          const auto address = static_cast<std::uint32_t>(range.Start + (inRange - 1) * kMaxBlock);
          callback(Progress{.Stage = "full-backup",
                            .Done = read,
                            .Total = total,
                            .Bytes = read * static_cast<std::int64_t>(kMaxBlock),
                            .TotalBytes = total * static_cast<std::int64_t>(kMaxBlock),
                            .Message = formatMessage("读取外置 NOR 0x%06X", address)});
        });
    if (!bytes) return fail(bytes.error());
    window.push_back({range.Start, BackupBytes(std::move(*bytes))});
  }
  return window;
}

// True for an empty window as well, since there is no byte to contradict it.
bool allZero(const std::vector<BackupRange>& window) {
  return std::ranges::all_of(window, [](const BackupRange& range) {
    return std::ranges::all_of(range.Data.span(), [](std::uint8_t b) { return b == 0; });
  });
}

// The part [address, address + size) of the range that wholly holds it, sharing its bytes.
BackupBytes cut(const std::vector<BackupRange>& window, std::uint32_t address, std::size_t size) {
  for (const BackupRange& range : window) {
    const auto start = static_cast<std::uint32_t>(range.Address);
    // Both ends must lie in the same range. A part that reaches into the gap between the ranges
    // matches neither and comes back empty.
    if (address >= start && address + size <= start + range.Data.size()) return range.Data.slice(address - start, size);
  }
  return {};
}

// Needs backup.Window to be filled already. The parts are slices of its buffers, so they take no
// copy and equal the raw bytes by construction.
void cutDerivedParts(Backup& backup) {
  for (const Region& region : RegionCatalog()) {
    backup.Regions.push_back(
        {region.ID, region.Name, region.Address, region.Size, cut(backup.Window, region.Address, region.Size)});
  }
  // The channel records start at address 0, the beginning of the first range.
  backup.Records = cut(backup.Window, 0, kChannelAreaBytes);
  backup.Attributes = cut(backup.Window, kAttributesAddress, kBackupAttributeBytes);
  backup.Resources = cut(backup.Window, kResourceStart, kResourceWindowBytes);
}

// The local wall clock read as if it were UTC, less the moment it shows.
long secondsEastOfUTC(const std::tm& local, std::time_t moment) {
  using namespace std::chrono;
  // tm counts years from 1900 and months from 0, hence the two corrections.
  const sys_days day = year{local.tm_year + 1900} / (local.tm_mon + 1) / local.tm_mday;
  const sys_seconds wall = day + hours{local.tm_hour} + minutes{local.tm_min} + seconds{local.tm_sec};
  // A wall clock of 08:00 at a moment that is 00:00 UTC gives 28800 seconds, eight hours east.
  return static_cast<long>(wall.time_since_epoch().count() - moment);
}

}  // namespace

std::string localTimestamp() {
  // One reading of the clock serves both the wall time and the offset; two readings could differ
  // by a second and distort the offset.
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  return rfc3339Timestamp(localTime(now), now);
}

std::string rfc3339Timestamp(const std::tm& local, std::time_t moment) {
  std::string text = formatMessage("%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                                   local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  const long offset = secondsEastOfUTC(local, moment);
  if (offset == 0) return text + "Z";
  // The sign is taken off first, so that division and remainder work on a positive number. An
  // offset of -12600 seconds gives 210 minutes and prints as -03:30.
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  return text + formatMessage("%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

Result<Backup> ReadBackup(const Context& ctx, Radio& radio, bool includeChannels, bool includeResources,
                          const ProgressCallback& progress) {
  Backup backup = newBackup(kBackupFormat, radio);
  const std::int64_t total = partitionedTotal(includeChannels, includeResources);
  StepProgress counters(progress, total, total * static_cast<std::int64_t>(kMaxBlock));
  // The counters are passed by reference through the three steps, so each one continues where the
  // last stopped.
  CPS_TRY(captureRegions(ctx, radio, backup, counters));
  if (includeChannels) {
    CPS_TRY(captureChannels(ctx, radio, backup, counters));
  }
  if (includeResources) {
    CPS_TRY(captureResources(ctx, radio, backup, counters));
  }
  // Computed after the optional parts, because the digest covers the data the backup holds at this
  // point.
  backup.SHA256 = backupDigest(backup);
  counters.report("done", "备份读取完成");
  return backup;
}

Result<Backup> ReadFullBackup(const Context& ctx, Radio& radio, std::string port, std::string identity,
                              const ProgressCallback& progress) {
  // Refused before anything is read, since a full capture needs a connected radio.
  if (radio.offline()) return fail(Error::coded(ErrorCode::OfflineProject, "请连接电台后再读取整段 CPS 数据"));
  CPS_TRY(radio.ensureReadAccess());
  Backup backup = newBackup(kFullBackupFormat, radio);
  backup.Port = std::move(port);
  backup.Identity = std::move(identity);
  CPS_ASSIGN_OR_RETURN(auto&& window, captureWindow(ctx, radio, progress));
  // A cancellation that arrives during the last block is still honoured here, before the content
  // is judged.
  CPS_TRY(ctx.err());
  // Nothing but zeros may mean that the radio withheld its memory rather than that it is blank, so
  // the capture is refused instead of being kept as a backup.
  if (allZero(window)) {
    return fail(Error::coded(ErrorCode::AmbiguousReadAccess, "整窗读回均为 00，无法确认电台是否开放读取。请核对设备状态后重试"));
  }
  backup.Window = std::move(window);
  // Comes after the window has been moved in, which it cuts from, and before the digest, which
  // covers the backup as it stands.
  cutDerivedParts(backup);
  backup.SHA256 = backupDigest(backup);
  return backup;
}

}  // namespace cps
