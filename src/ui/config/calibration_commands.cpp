#include <ctime>

#include "cps/config/calibration.hpp"
#include "cps/core/digest.hpp"
#include "cps/core/format.hpp"
#include "cps/core/system_words.hpp"
#include "cps/core/utf8.hpp"
#include "cps/platform/files.hpp"
#include "ui/config/calibration.hpp"
#include "ui/core/app.hpp"
#include "ui/regions/region_transaction.hpp"

namespace ui {
namespace {

constexpr std::string_view kDefaultField = "rssi-zero";

cps::Error onlineRequired(std::string message) { return cps::Error::bridge(cps::ErrorCode::OnlineRadioRequired, std::move(message)); }

// "Talvex-calibration-20261230-134501.bin", in local time.
std::string defaultFileName() {
  const std::tm local = cps::localTime(std::time(nullptr));
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  return cps::formatMessage("Talvex-calibration-%s.bin", std::string(stamp));
}

}  // namespace

cps::Result<cps::Bytes> readCalibrationSector(const Operation& op, const cps::Context& ctx, cps::Radio& radio) {
  if (radio.offline()) return cps::fail(onlineRequired("请连接电台读取原始校准扇区"));
  return cps::ReadCalibrationSector(ctx, radio, [&op](const cps::Progress& p) {
    op.progress(cps::Progress{.Stage = "calibration", .Done = p.Done, .Total = p.Total, .Message = "读取校准扇区"});
  });
}

cps::Result<Json> readCalibration(Operation& op, const EmptyRequest&) {
  const cps::Context& ctx = op.context();
  CPS_ASSIGN_OR_RETURN(auto&& session, op.radio());
  CPS_ASSIGN_OR_RETURN(auto&& sector, readCalibrationSector(op, ctx, *session));
  CPS_ASSIGN_OR_RETURN(auto&& values, cps::DecodeCalibration(sector));
  return Json{{"values", values}, {"sha256", cps::digestBytes(sector)}, {"editable", (session)->access().CanWrite}};
}

cps::Result<Json> saveCalibration(Operation& op, const EmptyRequest&) {
  App& app = op.app();
  const cps::Context& ctx = op.context();
  CPS_ASSIGN_OR_RETURN(auto&& session, op.radio());
  if ((session)->offline()) return cps::fail(onlineRequired("请连接电台备份原始校准扇区"));
  CPS_ASSIGN_OR_RETURN(auto&& output, app.outputFile(ctx, kSaveCalibrationDialog, defaultFileName(), cps::saveBackupFile));
  CPS_ASSIGN_OR_RETURN(auto&& sector, readCalibrationSector(op, ctx, *session));
  CPS_TRY(ctx.err());
  CPS_TRY(output.write(sector));
  app.logEvent("success", cps::formatMessage("校准扇区备份已保存（%d 字节）", sector.size()));
  return Json{{"path", output.path},
              {"address", cps::kCalibrationAddress},
              {"bytes", sector.size()},
              {"sha256", cps::digestBytes(sector)},
              {"version", (session)->version()}};
}

cps::Result<Json> previewCalibration(Operation& op, const CalibrationPreviewRequest& req) {
  const cps::Context& ctx = op.context();
  CPS_ASSIGN_OR_RETURN(auto&& session, op.writableRadio());
  if (!req.value) return cps::fail(cps::Error::bridge(cps::ErrorCode::MissingCalibrationValue, "请输入校准值"));
  auto sector = readCalibrationSector(op, ctx, *session);
  if (!sector) return cps::fail(sector.error());
  if (cps::digestBytes(*sector) != req.sha256) {
    return cps::fail(cps::Error::bridge(cps::ErrorCode::StaleCalibration, "校准区已有变化，请重新读取后再调整"));
  }
  std::string_view field = cps::utf8::trimWhiteSpace(req.field);
  if (field.empty()) field = kDefaultField;
  CPS_ASSIGN_OR_RETURN(auto&& patched, cps::PatchCalibrationField(*sector, field, req.band, *req.value));
  auto preview = previewRegionDataWithChannels(op, session, {{"calibration", patched}},
                                                   {{"calibration", std::move(*sector)}}, {});
  if (!preview) return cps::fail(preview.error());
  return Json(*preview);
}

}  // namespace ui
