#pragma once

#include "cps/core/error.hpp"
#include "cps/session/radio.hpp"
#include "cps/core/secret.hpp"
#include "ui/core/json.hpp"
#include "ui/core/operation.hpp"

namespace ui {

// The password requests keep their texts in secrets, so the decoded copies are wiped
// once the command is done.

// authenticate
struct AuthenticateRequest {
  cps::SecretText password;
  static cps::Result<AuthenticateRequest> fromJson(const Json& args);
};

// changeStartupPassword
struct StartupPasswordRequest {
  cps::SecretText password;
  bool disable = false;
  static cps::Result<StartupPasswordRequest> fromJson(const Json& args);
};

// changeProgrammingPassword
struct ProgrammingPasswordRequest {
  cps::SecretText currentPassword;
  cps::SecretText newPassword;
  cps::SecretText confirmPassword;
  static cps::Result<ProgrammingPasswordRequest> fromJson(const Json& args);
};

// `verified`, `changed`, `kind`, `disabled`, `reconnectRequired`.
Json credentialChangeJson(const cps::CredentialChangeResult& result);

cps::Result<Json> authenticate(Operation& op, const AuthenticateRequest& req);
cps::Result<Json> changeStartupPassword(Operation& op, const StartupPasswordRequest& req);
cps::Result<Json> changeProgrammingPassword(Operation& op, const ProgrammingPasswordRequest& req);

}  // namespace ui
