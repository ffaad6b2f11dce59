/*
 * Writes the start-up picture from a file or saves the radio's own as PNG. Writing goes from
 * choosePicture through the user's confirmation to writePicture; reading decodes the image in the
 * reply and stores it. Both return the reply without its images and describe it with pictureText.
 */
#include "cps/core/digest.hpp"
#include "cps/core/format.hpp"
#include "cps/platform/files.hpp"
#include "shell/cli/verbs.hpp"

namespace shell::cli {

namespace {

using ui::Json;

// The page shows the picture itself; a terminal is told its shape.
std::string pictureText(const Json& picture) {
  return cps::formatMessage("开机图 %d×%d（源图 %d×%d，%d 位）：%d B，SHA-256 %s", picture.value("width", 0),
                            picture.value("height", 0), picture.value("sourceWidth", 0), picture.value("sourceHeight", 0),
                            picture.value("sourceBpp", 0), picture.value("containerBytes", 0),
                            picture.value("containerSha256", std::string()));
}

// The images are in the files; the JSON document keeps the rest.
Json withoutImages(Json picture) {
  // Erasing a key that an object lacks does nothing, so one function serves replies with either
  // image or none.
  picture.erase("pngBase64");
  picture.erase("sourcePngBase64");
  return picture;
}

cps::Result<VerbOutcome> writePicture(VerbSession& session) {
  CPS_TRY(session.open());
  CPS_ASSIGN_OR_RETURN(auto&& chosen, session.callWithFile("choosePicture", Json::object(), session.invocation().file));
  CPS_TRY(session.confirm("将写入" + pictureText(chosen)));
  // Hands back the confirmation that choosePicture gave out for this picture.
  const Json args{{"confirmation", chosen.value("confirmation", std::string())}};
  CPS_ASSIGN_OR_RETURN(auto&& written, session.call("writePicture", args));
  // The text is built from the reply to the write, not from the preview the user confirmed.
  return VerbOutcome{withoutImages(written), "已写入并读回校验" + pictureText(written)};
}

cps::Result<VerbOutcome> readPicture(VerbSession& session) {
  const Invocation& in = session.invocation();
  CPS_TRY(session.open());
  CPS_ASSIGN_OR_RETURN(auto&& picture, session.call("readPicture"));
  // The image has to be decoded before withoutImages takes the reply over and erases it.
  CPS_ASSIGN_OR_RETURN(auto&& png, cps::decodeBase64("开机图 PNG", picture.value("pngBase64", std::string())));
  CPS_TRY(cps::writeResourceFile(in.output, png));
  Json summary = withoutImages(std::move(picture));
  summary["path"] = in.output;
  return VerbOutcome{summary, pictureText(summary) + "\n已保存：" + in.output};
}

}  // namespace

void addPictureVerbs(VerbTable& table) {
  table.emplace("picture write", writePicture);
  table.emplace("picture read", readPicture);
}

}  // namespace shell::cli
