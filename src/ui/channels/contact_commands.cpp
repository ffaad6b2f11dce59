#include "cps/channels/contacts.hpp"
#include "cps/core/digest.hpp"
#include "cps/text/ascii_text.hpp"
#include "ui/channels/lists.hpp"
#include "ui/core/app.hpp"

namespace ui {
namespace {

cps::Result<const cps::ContactKind*> contactCmdContactKind(std::string_view kind) {
  const cps::ContactKind* found = cps::LookupContactKind(cps::trimSpace(kind));
  if (found == nullptr) return cps::fail(cps::Error::bridge("invalid_kind", "联系人类型必须是 dtmf 或 five_tone"));
  return found;
}

}  // namespace

cps::Result<Json> readContacts(App& app, const cps::Context& ctx, const ContactsReadRequest& req) {
  auto gate = app.begin(ctx, "读取联系人");
  if (!gate) return cps::fail(gate.error());
  auto kind = contactCmdContactKind(req.kind);
  if (!kind) return cps::fail(kind.error());
  auto session = app.requireRadio();
  if (!session) return cps::fail(session.error());

  auto region = readListRegion(app, ctx, **session, std::string((*kind)->RegionID), "contacts-read");
  if (!region) return cps::fail(region.error());
  auto contacts = cps::DecodeContacts(*region);
  if (!contacts) return cps::fail(contacts.error());
  return Json{{"kind", req.kind}, {"label", (*kind)->Label}, {"contacts", *contacts}, {"sha256", cps::digestBytes(*region)}};
}

cps::Result<Json> previewContact(App& app, const cps::Context& ctx, const ContactPreviewRequest& req) {
  auto gate = app.begin(ctx, "预检联系人");
  if (!gate) return cps::fail(gate.error());
  auto kind = contactCmdContactKind(req.kind);
  if (!kind) return cps::fail(kind.error());
  auto session = app.requireWritableRadio();
  if (!session) return cps::fail(session.error());

  const std::string id((*kind)->RegionID);
  auto region = readListRegion(app, ctx, **session, id, "contacts-preview-read");
  if (!region) return cps::fail(region.error());
  auto target = cps::PatchContact(*region, req.edit.index, req.edit.name, req.edit.code);
  if (!target) return cps::fail(target.error());
  return previewListRegion(app, ctx, *session, id, std::move(*region), std::move(*target));
}

}  // namespace ui
