#include <openssl/crypto.h>

#include <algorithm>

#include "ui/core/app.hpp"

namespace ui {
namespace {

constexpr std::size_t kAccessCodeBytes = 4;

// Every byte is compared, whatever the first difference, so the time taken tells
// nothing about the code.
bool accessCodeMatches(std::string_view given, std::string_view code) {
  if (given.size() != kAccessCodeBytes || code.size() != kAccessCodeBytes) return false;
  return CRYPTO_memcmp(given.data(), code.data(), kAccessCodeBytes) == 0;
}

}  // namespace

bool App::hiddenAllowed(const std::shared_ptr<cps::Radio>& session) {
  std::lock_guard lock(mu);
  return session != nullptr && session_ && session == session_->radio() && session_->hiddenUnlocked();
}

cps::Result<void> App::checkHiddenWrite(const std::shared_ptr<cps::Radio>& session, const cps::Region& region,
                                        std::span<const std::uint8_t> before, std::span<const std::uint8_t> target) {
  if (!region.Policy.NeedsHiddenUnlock || std::ranges::equal(before, target) || hiddenAllowed(session)) return {};
  return cps::fail(cps::Error::bridge("hidden_unlock_required", "请先使用机身特殊设置口令认证隐藏功能"));
}

cps::Result<Json> App::unlockHidden(const cps::Context& ctx, const HiddenUnlockRequest& req) {
  CPS_ASSIGN_OR_RETURN(auto&& gate, begin(ctx, "认证隐藏功能"));
  CPS_ASSIGN_OR_RETURN(auto&& session, gate.writableRadio());
  if (!accessCodeMatches(req.password, dependencies().hiddenAccessCode)) {
    return cps::fail(cps::Error::bridge("hidden_password_incorrect", "机身特殊设置口令不正确"));
  }

  std::lock_guard lock(mu);
  if (!session_ || session_->radio() != session) {
    return cps::fail(cps::Error::bridge("not_connected", "当前电台会话已关闭"));
  }
  session_->unlockHidden();
  return Json{{"status", statusLocked()}};
}

}  // namespace ui
