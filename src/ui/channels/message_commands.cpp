#include "cps/channels/messages.hpp"
#include "cps/core/digest.hpp"
#include "ui/channels/lists.hpp"
#include "ui/core/app.hpp"
#include "ui/regions/region_steps.hpp"

namespace ui {
namespace {

const std::string kMessageCmdRegion = "messages";

}  // namespace

cps::Result<Json> readMessages(Operation& op, const EmptyRequest&) {
  CPS_ASSIGN_OR_RETURN(auto&& read, readCommandRegions(op, RegionAccess::Read, {kMessageCmdRegion}, "messages-read"));
  const cps::Bytes& region = read.regions.at(kMessageCmdRegion);
  CPS_ASSIGN_OR_RETURN(auto&& messages, cps::DecodeMessages(region));
  return Json{{"messages", messages}, {"sha256", cps::digestBytes(region)}};
}

cps::Result<Json> previewMessage(Operation& op, const MessagePreviewRequest& req) {
  CPS_ASSIGN_OR_RETURN(auto&& read, readCommandRegions(op, RegionAccess::Write, {kMessageCmdRegion}, "messages-preview-read"));
  CPS_ASSIGN_OR_RETURN(auto&& target, cps::PatchMessage(read.regions.at(kMessageCmdRegion), req.edit.index, req.edit.active, req.edit.text));
  return previewPatchedRegions(op, read, {{kMessageCmdRegion, std::move(target)}});
}

}  // namespace ui
