/*
 * Reads the start-up picture from the radio, stages a picture file and writes the staged one.
 * choosePicture parses a BMP itself or, when any image is allowed, leaves the work to
 * chooseAnyPicture; stagePicture stores the result with its confirmation phrase. writePicture
 * needs that record and phrase, writes the picture, reads it back and compares SHA-256 digests
 * before it reports success.
 */
#include "cps/core/digest.hpp"
#include "cps/core/format.hpp"
#include "cps/memory/memory_map.hpp"
#include "ui/core/app.hpp"
#include "ui/core/files.hpp"
#include "ui/maintenance/resources.hpp"

namespace ui {
namespace {

constexpr std::size_t kPictureConfirmationDigits = 8;
// No backup is made of the picture; the chosen one stays staged for another write.
constexpr std::string_view kPictureWayBack = "开机图可能只写入了一部分；所选图片仍保留，可再次写入";

}  // namespace

// The byte count is the fixed picture size, not the size of the chosen file. The confirmation is
// left unset here, and stagePicture fills it in.
PictureInfo pictureInfoFrom(const cps::Picture& picture, const std::string& path) {
  return {.containerBytes = cps::kStartupPictureSize,
          .containerSha256 = picture.ContainerSHA256,
          .sourceWidth = picture.SourceWidth,
          .sourceHeight = picture.SourceHeight,
          .sourceBpp = picture.SourceBPP,
          .pngBase64 = cps::encodeBase64(picture.PNG),
          .path = path};
}

cps::Result<Json> readPicture(Operation& op, const EmptyRequest&) {
  const cps::Context& ctx = op.context();
  CPS_ASSIGN_OR_RETURN(auto&& session, op.radio());
  op.progress(cps::Progress{.Stage = "picture-read", .Total = 1, .Message = "读取 0x045000 开机图"});
  auto picture = cps::readPicture(ctx, *session);
  if (!picture) return cps::fail(picture.error());
  op.progress(cps::Progress{.Stage = "picture-read", .Done = 1, .Total = 1, .Message = "开机图读取完成"});
  return Json(pictureInfoFrom(*picture, ""));
}

PictureInfo stagePicture(App& app, cps::Picture picture, const std::string& path) {
  PictureInfo info = pictureInfoFrom(picture, path);
  // A digest starting with 1a2b3c4d5e gives WRITE PICTURE 1a2b3c4d. This has to be built before
  // the next statement moves the picture away.
  info.confirmation = "WRITE PICTURE " + picture.ContainerSHA256.substr(0, kPictureConfirmationDigits);
  app.processStaged<StagedPicture>().put(
      {std::make_shared<const cps::Picture>(std::move(picture)), path, info.confirmation});
  app.logEvent("info", cps::formatMessage("开机图已转换：源 %d×%d、%d 位", info.sourceWidth, info.sourceHeight,
                                          info.sourceBpp));
  return info;
}

cps::Result<Json> choosePicture(Operation& op, const ChoosePictureRequest& req) {
  App& app = op.app();
  const cps::Context& ctx = op.context();
  if (req.anyImage) return chooseAnyPicture(app, ctx);
  CPS_ASSIGN_OR_RETURN(auto&& file, app.inputFile(ctx, kChoosePictureDialog));
  CPS_ASSIGN_OR_RETURN(auto&& picture, cps::ParseBMP(file.bytes));
  // A BMP stretched whole leaves no file to fit again.
  app.processStaged<StagedPictureSource>().take();
  return Json(stagePicture(app, std::move(picture), file.path));
}

cps::Result<Json> writePicture(Operation& op, const WritePictureRequest& req) {
  App& app = op.app();
  const auto staged = app.processStaged<StagedPicture>().get();
  if (!staged) return cps::fail(cps::Error::bridge(cps::ErrorCode::PictureRequired, "请先选择并转换 BMP 开机图"));
  CPS_TRY(requireConfirmation(req.confirmation, staged->confirmation));
  CPS_ASSIGN_OR_RETURN(auto&& session, op.writableRadio());

  // The held context replaces the operation's own for both the write and the read-back, so that a
  // cancel does not leave the picture half written or unchecked.
  auto held = op.runToEnd("开机图写入开始后不能取消，请等待完成");
  if (!held) return cps::fail(held.error());
  const cps::WriteWatch watch(*session);
  // Failures of the write and of its check go through here, so that each message adds that the
  // picture may be only partly written.
  const auto stopped = [&](cps::ErrorCode code, const cps::Error& cause, std::string_view context = {}) {
    return cps::fail(writeStopped(watch, code, cause, context, kPictureWayBack));
  };
  const auto total = static_cast<std::int64_t>(cps::kStartupPictureSize);
  op.progress(cps::Progress{.Stage = "picture-write", .Total = total, .Message = "写入开机图"});
  if (auto written = cps::WritePicture(*held, *session, *staged->picture,
                                       countProgress(op, "picture-write", "写入开机图 %d/%d B"));
      !written) {
    return stopped(cps::ErrorCode::PartialWrite, written.error(), "开机图写入中断：");
  }
  auto back = cps::readPicture(*held, *session);
  // The write finished but could not be checked, so this is reported as a partial write too.
  if (!back) return stopped(cps::ErrorCode::PartialWrite, cps::errorf("开机图写入后校验读取：%w", back.error()));
  if (back->ContainerSHA256 != staged->picture->ContainerSHA256) {
    return stopped(cps::ErrorCode::VerifyFailed, cps::errorf("开机图写入后 SHA-256 校验不一致"));
  }

  // Drops the picture just written. convertPicture takes no gate and may have staged another
  // during the write; that one has a different pointer and stays. Failed writes return earlier and
  // keep theirs staged.
  app.processStaged<StagedPicture>().takeIf(
      [&](const StagedPicture& current) { return current.picture == staged->picture; });
  app.logEvent("success", "开机图已写入并读回校验");
  return Json(pictureInfoFrom(*back, staged->path));
}

}  // namespace ui
