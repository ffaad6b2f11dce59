/*
 * Decodes the password requests into secrets and runs the three password commands through one
 * shared routine, credentialCommand. Each command supplies the change to make on the radio and
 * what to answer on success. Authentication keeps the session open, while a changed password ends
 * it even on success, so the user has to reconnect. After a failure, the error decides whether the
 * session may stay.
 */
#include "ui/connection/security.hpp"

#include <initializer_list>
#include <type_traits>
#include <utility>

#include "cps/core/format.hpp"
#include "ui/core/app.hpp"
#include "ui/core/request.hpp"

namespace ui {
namespace {

// A JSON key paired with the request member that receives its text.
template <class Req>
using SecretMember = std::pair<std::string_view, cps::SecretText Req::*>;

// Reads the text members straight into their secrets; missing or null keys leave them
// empty, as for any request record.
template <class Req>
cps::Result<Req> decodeSecrets(const Json& args, std::initializer_list<SecretMember<Req>> members) {
  if (!args.is_object()) return cps::fail(detail::mismatch("", "object", args));
  // Value-initialized, so a member whose key is absent keeps its default, such as `disable` being
  // false.
  Req req{};
  for (const auto& [key, member] : members) {
    auto it = args.find(key);
    if (it == args.end() || it->is_null()) continue;
    // Numbers and other non-string values are refused instead of converted: a password sent as
    // 123456 fails, while "123456" is taken.
    if (!it->is_string()) return cps::fail(detail::mismatch(detail::memberPath("", key), "string", *it));
    (req.*member)->assign(it->template get_ref<const std::string&>());
  }
  return req;
}

// Closes the session and emits the resulting `status`, which it returns.
Status closeCredentialSession(App& app) {
  (void)app.closeRadio();
  // Taken after the close, so it describes the App without a session.
  Status current = app.snapshotStatus();
  (void)app.emit("status", current);
  return current;
}

// Looks for a coded error within the given one, since only that carries a code and the mark that
// the device may have been modified. A rejected password ends the session by its code alone, with
// no modification needed; an error with no coded part never does.
bool isModifiedOrSessionEnding(const cps::Error& error) {
  const cps::Error* coded = error.find(cps::ErrorKind::Coded);
  if (coded == nullptr) return false;
  return coded->hasCode(cps::ErrorCode::AuthRejected) || coded->hasCode(cps::ErrorCode::CredentialVerifyFailed) ||
         coded->mayHaveModifiedDevice();
}

// Closes the session after a rejected password, a failed verification or any error
// that may have modified the device; keeps it otherwise.
void closeAfterCredentialFailure(App& app, const cps::Error& error) {
  if (isModifiedOrSessionEnding(error)) closeCredentialSession(app);
}

// The shape of the three commands behind their gate: no cancelling, a cleared last
// error, the change on the current session, and on failure the close that the error
// calls for. `success` gets the change's value, or the session when there is none.
template <class Change, class Success>
cps::Result<Json> credentialCommand(Operation& op, Change change, Success success) {
  App& app = op.app();
  // Comes before any access to the radio, so if the operation cannot be made uncancellable, the
  // command ends with the device untouched.
  CPS_TRY(op.runToEnd("密码操作不能中途取消，请等待完成"));
  app.setLastError(std::nullopt);
  CPS_ASSIGN_OR_RETURN(auto&& session, op.radio());
  auto outcome = change(*session);
  // The session is closed first, where the error calls for it, so the page has the new status
  // event before it gets the error answer.
  if (!outcome) {
    closeAfterCredentialFailure(app, outcome.error());
    return cps::fail(outcome.error());
  }
  // Decided at compile time because a result of void has no value to pass on. Authenticate is such
  // a change, so its `success` takes the radio; the two password changes pass their
  // CredentialChangeResult.
  if constexpr (std::is_void_v<typename decltype(outcome)::value_type>) {
    return success(*session);
  } else {
    return success(*outcome);
  }
}

}  // namespace

cps::Result<AuthenticateRequest> AuthenticateRequest::fromJson(const Json& args) {
  return decodeSecrets<AuthenticateRequest>(args, {{"password", &AuthenticateRequest::password}});
}

cps::Result<StartupPasswordRequest> StartupPasswordRequest::fromJson(const Json& args) {
  // The secret goes through decodeSecrets, which also makes sure that `args` is an object; only
  // then is it searched for the plain flag.
  auto req = decodeSecrets<StartupPasswordRequest>(args, {{"password", &StartupPasswordRequest::password}});
  if (!req) return req;
  // Without the key, `disable` stays false and the request sets a password instead of clearing it.
  if (auto disable = args.find("disable"); disable != args.end()) {
    CPS_TRY(detail::readValue(*disable, req->disable, "disable"));
  }
  return req;
}

cps::Result<ProgrammingPasswordRequest> ProgrammingPasswordRequest::fromJson(const Json& args) {
  return decodeSecrets<ProgrammingPasswordRequest>(args,
                                                   {{"currentPassword", &ProgrammingPasswordRequest::currentPassword},
                                                    {"newPassword", &ProgrammingPasswordRequest::newPassword},
                                                    {"confirmPassword", &ProgrammingPasswordRequest::confirmPassword}});
}

Json credentialChangeJson(const cps::CredentialChangeResult& result) {
  return {{"verified", result.verified},
          {"changed", result.changed},
          {"kind", result.kind},
          {"disabled", result.disabled},
          {"reconnectRequired", result.reconnectRequired}};
}

cps::Result<Json> authenticate(Operation& op, const AuthenticateRequest& req) {
  App& app = op.app();
  return credentialCommand(
      op, [&](cps::Radio& radio) { return radio.Authenticate(*req.password); },
      [&](const cps::Radio& radio) -> cps::Result<Json> {
        // The session stays open, and this snapshot already reflects the access that the
        // authentication gave.
        Status current = app.snapshotStatus();
        (void)app.emit("status", current);
        app.logEvent("success", "设备编程密码认证成功");
        return Json{{"status", current}, {"authenticated", true}, {"writableNote", writableNote(radio)}};
      });
}

cps::Result<Json> changeStartupPassword(Operation& op, const StartupPasswordRequest& req) {
  App& app = op.app();
  return credentialCommand(
      op, [&](cps::Radio& radio) { return radio.ChangeStartupPassword(*req.password, req.disable); },
      [&](const cps::CredentialChangeResult& changed) -> cps::Result<Json> {
        // The change result belongs to credentialCommand's `outcome`, not to the session, so it
        // can still be used after this close.
        Status current = closeCredentialSession(app);
        app.logEvent("success",
                 cps::formatMessage("开机数字密码已%s并读回校验；请重新连接设备", req.disable ? "清除" : "设置"));
        // The outer `reconnectRequired` is true whatever the nested result says, because the
        // session has just been closed.
        return Json{{"result", credentialChangeJson(changed)},
                    {"status", current},
                    {"reconnectRequired", true},
                    {"message", "开机数字密码已读回校验。连接已关闭，请重新连接设备后再继续。"}};
      });
}

cps::Result<Json> changeProgrammingPassword(Operation& op, const ProgrammingPasswordRequest& req) {
  App& app = op.app();
  return credentialCommand(
      op,
      [&](cps::Radio& radio) {
        // All three texts go to the radio session as entered; this handler does not compare the
        // new password with its confirmation.
        return radio.ChangeProgrammingPassword(*req.currentPassword, *req.newPassword, *req.confirmPassword);
      },
      [&](const cps::CredentialChangeResult& changed) -> cps::Result<Json> {
        Status current = closeCredentialSession(app);
        // The request has no flag for clearing, so the wording follows the result's `disabled`,
        // unlike changeStartupPassword, which goes by its request.
        app.logEvent("success", cps::formatMessage("设备编程密码已%s并验证；请重新连接设备",
                                               changed.disabled ? "清除" : "设置或更换"));
        return Json{{"result", credentialChangeJson(changed)},
                    {"status", current},
                    {"reconnectRequired", true},
                    {"message", changed.disabled ? "编程密码已清除并读回校验。连接已关闭，重新连接后无需认证。"
                                                 : "编程密码已通过新的正常认证验证。连接已关闭，请重新连接设备后用新密码认证。"}};
      });
}

}  // namespace ui
