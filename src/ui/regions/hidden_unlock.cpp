#include "cps/core/crypto.hpp"
#include "ui/core/app.hpp"
#include "ui/regions/region_transaction.hpp"

namespace ui {
namespace {

constexpr std::size_t kAccessCodeBytes = 4;

// Every byte is compared, whatever the first difference, so the time taken tells
// nothing about the code.
bool accessCodeMatches(std::string_view given, std::string_view code) {
  if (given.size() != kAccessCodeBytes || code.size() != kAccessCodeBytes) return false;
  return cps::constantTimeEqualText(given, code);
}

}  // namespace

cps::Result<Json> unlockHidden(Operation& op, const HiddenUnlockRequest& req) {
  App& app = op.app();
  CPS_ASSIGN_OR_RETURN(auto&& session, op.writableRadio());
  if (!accessCodeMatches(req.password, app.dependencies().hiddenAccessCode)) {
    return cps::fail(cps::Error::bridge(cps::ErrorCode::HiddenPasswordIncorrect, "机身特殊设置口令不正确"));
  }

  CPS_ASSIGN_OR_RETURN(auto&& current, app.unlockHidden(session));
  return Json{{"status", current}};
}

}  // namespace ui
