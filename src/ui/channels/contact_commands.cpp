/*
 * Reads one contact book or previews a change to one of its entries. The kind in the request
 * selects the region; both commands resolve it first, then read that region and work on its bytes.
 * The preview hands the patched bytes to previewPatchedRegions together with the read they came
 * from.
 */
#include "cps/channels/contacts.hpp"
#include "cps/core/digest.hpp"
#include "cps/core/utf8.hpp"
#include "ui/channels/lists.hpp"
#include "ui/core/app.hpp"
#include "ui/regions/region_steps.hpp"

namespace ui {
namespace {

// Checked before the radio is looked at.
cps::Result<const cps::ContactKind*> contactCmdKind(std::string_view kind) {
  const cps::ContactKind* found = cps::LookupContactKind(cps::utf8::trimWhiteSpace(kind));
  if (found == nullptr) return cps::fail(cps::Error::bridge(cps::ErrorCode::InvalidKind, "联系人类型必须是 dtmf 或 five_tone"));
  return found;
}

}  // namespace

cps::Result<Json> readContacts(Operation& op, const ContactsReadRequest& req) {
  auto kind = contactCmdKind(req.kind);
  if (!kind) return cps::fail(kind.error());
  const std::string id((*kind)->RegionID);
  CPS_ASSIGN_OR_RETURN(auto&& read, readCommandRegions(op, RegionAccess::Read, {id}, "contacts-read"));
  const cps::Bytes& region = read.regions.at(id);
  CPS_ASSIGN_OR_RETURN(auto&& contacts, cps::DecodeContacts(region));
  // The kind is echoed as sent, including spaces that the lookup trimmed.
  return Json{{"kind", req.kind}, {"label", (*kind)->Label}, {"contacts", contacts}, {"sha256", cps::digestBytes(region)}};
}

cps::Result<Json> previewContact(Operation& op, const ContactPreviewRequest& req) {
  CPS_ASSIGN_OR_RETURN(auto&& kind, contactCmdKind(req.kind));
  const std::string id((kind)->RegionID);
  CPS_ASSIGN_OR_RETURN(auto&& read, readCommandRegions(op, RegionAccess::Write, {id}, "contacts-preview-read"));
  // Patches the whole region image, so entries other than the chosen index travel along from the
  // read.
  CPS_ASSIGN_OR_RETURN(auto&& target, cps::PatchContact(read.regions.at(id), req.edit.index, req.edit.name, req.edit.code));
  return previewPatchedRegions(op, read, {{id, std::move(target)}});
}

}  // namespace ui
