#include <algorithm>
#include <array>

#include "cps/core/crypto.hpp"
#include "cps/core/format.hpp"
#include "cps/session/password.hpp"
#include "cps/session/radio.hpp"
#include "cps/core/secret.hpp"

namespace cps {
namespace {

constexpr std::uint32_t kStartupPasswordAddress = 0x17000;
constexpr std::uint32_t kProgrammingKeyAddress = 0x18000;
constexpr std::uint32_t kNoStartupPassword = 0xFFFFFFFF;
constexpr std::size_t kStartupPasswordDigits = 6;
constexpr std::uint8_t kNoProgrammingKeyByte = 0xFF;

constexpr std::string_view kStartupKind = "startup";
constexpr std::string_view kProgrammingKind = "programming";

constexpr std::size_t kAuthRequestSize = 4 + kChallengeSize;
constexpr std::size_t kAuthReplySize = 8;
constexpr std::uint16_t kAuthReplyInner = 4;

// Areas whose contents tell an unlocked radio from one that answers zeros.
constexpr std::array<std::uint32_t, 5> kProbeAddresses = {0x11000, 0x13000, 0x19000, 0x20000, 0x000000};
constexpr std::size_t kProbeSize = kMaxBlock;

struct AccessProbe {
  std::uint32_t address = 0;
  Bytes bytes;
};

Error modifiedError(ErrorCode code, std::string message) {
  return Error::coded(code, std::move(message), true);
}

// The error as one that may have left the device modified.
Error markCredentialModified(const Error& error) {
  if (const Error* coded = error.find(ErrorKind::Coded)) return Error::coded(coded->code(), coded->text(), true);
  return modifiedError(ErrorCode::CredentialVerifyFailed, error.text());
}

bool overlaps(std::uint32_t first, std::size_t firstLength, std::uint32_t second, std::size_t secondLength) {
  return first < second + secondLength && second < first + firstLength;
}

bool allZero(std::span<const std::uint8_t> bytes) {
  return std::ranges::all_of(bytes, [](std::uint8_t b) { return b == 0; });
}

// The first probe area outside the block that reads non-zero. A locked radio answers
// reads with zeros, so only non-zero bytes prove read access.
Result<AccessProbe> findAccessProbe(Radio& radio, std::uint32_t address, std::size_t length) {
  for (std::uint32_t candidate : kProbeAddresses) {
    if (overlaps(candidate, kProbeSize, address, length)) continue;
    CPS_ASSIGN_OR_RETURN(auto&& bytes, radio.ReadBlock(candidate, kProbeSize));
    if (!allZero(bytes)) return AccessProbe{candidate, std::move(bytes)};
  }
  return fail(
      Error::coded(ErrorCode::AmbiguousReadAccess, "无法区分未锁定内存与被门控的零数据；没有可用的非零读取探针，未开始写入"));
}

// The block as the radio holds it now, wiped when dropped.
Result<SecretBytes> readCredentialBlock(Radio& radio, std::uint32_t address, std::size_t length) {
  CPS_ASSIGN_OR_RETURN(auto&& read, radio.ReadBlock(address, length));
  SecretBytes bytes;
  *bytes = std::move(read);
  return bytes;
}

Result<void> verifyReadBack(Radio& radio, std::uint32_t address, std::span<const std::uint8_t> expected) {
  auto readBack = readCredentialBlock(radio, address, expected.size());
  if (!readBack) {
    return fail(modifiedError(ErrorCode::CredentialVerifyFailed, "凭据写入后读取失败；设备可能需要重新连接后核对"));
  }
  if (!std::ranges::equal(**readBack, expected)) {
    return fail(modifiedError(ErrorCode::CredentialVerifyFailed, "凭据写入后回读不一致；结果未知，请断开并重新连接后检查"));
  }
  return {};
}

// An acknowledged write and a matching read-back prove nothing if read access changed
// in between.
Result<void> recheckProbe(Radio& radio, const AccessProbe& probe) {
  auto again = radio.ReadBlock(probe.address, kProbeSize);
  if (!again) return fail(markCredentialModified(again.error()));
  if (*again != probe.bytes) {
    return fail(modifiedError(ErrorCode::AccessChanged, "读取访问探针在操作期间发生变化；ACK 与回读不能证明写入成功"));
  }
  return {};
}

// Writes the block unless it already holds `bytes`, then proves the write; true when it
// was written.
Result<bool> replaceCredentialBlock(Radio& radio, std::uint32_t address, std::span<const std::uint8_t> bytes,
                                    const AccessProbe& probe) {
  CPS_ASSIGN_OR_RETURN(auto&& current, readCredentialBlock(radio, address, bytes.size()));
  if (std::ranges::equal(*current, bytes)) return false;

  if (auto written = radio.writeRawBlock(address, bytes); !written) {
    // The request may have reached the radio even though its answer did not come back.
    radio.faultCredentialSession();
    return fail(markCredentialModified(written.error()));
  }
  auto proven = verifyReadBack(radio, address, bytes);
  if (proven) proven = recheckProbe(radio, probe);
  if (!proven) {
    radio.faultCredentialSession();
    return fail(proven.error());
  }
  return true;
}

// Leaves the session in the access state of the new programming password.
Result<void> settleProgrammingAccess(Radio& radio, bool disabled, std::string_view newPassword, bool written) {
  const bool canWrite = radio.access().CanWrite;
  if (disabled) {
    radio.setAccess({.PasswordValid = 0, .Authenticated = true, .CanWrite = canWrite});
    return {};
  }
  radio.setAccess({.PasswordValid = 1, .Authenticated = false, .CanWrite = canWrite});
  auto authenticated = radio.Authenticate(newPassword);
  if (authenticated) return {};
  radio.faultCredentialSession();
  return fail(written ? markCredentialModified(authenticated.error()) : authenticated.error());
}

// The start-up password as the radio stores it, into `block`.
Result<void> encodeStartupPassword(std::string_view password, bool disable, std::span<std::uint8_t, 4> block) {
  if (disable) {
    LeView(block).setU32(0, kNoStartupPassword);
    return {};
  }
  if (password.size() != kStartupPasswordDigits) {
    return fail(Error::coded(ErrorCode::InvalidStartupPassword, "开机密码请输入 6 位数字"));
  }
  std::uint32_t value = 0;
  for (char digit : password) {
    if (digit < '0' || digit > '9') {
      secureWipe(&value, sizeof value);
      return fail(Error::coded(ErrorCode::InvalidStartupPassword, "开机数字密码只能包含 ASCII 数字 0–9"));
    }
    value = value * 10 + static_cast<std::uint32_t>(digit - '0');
  }
  LeView(block).setU32(0, value);
  secureWipe(&value, sizeof value);
  return {};
}

Result<SecretText> normalizeOrInvalid(std::string_view password, std::string_view label) {
  auto normalized = NormalizePassword(password);
  if (!normalized) return fail(Error::coded(ErrorCode::InvalidPassword, std::string(label) + normalized.error().text()));
  return normalized;
}

}  // namespace

void Radio::faultCredentialSession() { setAccess({.PasswordValid = access().PasswordValid}); }

Result<void> Radio::Authenticate(std::string_view password) {
  if (offline()) return fail(Error::coded(ErrorCode::OfflineProject, "离线 DAT 工程没有设备编程密码"));
  if (!isWriteCapableVersion(version_)) {
    return fail(Error::coded(ErrorCode::UnknownDevice, "编程密码认证适用于 8.01.xx 和 8.02.xx 应用协议"));
  }
  const std::uint8_t passwordValid = access().PasswordValid;
  if (passwordValid == 0) {
    setAccess({.PasswordValid = 0, .Authenticated = true, .CanWrite = true});
    return {};
  }
  if (passwordValid != 1) {
    return fail(Error::coded(ErrorCode::UnknownAccessState,
                             formatMessage("设备返回未知的密码访问状态 0x%02X；不会发送认证请求", passwordValid)));
  }

  CPS_ASSIGN_OR_RETURN(auto&& response, DeriveAuthenticationResponse(password, challenge_));
  SecretBlock<kAuthRequestSize> payload;
  LeView(*payload).setU16(0, command::kAuthResponse);
  LeView(*payload).setU16(2, kChallengeSize);
  std::ranges::copy(*response, payload->begin() + 4);
  auto reply = request(*payload, command::kAuthResult);
  device_->wipeLastFrame();
  if (!reply) return fail(errorf("等待编程密码认证结果：%w", reply.error()));

  ConstLeView result(*reply);
  if (reply->size() != kAuthReplySize || result.u16(2) != kAuthReplyInner) {
    faultCredentialSession();
    return fail(errorf("编程密码认证应答长度异常 %d B", reply->size()));
  }
  if (result.u8(4) != 0) {
    faultCredentialSession();
    return fail(Error::coded(ErrorCode::AuthRejected, "设备拒绝了当前编程密码；未自动重试，请重新连接后再输入"));
  }
  setAccess({.PasswordValid = passwordValid, .Authenticated = true, .CanWrite = true});
  return {};
}

Result<CredentialChangeResult> Radio::ChangeStartupPassword(std::string_view password, bool disable) {
  if (offline()) return fail(Error::coded(ErrorCode::OfflineProject, "离线 DAT 工程没有设备开机密码存储"));
  if (startLockFlag_ != 0) {
    return fail(Error::coded(ErrorCode::StartupPasswordLocked,
                             "电台报告开机密码保护。请在电台上完成开机解锁，再重新连接 CPS 修改密码"));
  }
  SecretBlock<4> block;
  CPS_TRY(encodeStartupPassword(password, disable, *block));
  return changeCredentialBlock(kStartupPasswordAddress, *block, kStartupKind, disable, {});
}

Result<CredentialChangeResult> Radio::ChangeProgrammingPassword(std::string_view currentPassword,
                                                                std::string_view newPassword,
                                                                std::string_view confirmation) {
  if (offline()) return fail(Error::coded(ErrorCode::OfflineProject, "离线 DAT 工程没有设备编程密码存储"));
  if (!isWriteCapableVersion(version_)) {
    return fail(Error::coded(ErrorCode::UnknownDevice, "修改编程密码适用于 8.01.xx 和 8.02.xx 应用协议"));
  }
  CPS_ASSIGN_OR_RETURN(auto&& next, normalizeOrInvalid(newPassword, ""));
  CPS_ASSIGN_OR_RETURN(auto&& confirmed, normalizeOrInvalid(confirmation, ""));
  if (*next != *confirmed) {
    return fail(Error::coded(ErrorCode::PasswordConfirmationMismatch, "新编程密码与确认输入不一致"));
  }
  CPS_ASSIGN_OR_RETURN(auto&& current, normalizeOrInvalid(currentPassword, "当前编程密码："));

  const std::uint8_t passwordValid = access().PasswordValid;
  if (passwordValid >= 2) {
    return fail(Error::coded(ErrorCode::UnknownAccessState,
                             formatMessage("设备返回未知的密码访问状态 0x%02X；未发送密码修改", passwordValid)));
  }
  if (passwordValid == 1) {
    CPS_TRY(Authenticate(*current));
  }
  if (!access().CanWrite) return fail(Error::coded(ErrorCode::ReadOnly, "当前应用版本不允许修改设备编程密码"));

  const bool disabled = (next)->empty();
  PasswordKey block;
  if (disabled) {
    block->fill(kNoProgrammingKeyByte);
  } else {
    CPS_ASSIGN_OR_RETURN(auto&& key, DerivePasswordKey(*next));
    block = std::move(key);
  }
  return changeCredentialBlock(kProgrammingKeyAddress, *block, kProgrammingKind, disabled, *next);
}

Result<CredentialChangeResult> Radio::changeCredentialBlock(std::uint32_t address, std::span<const std::uint8_t> bytes,
                                                            std::string_view kind, bool disabled,
                                                            std::string_view newPassword) {
  const Access now = access();
  if (live() && now.PasswordValid != 0 && !now.Authenticated) {
    CPS_TRY(ensureReadAccess());
  }
  if (!now.CanWrite) return fail(Error::coded(ErrorCode::ReadOnly, "认证成功且应用版本允许写入后才能修改凭据"));
  CPS_ASSIGN_OR_RETURN(auto&& probe, findAccessProbe(*this, address, bytes.size()));

  auto written = replaceCredentialBlock(*this, address, bytes, probe);
  device_->wipeLastFrame();
  if (!written) return fail(written.error());
  if (kind == kProgrammingKind) {
    CPS_TRY(settleProgrammingAccess(*this, disabled, newPassword, *written));
  }
  return CredentialChangeResult{.verified = true,
                                .changed = *written,
                                .kind = std::string(kind),
                                .disabled = disabled,
                                .reconnectRequired = true};
}

}  // namespace cps
