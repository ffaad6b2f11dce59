/*
 * Opens, creates and exports DAT projects. Opening and creating both build an offline radio
 * session over a memory image and install it as the current project; opening also keeps the
 * imported envelope. Export reads the configuration regions from the current session, whether
 * offline or a real radio, builds the file and then asks where to save it. Each handler emits the
 * new status after the app state has changed.
 */
#include "ui/channels/dat_commands.hpp"

#include <algorithm>
#include <cctype>

#include "cps/channels/dat_project.hpp"
#include "cps/core/digest.hpp"
#include "cps/core/format.hpp"
#include "cps/core/radio_name.hpp"
#include "cps/platform/files.hpp"
#include "ui/core/app.hpp"
#include "ui/core/files.hpp"

namespace ui {
namespace {

constexpr std::string_view kOpenConfirmation = cps::kRadioName;
constexpr std::string_view kNewProjectName = "未命名.dat";

// The offline session over a file's bytes: the window is 0xFF beyond them.
std::shared_ptr<cps::Radio> offlineSession(std::span<const std::uint8_t> file) {
  // The file must not be longer than the window, since the copy doesn't check. An empty span
  // leaves the whole image at 0xFF, which is how newDAT gets its blank project.
  cps::Bytes image(cps::kWindowSize, 0xFF);
  std::ranges::copy(file, image.begin());
  return cps::Radio::OpenOffline(std::move(image), std::string(cps::kDATVersion));
}

// Reads the regions in table order, one progress step each.
cps::Result<cps::DATRegionData> readDATRegions(const Operation& op, const cps::Context& ctx, cps::Radio& radio) {
  cps::DATRegionData regions;
  const int total = static_cast<int>(cps::kDATRegions.size());
  int done = 0;
  for (const cps::DATRegion& region : cps::kDATRegions) {
    CPS_ASSIGN_OR_RETURN(auto&& bytes, cps::ReadRegion(ctx, radio, cps::datRegionOf(region)));
    regions.emplace(std::string(region.ID), std::move(bytes));
    // The counter rises before it is reported, so progress runs from 1 to total and the last
    // region reports completion.
    op.progress(cps::Progress{.Stage = "dat-export",
                              .Done = ++done,
                              .Total = total,
                              .Message = "读取 DAT 配置区 " + std::string(region.Name)});
  }
  return regions;
}

// The envelope is tested first because an opened file is offline too; only an offline session
// without one counts as blank.
std::string exportSource(const OfflineProject& project, const cps::Radio& radio) {
  if (project.envelope) return "dat-envelope";
  return radio.offline() ? "blank-project" : "radio";
}

}  // namespace

std::string datExportName(const std::string& projectName) {
  if (projectName.empty()) return "talvex-cps.dat";
  std::string lower = projectName;
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which
  // bytes of a UTF-8 name can be where char is signed. The lowered copy serves only the suffix
  // test, so Home.DAT keeps its spelling.
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.ends_with(".dat") ? projectName : projectName + ".dat";
}

cps::Result<Json> openDAT(Operation& op, const OpenDATRequest& req) {
  App& app = op.app();
  const cps::Context& ctx = op.context();
  // Confirmed before the file dialog opens, so a refusal leaves the current project in place.
  CPS_TRY(requireConfirmation(req.confirmation, kOpenConfirmation));
  CPS_ASSIGN_OR_RETURN(auto&& file, app.inputFile(ctx, kOpenDatDialog));
  CPS_ASSIGN_OR_RETURN(auto&& imported, cps::ImportDAT(file.bytes, true));

  const std::string name = chosenFileName(file.path);
  // Copied now because the envelope is moved into the project on the next statement.
  const std::string sha256 = imported.Envelope.SHA256;
  Status status = app.installOfflineProject(offlineSession(imported.Original), name, std::move(imported.Envelope));
  app.logEvent("success", cps::formatMessage("已打开离线 DAT：%s，%d 个配置区", name, imported.Regions.size()));
  (void)app.emit("status", status);
  return Json{{"status", status},
              {"name", name},
              {"sha256", sha256},
              {"bytes", cps::kDATBytes},
              {"warnings", imported.Warnings}};
}

cps::Result<Json> newDAT(Operation& op, const EmptyRequest&) {
  App& app = op.app();
  Status status = app.installOfflineProject(offlineSession({}), std::string(kNewProjectName), std::nullopt);
  app.logEvent("info", "已新建 FF 填充的离线 CPS 0.56 工程");
  (void)app.emit("status", status);
  return Json{{"status", status},
              {"name", kNewProjectName},
              {"warnings", {"新 DAT 的配置区从 FF 开始；导出时非配置区按官方保存器行为填充 FF，不是 NOR 全片转储。"}}};
}

cps::Result<Json> exportDAT(Operation& op, const EmptyRequest&) {
  App& app = op.app();
  const cps::Context& ctx = op.context();
  auto session = op.radio();
  if (!session) return cps::fail(session.error());
  // Taken before the regions are read and passed to markDATExported at the end. A count taken
  // later could include changes that the exported bytes don't contain.
  const std::uint64_t changes = (*session)->memoryChanges();
  CPS_ASSIGN_OR_RETURN(auto&& regions, readDATRegions(op, ctx, **session));

  const auto current = op.session();
  // A copy, so the envelope pointer given to ExportDAT stays valid whatever happens to the
  // session's project. Without a session it is empty, and ExportDAT gets a null envelope.
  const OfflineProject project = current ? current->project() : OfflineProject{};
  CPS_ASSIGN_OR_RETURN(auto&& exported, cps::ExportDAT(project.envelope ? &*project.envelope : nullptr, regions));
  // The save dialog comes only after the file has been built, so a failed read or export never
  // asks for a path.
  CPS_ASSIGN_OR_RETURN(auto&& target, app.outputFile(ctx, kExportDatDialog, datExportName(project.name), cps::writePrivateFile));
  CPS_TRY(target.write(exported.File));

  const std::string name = chosenFileName(target.path);
  app.logEvent("success", cps::formatMessage("已导出 %d B DAT：%s", exported.File.size(), name));
  Status status = app.markDATExported(*session, changes);
  (void)app.emit("status", status);
  return Json{{"status", status},
              {"path", target.path},
              {"name", name},
              {"bytes", exported.File.size()},
              {"sha256", cps::digestBytes(exported.File)},
              {"warnings", exported.Warnings},
              {"offlineSource", project.envelope.has_value()},
              {"source", exportSource(project, **session)},
              {"regionCount", cps::kDATRegions.size()}};
}

}  // namespace ui
