#include <algorithm>

#include "cps/core/digest.hpp"
#include "cps/core/format.hpp"
#include "cps/maintenance/factory_resource.hpp"
#include "cps/maintenance/resource_repair_backup.hpp"
#include "cps/platform/files.hpp"
#include "ui/core/app.hpp"
#include "ui/core/files.hpp"
#include "ui/maintenance/backups.hpp"
#include "ui/maintenance/resources.hpp"

namespace ui {
namespace {

constexpr std::size_t kRepairTokenDigits = 8;

// What a repair preview found, before it is staged.
struct RepairFindings {
  std::vector<cps::ResourceRepairChange> changes{};
  std::vector<std::string> components{};
  std::string sourcePath{};
  std::string sourcePort{};
  std::string sourceVersion{};
};

std::size_t changedBytes(const std::vector<cps::ResourceRepairChange>& changes) {
  std::size_t count = 0;
  for (const cps::ResourceRepairChange& change : changes) {
    for (std::size_t i = 0; i < change.After.size(); ++i) count += change.After[i] != change.Before[i] ? 1 : 0;
  }
  return count;
}

cps::Result<RepairFindings> findComponentRepairs(const Operation& op, const cps::Context& ctx, cps::Radio& radio,
                                                 const std::vector<std::string>& ids) {
  CPS_ASSIGN_OR_RETURN(auto&& plan, cps::PlanResourceRepair(ctx, radio, ids, countProgress(op, "repair-read", "检查资源扇区 %d/%d")));
  return RepairFindings{.changes = std::move(plan.Changes), .components = std::move(plan.Labels)};
}

cps::Result<RepairFindings> findBackupRestores(const Operation& op, const cps::Context& ctx, cps::Radio& radio) {
  CPS_ASSIGN_OR_RETURN(auto&& file, op.app().inputFile(ctx, kChooseRepairBackupDialog));
  CPS_ASSIGN_OR_RETURN(auto&& backup, cps::parseRepairBackup(file.bytes));

  RepairFindings findings{.components = {"备份中的资源扇区"},
                          .sourcePath = file.path,
                          .sourcePort = backup.Port,
                          .sourceVersion = backup.Version};
  const auto report = countProgress(op, "repair-read", "检查资源扇区 %d/%d");
  const std::size_t total = backup.Sectors.size();
  for (std::size_t n = 0; n < total; ++n) {
    cps::RepairBackupSector& sector = backup.Sectors[n];
    auto current = cps::ReadResourceRepairSector(ctx, radio, sector.Address);
    if (!current) return cps::fail(current.error());
    if (*current != sector.Data) findings.changes.push_back({sector.Address, std::move(*current), std::move(sector.Data)});
    cps::reportCount(report, n + 1, total);
  }
  return findings;
}

// The pending repair of `token`, staged by this operation's session (which must be a
// repair radio); else `stale_preview`.
cps::Result<PendingResourceRepair> repairForToken(Operation& op, const std::string& token) {
  auto session = requireResourceRepairRadio(op);
  if (!session) return cps::fail(session.error());
  const auto current = op.session();
  const auto repair = current ? current->staged<PendingResourceRepair>().get() : std::nullopt;
  if (!repair || token.empty() || repair->token != token) return cps::fail(staleRepair());
  return *repair;
}

bool isRepair(const PendingResourceRepair& repair, const std::string& token) { return repair.token == token; }

}  // namespace

cps::Error staleRepair() { return cps::Error::bridge(cps::ErrorCode::StalePreview, "资源修复预检已失效，请重新检查当前电台"); }

cps::Result<std::shared_ptr<cps::Radio>> requireResourceRepairRadio(Operation& op) {
  auto session = op.writableRadio();
  if (!session) return cps::fail(session.error());
  if ((*session)->offline()) {
    return cps::fail(cps::Error::bridge(cps::ErrorCode::RepairUnsupported, "资源修复适用于已连接的原厂 8.01.xx 和 8.02.xx 电台"));
  }
  return session;
}

cps::Result<Json> previewResourceRepair(Operation& op, const ResourceRepairRequest& req) {
  const cps::Context& ctx = op.context();
  if (auto current = op.session()) current->staged<PendingResourceRepair>().take();
  CPS_ASSIGN_OR_RETURN(auto&& session, requireResourceRepairRadio(op));

  auto findings = req.restore ? findBackupRestores(op, ctx, *session)
                              : findComponentRepairs(op, ctx, *session, req.components);
  if (!findings) return cps::fail(findings.error());

  std::string token;
  const std::size_t sectors = findings->changes.size();
  const std::size_t bytes = changedBytes(findings->changes);
  if (sectors > 0) {
    token = cps::randomToken();
    CPS_TRY(op.stage(PendingResourceRepair{
        token, std::make_shared<const std::vector<cps::ResourceRepairChange>>(std::move(findings->changes)), {}}));
  }
  Json result{{"token", token},
              {"components", findings->components},
              {"changedSectors", sectors},
              {"changedBytes", bytes},
              {"sourcePath", findings->sourcePath},
              {"sourcePort", findings->sourcePort},
              {"sourceVersion", findings->sourceVersion},
              {"version", session->version()}};
  // A build that embeds the test stand-in says so wherever it would be used.
  if (!req.restore && cps::factoryResourceSynthetic()) result["syntheticFactory"] = true;
  return result;
}

cps::Result<Json> saveResourceRepairBackup(Operation& op, const ResourceRepairToken& req) {
  App& app = op.app();
  const cps::Context& ctx = op.context();
  auto repair = repairForToken(op, req.token);
  if (!repair) return cps::fail(repair.error());
  if (!repair->backupPath.empty()) return Json{{"path", repair->backupPath}};

  CPS_ASSIGN_OR_RETURN(auto&& session, op.radio());
  cps::RepairBackup backup{.Version = session->version(), .Port = app.snapshotStatus().port};
  for (const cps::ResourceRepairChange& change : *repair->changes) backup.Sectors.push_back({change.Address, change.Before});
  const std::string text = cps::encodeRepairBackup(backup);
  const std::string name = "Talvex-resource-before-" + fileTimeStamp() + "-" + req.token.substr(0, kRepairTokenDigits) + ".json";
  CPS_ASSIGN_OR_RETURN(auto&& target, app.outputFile(ctx, kSaveRepairBackupDialog, name, cps::saveBackupFile));
  CPS_TRY(ctx.err());
  CPS_TRY(target.write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
  if (auto current = op.session()) {
    current->staged<PendingResourceRepair>().changeIf([&](const auto& staged) { return isRepair(staged, req.token); },
                                                      [&](auto& staged) { staged.backupPath = target.path; });
  }
  app.logEvent("success", cps::formatMessage("资源修复前备份已导出：%s（%d 个扇区）", shownFilePath(target.path), backup.Sectors.size()));
  return Json{{"path", target.path}};
}

cps::Result<Json> writeResourceRepair(Operation& op, const ResourceRepairToken& req) {
  App& app = op.app();
  const cps::Context& ctx = op.context();
  CPS_ASSIGN_OR_RETURN(auto&& checked, repairForToken(op, req.token));
  if (checked.backupPath.empty()) return cps::fail(cps::Error::bridge(cps::ErrorCode::BackupRequired, "请先保存本次资源修复前备份"));
  const auto current = op.session();
  auto repair = current ? current->staged<PendingResourceRepair>().takeIf(
                              [&](const auto& staged) { return isRepair(staged, req.token); })
                        : std::nullopt;
  if (!repair) return cps::fail(staleRepair());

  CPS_ASSIGN_OR_RETURN(auto&& session, op.radio());
  cps::Radio& radio = *session;
  const auto& changes = *repair->changes;
  const std::size_t total = changes.size();
  const auto recheck = countProgress(op, "repair-recheck", "复核修复前数据 %d/%d");
  for (std::size_t n = 0; n < total; ++n) {
    auto current = cps::ReadResourceRepairSector(ctx, radio, changes[n].Address);
    if (!current) return cps::fail(current.error());
    if (*current != changes[n].Before) {
      return cps::fail(cps::Error::bridge(
          cps::ErrorCode::StalePreview, cps::formatMessage("资源扇区 0x%06X 在检查后已变化，请重新检查", changes[n].Address)));
    }
    cps::reportCount(recheck, n + 1, total);
  }

  const auto written = countProgress(op, "repair-write", "写入并校验资源扇区 %d/%d");
  const cps::WriteWatch watch(radio);
  for (std::size_t n = 0; n < total; ++n) {
    if (auto done = cps::WriteResourceRepairSector(ctx, radio, changes[n].Address, changes[n].After); !done) {
      return cps::fail(watch.failure(
          cps::ErrorCode::PartialRepair, done.error(),
          cps::formatMessage("资源修复在 0x%06X 中断，已校验 %d/%d 个扇区。可从备份 %s 恢复修复前数据。%v", changes[n].Address,
                             n, total, shownFilePath(repair->backupPath), done.error())));
    }
    cps::reportCount(written, n + 1, total);
  }
  app.logEvent("success", cps::formatMessage("资源修复完成，已回读核对 %d 个扇区", total));
  return Json{{"sectors", total}};
}

}  // namespace ui
