/*
 * Chooses, backs up, writes and exports the resource window. The order of a write is fixed by what
 * each step stores: chooseResource stages the file, backupBeforeResource ties a backup to that
 * very file, and writeResource demands the file, the backup's digest and the confirmation phrase
 * before it writes and reads back. The staged file belongs to the process and the backup to the
 * session, so a new session needs a new backup. writeStopped and countProgress also serve the
 * picture commands.
 */
#include "cps/core/digest.hpp"
#include "cps/core/format.hpp"
#include "cps/memory/memory_map.hpp"
#include "cps/platform/files.hpp"
#include "ui/core/app.hpp"
#include "ui/core/files.hpp"
#include "ui/maintenance/backups.hpp"
#include "ui/maintenance/resources.hpp"

namespace ui {
namespace {

constexpr std::size_t kConfirmationDigits = 8;

cps::Result<std::size_t> exportSize(std::int64_t requested) {
  // Zero asks for the default size, which then passes through the same checks as a requested one.
  const std::int64_t size = requested == 0 ? cps::kOfficialResourceBytes : requested;
  // With 128-byte blocks, 256 is accepted as two blocks, 200 fails because 72 bytes are left over,
  // and a negative size fails the lower bound.
  if (size < static_cast<std::int64_t>(cps::kMaxBlock) || size > cps::kResourceWindowBytes ||
      size % static_cast<std::int64_t>(cps::kMaxBlock) != 0) {
    return cps::fail(cps::Error::bridge(
        cps::ErrorCode::InvalidSize, cps::formatMessage("资源长度必须为 128 B 整倍数，范围 128..%d B", cps::kResourceWindowBytes)));
  }
  return static_cast<std::size_t>(size);
}

// Compares pointers, not contents: choosing the same file again makes a new buffer, and the
// earlier backup no longer counts for it.
bool isFile(const ResourceBackup& backup, const std::shared_ptr<const cps::Bytes>& file) { return backup.file == file; }

// The backup of the current session's radio bound to `file`, if any.
std::optional<ResourceBackup> boundBackup(Operation& op, const std::shared_ptr<const cps::Bytes>& file) {
  const auto current = op.session();
  auto backup = current ? current->staged<ResourceBackup>().get() : std::nullopt;
  if (!backup || !isFile(*backup, file)) return std::nullopt;
  return backup;
}

}  // namespace

// Returns false when the staged file is no longer the one the backup was made for. True means the
// file still matches; the backup itself is stored only while a session is open.
bool bindResourceBackup(App& app, Operation& op, const std::shared_ptr<const cps::Bytes>& file,
                        const std::string& backupDigest, const std::string& backupPath) {
  const auto staged = app.processStaged<StagedResource>().get();
  if (!staged || staged->bytes != file) return false;
  if (auto current = op.session()) current->staged<ResourceBackup>().put({file, backupDigest, backupPath});
  return true;
}

cps::Error writeStopped(const cps::WriteWatch& watch, cps::ErrorCode code, const cps::Error& cause,
                        std::string_view context, std::string_view wayBack) {
  return watch.failure(code, cause, cps::formatMessage("%s%v。%s", context, cause, wayBack));
}

// The callback holds op by reference and format as a view, so both must outlive it. The callers
// here pass string literals. The stage is owned by the callback.
cps::ProgressCallback countProgress(const Operation& op, std::string stage, std::string_view format) {
  return [&op, stage = std::move(stage), format](const cps::Progress& p) {
    op.progress(cps::Progress{.Stage = stage,
                              .Done = p.Done,
                              .Total = p.Total,
                              .Message = cps::formatMessageList(format, {p.Done, p.Total})});
  };
}

cps::Result<Json> chooseResource(Operation& op, const EmptyRequest&) {
  App& app = op.app();
  const cps::Context& ctx = op.context();
  CPS_ASSIGN_OR_RETURN(auto&& file, app.inputFile(ctx, kChooseResourceDialog));
  CPS_ASSIGN_OR_RETURN(auto&& preview, cps::InspectResource(file.bytes));

  // A digest starting with 1a2b3c4d5e gives WRITE RESOURCE 1a2b3c4d.
  const std::string confirmation = "WRITE RESOURCE " + preview.sha256.substr(0, kConfirmationDigits);
  // Taken now because the bytes are moved into the staged record next.
  const std::size_t fileBytes = file.bytes.size();
  app.processStaged<StagedResource>().put(
      {std::make_shared<const cps::Bytes>(std::move(file.bytes)), file.path, preview, confirmation});
  app.logEvent("info", cps::formatMessage("资源文件校验通过：%d B、%d 块", preview.bytes, preview.blocks));
  return Json{{"preview", preview},
              {"path", file.path},
              {"fileBytes", fileBytes},
              {"confirmation", confirmation},
              {"backupDigest", ""}};
}

cps::Result<Json> backupBeforeResource(Operation& op, const EmptyRequest&) {
  App& app = op.app();
  const cps::Context& ctx = op.context();
  // This copy keeps the file's buffer alive during the backup, so the pointer comparison
  // afterwards is against the file the backup was started for.
  const auto staged = app.processStaged<StagedResource>().get();
  if (!staged || staged->preview.sha256.empty()) {
    return cps::fail(cps::Error::bridge(cps::ErrorCode::ResourceRequired, "请先选择资源文件，再执行写入前备份"));
  }
  auto summary =
      collectBackup(app, op, ctx, true, true, "talvex-before-resource-" + fileTimeStamp() + ".json", false, true);
  if (!summary) return cps::fail(summary.error());
  // A file chosen while the backup ran is not covered by it.
  if (!bindResourceBackup(app, op, staged->bytes, summary->sha256, summary->filePath)) {
    return cps::fail(cps::Error::bridge(cps::ErrorCode::ResourceRequired, "请先选择资源文件，再执行写入前备份"));
  }
  return Json{{"backup", *summary}, {"resourceSha256", staged->preview.sha256}};
}

cps::Result<Json> writeResource(Operation& op, const WriteResourceRequest& req) {
  App& app = op.app();
  const auto staged = app.processStaged<StagedResource>().get();
  if (!staged || !staged->bytes || staged->bytes->empty()) {
    return cps::fail(cps::Error::bridge(cps::ErrorCode::ResourceRequired, "请先选择并校验 .ZK 资源文件"));
  }
  const auto backup = boundBackup(op, staged->bytes);
  // The caller has to send back the digest of the bound backup; having made one is not enough.
  if (req.backupDigest.empty() || !backup || req.backupDigest != backup->digest) {
    return cps::fail(cps::Error::bridge(cps::ErrorCode::BackupRequired, "写入资源前必须先保存一份完整备份，并提交该备份的 SHA-256"));
  }
  CPS_TRY(requireConfirmation(req.confirmation, staged->confirmation));
  auto session = op.writableRadio();
  if (!session) return cps::fail(session.error());

  // Stopped between blocks, the font area would be part new and part old.
  auto held = op.runToEnd("资源写入开始后不能取消，请等待完成");
  if (!held) return cps::fail(held.error());
  const cps::ResourcePreview& preview = staged->preview;
  const cps::WriteWatch watch(**session);
  // Names the backup to restore from, and is built before the first block is sent so that each
  // failure message below can carry it.
  const std::string wayBack = cps::formatMessage("字库与资源区可能已部分写入新数据，可在“备份与恢复”页用写入前备份 %s 恢复",
                                                 shownFilePath(backup->path));
  const auto stopped = [&](cps::ErrorCode code, const cps::Error& cause, std::string_view context = {}) {
    return cps::fail(writeStopped(watch, code, cause, context, wayBack));
  };
  op.progress(cps::Progress{.Stage = "resource-write",
                                                .Total = static_cast<std::int64_t>(preview.blocks),
                                                .Message = "写入资源窗口"});
  if (auto written = cps::WriteResourceWindow(*held, **session, *staged->bytes,
                                              countProgress(op, "resource-write", "写入资源 %d/%d 块"));
      !written) {
    return stopped(cps::ErrorCode::PartialWrite, written.error(), "资源写入中断：");
  }
  // Reads back as many bytes as the preview counted, so that the digest can be compared with the
  // one taken when the file was chosen.
  auto back = cps::ReadResourceWindow(*held, **session, preview.bytes);
  if (!back) return stopped(cps::ErrorCode::PartialWrite, cps::errorf("资源写入后校验读取：%w", back.error()));
  const std::string digest = cps::digestBytes(*back);
  if (digest != preview.sha256) return stopped(cps::ErrorCode::VerifyFailed, cps::errorf("资源写入后 SHA-256 校验不一致"));

  // A further write needs a new backup.
  if (auto current = op.session()) {
    // The backup shows the radio as it was before this write, so it is released once the write is
    // verified. After a failed write this is not reached, and the same backup still allows another
    // try.
    current->staged<ResourceBackup>().takeIf([&](const ResourceBackup& bound) { return isFile(bound, staged->bytes); });
  }
  app.logEvent("success", cps::formatMessage("资源已写入并校验：%d B", preview.bytes));
  return Json{{"preview", preview}, {"sha256", digest}};
}

cps::Result<Json> exportResource(Operation& op, const ExportResourceRequest& req) {
  App& app = op.app();
  const cps::Context& ctx = op.context();
  CPS_ASSIGN_OR_RETURN(auto&& session, op.radio());
  auto size = exportSize(req.size);
  if (!size) return cps::fail(size.error());
  // The destination is settled before the radio is read, so a failure here costs no transfer.
  auto target = app.outputFile(ctx, kExportResourceWindowDialog,
                               cps::formatMessage("TALVEX_resource_0x050000_%d.ZK", *size), cps::writeResourceFile);
  if (!target) return cps::fail(target.error());

  // A size of 1024 bytes gives 1024 / 128 = 8 blocks. The division is exact because exportSize
  // accepts whole blocks only.
  const auto blocks = static_cast<std::int64_t>(*size / cps::kMaxBlock);
  op.progress(cps::Progress{.Stage = "resource-read", .Total = blocks, .Message = "读取资源窗口"});
  CPS_ASSIGN_OR_RETURN(auto&& bytes, cps::ReadResourceWindow(ctx, *session, *size, countProgress(op, "resource-read", "读取资源 %d/%d 块")));
  // The file is written before the bytes are inspected, so an inspection error comes after the
  // export has been saved.
  CPS_TRY(target->write(bytes));
  CPS_ASSIGN_OR_RETURN(auto&& preview, cps::InspectResource(bytes));
  app.logEvent("success", cps::formatMessage("资源窗口已导出：%s", shownFilePath(target->path)));
  return Json{{"preview", preview}, {"path", target->path}};
}

}  // namespace ui
