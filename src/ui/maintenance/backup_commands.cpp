/*
 * Captures a radio's configuration into a backup file and describes it for the page. saveBackup
 * fills in the defaults and calls collectBackup, which chooses the target, reads the radio,
 * validates, encodes, writes and summarises, in that order. An error at one step returns before
 * the next, so nothing is written unless capture and validation succeeded. summarizeBackup needs
 * only a backup in memory, not a radio.
 */
#include <algorithm>
#include <chrono>
#include <ctime>

#include "cps/channels/channel_codec.hpp"
#include "cps/core/digest.hpp"
#include "cps/core/format.hpp"
#include "cps/core/system_words.hpp"
#include "cps/memory/memory_map.hpp"
#include "cps/platform/files.hpp"
#include "ui/core/app.hpp"
#include "ui/core/files.hpp"
#include "ui/maintenance/backups.hpp"

namespace ui {
namespace {

constexpr std::size_t kRestoreConfirmationDigits = 8;

// "talvex-backup-20261230-091502.json" in local time.
std::string defaultBackupName(bool fullWindow) {
  return (fullWindow ? "talvex-full-backup-" : "talvex-backup-") + fileTimeStamp() + ".json";
}

// The attributes may be empty or shorter than the channel count, and `first` must not reach past
// their end. Entries beyond the channel count are not counted.
std::int64_t usedSlotCount(std::span<const std::uint8_t> attributes) {
  auto slots = attributes.first(std::min<std::size_t>(cps::kChannelCount, attributes.size()));
  return std::ranges::count_if(slots, cps::isUsedChannelAttribute);
}

// A full-window capture ignores includeChannels and includeResources, and also passes on the
// current port's path and serial.
cps::Result<cps::Backup> captureBackup(const Operation& op, const cps::Context& ctx, cps::Radio& radio,
                                       bool includeChannels, bool includeResources, bool fullWindow) {
  auto emitProgress = op.progressSink();
  if (!fullWindow) return cps::ReadBackup(ctx, radio, includeChannels, includeResources, emitProgress);
  const cps::SerialPort port = op.app().currentPort();
  return cps::ReadFullBackup(ctx, radio, port.Path, port.Serial, emitProgress);
}

}  // namespace

std::string fileTimeStamp() {
  const std::tm local = cps::localTime(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()));
  // `tm_year` counts from 1900 and `tm_mon` from 0, so 126 and 11 print as 202612. Zero-padded
  // fields make the names sort by time.
  return cps::formatMessage("%04d%02d%02d-%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                            local.tm_hour, local.tm_min, local.tm_sec);
}

BackupSummary summarizeBackup(const cps::Backup& backup, const std::string& path, std::size_t fileBytes) {
  BackupSummary summary;
  summary.format = backup.Format;
  summary.createdAt = backup.CreatedAt;
  summary.version = backup.Version;
  summary.port = backup.Port;
  summary.sha256 = backup.SHA256;
  summary.filePath = path;
  summary.fileBytes = fileBytes;
  for (const cps::BackupRegion& region : backup.Regions) {
    // A region whose ID the catalogue lacks is still listed, with `expert` false.
    const cps::Region* known = cps::LookupRegion(region.ID, cps::RegionScope::Catalogue);
    summary.regions.push_back({region.ID, region.Name, region.Address, region.Size, cps::digestBytes(region.Data),
                               known != nullptr && known->Expert});
  }
  for (const cps::BackupRange& range : backup.Window) {
    summary.windowBytes += range.Data.size();
    summary.windowRanges.push_back({range.Address, static_cast<std::int64_t>(range.Data.size())});
  }
  // Channels need both attributes and records; with attributes alone this is false although
  // validChannels may be above zero.
  summary.hasChannels = !backup.Attributes.empty() && !backup.Records.empty();
  summary.validChannels = usedSlotCount(backup.Attributes);
  summary.hasResources = !backup.Resources.empty();
  summary.resourceBytes = backup.Resources.size();
  // A digest starting 3fa9c41b07 gives "RESTORE 3fa9c41b". Without a digest the phrase stays empty
  // and is left out of the JSON.
  if (!backup.SHA256.empty()) summary.restoreConfirmation = "RESTORE " + backup.SHA256.substr(0, kRestoreConfirmationDigits);
  return summary;
}

cps::Result<BackupSummary> collectBackup(App& app, Operation& op, const cps::Context& ctx, bool includeChannels,
                                         bool includeResources, const std::string& defaultName, bool fullWindow,
                                         bool mandatoryBackup) {
  CPS_ASSIGN_OR_RETURN(auto&& session, op.radio());
  // Checked before the dialog, so no file is asked for that could not be filled.
  if (fullWindow && (session)->offline()) {
    return cps::fail(cps::Error::bridge(cps::ErrorCode::OfflineProject, "请连接电台后再读取整段 CPS 数据"));
  }
  // Asking first means a cancelled dialog ends the command before the radio is read.
  CPS_ASSIGN_OR_RETURN(auto&& target, app.outputFile(ctx, kSaveBackupDialog, defaultName, cps::saveBackupFile, mandatoryBackup));
  CPS_TRY(ctx.err());

  auto backup = captureBackup(op, ctx, *session, includeChannels, includeResources, fullWindow);
  if (!backup) return cps::fail(backup.error());
  // A cancellation noticed here, after the capture, still leaves the target unwritten.
  CPS_TRY(ctx.err());
  CPS_TRY(cps::ValidateBackup(*backup));
  CPS_ASSIGN_OR_RETURN(auto&& text, cps::EncodeBackup(*backup));
  // `bytes` only views `text`, which must stay alive and unchanged until the write returns.
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  CPS_TRY(target.write(bytes));

  BackupSummary summary = summarizeBackup(*backup, target.path, text.size());
  app.logEvent("success", cps::formatMessage("备份已保存：%s（SHA-256 %s）", shownFilePath(target.path), backup->SHA256));
  return summary;
}

cps::Result<Json> saveBackup(Operation& op, const BackupSaveRequest& req) {
  App& app = op.app();
  const cps::Context& ctx = op.context();
  // Absent options count as true, so an empty request saves channels and resources but not the
  // full window.
  auto summary = collectBackup(app, op, ctx, req.includeChannels.value_or(true),
                               req.includeResources.value_or(true), defaultBackupName(req.fullWindow), req.fullWindow,
                               false);
  if (!summary) return cps::fail(summary.error());
  return Json(*summary);
}

}  // namespace ui
