#include "cps/core/format.hpp"
#include "cps/maintenance/restore_backup.hpp"
#include "cps/memory/memory_map.hpp"
#include "cps/session/write_watch.hpp"
#include "ui/core/app.hpp"
#include "ui/core/files.hpp"
#include "ui/maintenance/backups.hpp"

namespace ui {

cps::Result<void> checkHiddenBackupRestore(App& app, const std::shared_ptr<cps::Radio>& session,
                                           const cps::Backup& backup) {
  if (app.hiddenAllowed(session)) return {};
  for (const cps::BackupRegion& entry : backup.Regions) {
    const cps::Region* region = cps::LookupRegion(entry.ID, cps::RegionScope::Catalogue);
    if (region == nullptr || !region->Policy.NeedsHiddenUnlock) continue;
    CPS_ASSIGN_OR_RETURN(auto&& onRadio, cps::ReadRegion(cps::Context::background(), *session, *region));
    if (auto r = app.checkHiddenWrite(session, *region, onRadio, entry.Data); !r) return r;
  }
  return {};
}

cps::Result<Json> chooseBackup(Operation& op, const EmptyRequest&) {
  App& app = op.app();
  const cps::Context& ctx = op.context();
  CPS_ASSIGN_OR_RETURN(auto&& file, app.inputFile(ctx, kChooseBackupDialog));
  auto backup = cps::ParseBackup(file.bytes);
  if (!backup) return cps::fail(backup.error());

  BackupSummary summary = summarizeBackup(*backup, file.path, file.bytes.size());
  app.processStaged<PendingRestore>().put(
      {std::make_shared<const cps::Backup>(std::move(*backup)), file.path, summary.restoreConfirmation});
  app.logEvent("info", cps::formatMessage("备份校验通过：%s", summary.sha256));
  return Json(summary);
}

cps::Result<Json> restoreBackup(Operation& op, const RestoreBackupRequest& req) {
  App& app = op.app();
  const PendingRestore staged = app.processStaged<PendingRestore>().get().value_or(PendingRestore{});
  if (!staged.backup) return cps::fail(cps::Error::bridge(cps::ErrorCode::BackupRequired, "请先选择并校验备份文件"));
  CPS_TRY(requireConfirmation(req.confirmation, staged.confirmation));
  CPS_ASSIGN_OR_RETURN(auto&& session, op.writableRadio());
  CPS_TRY(checkHiddenBackupRestore(app, session, *staged.backup));
  CPS_TRY(op.runToEnd("恢复开始后不能取消，请等待完成"));

  op.progress(cps::Progress{.Stage = "restore", .Message = "开始恢复配置"});
  const cps::WriteWatch watch(*session);
  auto result = cps::RestoreBackup(*session, *staged.backup,
                                   op.progressSink());
  if (!result) {
    return cps::fail(watch.failure(
        cps::ErrorCode::PartialWrite, result.error(),
        cps::formatMessage("备份恢复中断：%v。电台配置可能只恢复了一部分；备份 %s 仍已选中，可再次恢复", result.error(),
                           shownFilePath(staged.path))));
  }
  app.processStaged<PendingRestore>().takeIf(
      [&](const PendingRestore& current) { return current.backup == staged.backup; });
  app.logEvent("success", "备份恢复完成；请重新读取信道与配置核对");
  return Json{{"result", *result}};
}

}  // namespace ui
