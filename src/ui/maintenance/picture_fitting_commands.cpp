#include "cps/core/digest.hpp"
#include "ui/core/app.hpp"
#include "ui/core/files.hpp"
#include "ui/maintenance/resources.hpp"

// A picture file of any common kind fitted to the radio: chosen and decoded once, then
// cropped, cut or dithered again as often as the page asks.
namespace ui {
namespace {

cps::Result<PictureInfo> fitPicture(App& app, const StagedPictureSource& staged, const cps::PictureConversion& how) {
  CPS_ASSIGN_OR_RETURN(auto picture, cps::ConvertPicture(*staged.source, how));
  PictureInfo info = stagePicture(app, std::move(picture), staged.path);
  info.conversion = how;
  return info;
}

}  // namespace

// Runs inside choosePicture's busy gate.
cps::Result<Json> chooseAnyPicture(App& app, const cps::Context& ctx) {
  CPS_ASSIGN_OR_RETURN(auto&& file, app.inputFile(ctx, kChooseAnyPictureDialog));
  CPS_ASSIGN_OR_RETURN(auto source, cps::DecodePictureFile(file.bytes));
  CPS_ASSIGN_OR_RETURN(auto sourcePng, cps::pictureSourcePNG(source));
  const StagedPictureSource staged{std::make_shared<const cps::PictureSource>(std::move(source)), file.path};
  CPS_ASSIGN_OR_RETURN(auto info, fitPicture(app, staged, cps::fillingConversion(*staged.source)));
  app.processStaged<StagedPictureSource>().put(staged);
  info.sourcePngBase64 = cps::encodeBase64(sourcePng);
  return Json(info);
}

// Takes no busy gate: it reads no radio, and a slider calls it at every step, which a
// gate's busy events would make the page flicker at. A write in progress keeps the
// picture it started with.
cps::Result<Json> convertPicture(App& app, const cps::Context&, const cps::PictureConversion& req) {
  const auto staged = app.processStaged<StagedPictureSource>().get();
  if (!staged) return cps::fail(cps::Error::bridge(cps::ErrorCode::PictureRequired, "请先选择开机图图片"));
  CPS_ASSIGN_OR_RETURN(auto info, fitPicture(app, *staged, req));
  return Json(info);
}

}  // namespace ui
