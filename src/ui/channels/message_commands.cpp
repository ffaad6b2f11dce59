#include "cps/channels/messages.hpp"
#include "cps/core/digest.hpp"
#include "ui/channels/lists.hpp"
#include "ui/core/app.hpp"
#include "ui/regions/region_steps.hpp"

namespace ui {
namespace {

const std::string kMessageCmdRegion = "messages";

}  // namespace

cps::Result<Json> readMessages(App& app, const cps::Context& ctx, const EmptyRequest&) {
  CPS_ASSIGN_OR_RETURN(auto&& gate, app.begin(ctx, "读取预置短信"));
  CPS_ASSIGN_OR_RETURN(auto&& read, readCommandRegions(app, gate, ctx, RegionAccess::Read, {kMessageCmdRegion}, "messages-read"));
  const cps::Bytes& region = read.regions.at(kMessageCmdRegion);
  auto messages = cps::DecodeMessages(region);
  if (!messages) return cps::fail(messages.error());
  return Json{{"messages", *messages}, {"sha256", cps::digestBytes(region)}};
}

cps::Result<Json> previewMessage(App& app, const cps::Context& ctx, const MessagePreviewRequest& req) {
  CPS_ASSIGN_OR_RETURN(auto&& gate, app.begin(ctx, "预检预置短信"));
  CPS_ASSIGN_OR_RETURN(auto&& read, readCommandRegions(app, gate, ctx, RegionAccess::Write, {kMessageCmdRegion}, "messages-preview-read"));
  CPS_ASSIGN_OR_RETURN(auto&& target, cps::PatchMessage(read.regions.at(kMessageCmdRegion), req.edit.index, req.edit.active, req.edit.text));
  return previewPatchedRegions(app, ctx, read, {{kMessageCmdRegion, std::move(target)}});
}

}  // namespace ui
