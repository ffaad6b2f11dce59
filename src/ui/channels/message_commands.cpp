#include "cps/channels/messages.hpp"
#include "cps/core/digest.hpp"
#include "ui/channels/lists.hpp"
#include "ui/core/app.hpp"

namespace ui {
namespace {

const std::string kMessageCmdMessagesRegion = "messages";

}  // namespace

cps::Result<Json> readMessages(App& app, const cps::Context& ctx, const EmptyRequest&) {
  auto gate = app.begin(ctx, "读取预置短信");
  if (!gate) return cps::fail(gate.error());
  auto session = app.requireRadio();
  if (!session) return cps::fail(session.error());

  auto region = readListRegion(app, ctx, **session, kMessageCmdMessagesRegion, "messages-read");
  if (!region) return cps::fail(region.error());
  auto messages = cps::DecodeMessages(*region);
  if (!messages) return cps::fail(messages.error());
  return Json{{"messages", *messages}, {"sha256", cps::digestBytes(*region)}};
}

cps::Result<Json> previewMessage(App& app, const cps::Context& ctx, const MessagePreviewRequest& req) {
  auto gate = app.begin(ctx, "预检预置短信");
  if (!gate) return cps::fail(gate.error());
  auto session = app.requireWritableRadio();
  if (!session) return cps::fail(session.error());

  auto region = readListRegion(app, ctx, **session, kMessageCmdMessagesRegion, "messages-preview-read");
  if (!region) return cps::fail(region.error());
  auto target = cps::PatchMessage(*region, req.edit.index, req.edit.active, req.edit.text);
  if (!target) return cps::fail(target.error());
  return previewListRegion(app, ctx, *session, kMessageCmdMessagesRegion, std::move(*region), std::move(*target));
}

}  // namespace ui
