/*
 * Compares the staged restore backup with a baseline, which is either read from the connected
 * radio or parsed from a second file the user picks. compareBackup validates the request, fetches
 * the staged record, gets the baseline from one of two helpers and merges both origins with the
 * comparison into one JSON reply. It does not change what is staged.
 */
#include "cps/core/format.hpp"
#include "cps/maintenance/backup_compare.hpp"
#include "ui/core/app.hpp"
#include "ui/maintenance/backups.hpp"

namespace ui {
namespace {

Json backupFileSide(const cps::Backup& backup, const std::string& path) {
  return {{"kind", "file"}, {"filePath", path}, {"sha256", backup.SHA256}, {"createdAt", backup.CreatedAt},
          {"version", backup.Version}};
}

struct ComparisonBaseline {
  cps::Backup backup;
  Json source;
};

cps::Result<ComparisonBaseline> radioBaseline(App& app, Operation& op, const cps::Context& ctx,
                                               const cps::Backup& target) {
  CPS_ASSIGN_OR_RETURN(auto&& session, op.radio());
  CPS_ASSIGN_OR_RETURN(auto&& read, cps::readRestoreBaseline(ctx, *session, target, op.progressSink()));
  Json source = {{"kind", "radio"}, {"port", app.currentPort().Path}, {"version", session->version()}};
  return ComparisonBaseline{std::move(read), std::move(source)};
}

cps::Result<ComparisonBaseline> fileBaseline(App& app, const cps::Context& ctx) {
  CPS_ASSIGN_OR_RETURN(auto&& file, app.inputFile(ctx, kChooseBackupDialog));
  auto other = cps::ParseBackup(file.bytes);
  if (!other) return cps::fail(other.error());
  // Describe the file first, because the return below moves *other away.
  Json source = backupFileSide(*other, file.path);
  return ComparisonBaseline{std::move(*other), std::move(source)};
}

}  // namespace

cps::Result<Json> compareBackup(Operation& op, const CompareBackupRequest& req) {
  App& app = op.app();
  const cps::Context& ctx = op.context();
  // Rejecting other values here lets the choice below treat everything but radio as file.
  if (req.against != "radio" && req.against != "file") {
    return cps::fail(cps::Error::bridge(cps::ErrorCode::InvalidArgs, cps::formatMessage("对比对象应为 radio 或 file，实际 %q", req.against)));
  }
  // A missing record and one whose backup pointer is null both end in the BackupRequired error.
  const PendingRestore staged = app.processStaged<PendingRestore>().get().value_or(PendingRestore{});
  if (!staged.backup) return cps::fail(cps::Error::bridge(cps::ErrorCode::BackupRequired, "请先选择并校验备份文件"));

  // An error from either helper ends the command here.
  CPS_ASSIGN_OR_RETURN(auto&& baseline, req.against == "radio" ? radioBaseline(app, op, ctx, *staged.backup) : fileBaseline(app, ctx));
  const cps::BackupComparison comparison = cps::compareBackups(baseline.backup, *staged.backup);
  Json result = {{"source", baseline.source}, {"target", backupFileSide(*staged.backup, staged.path)}};
  result.update(Json(comparison));
  return result;
}

}  // namespace ui
