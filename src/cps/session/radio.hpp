#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "cps/core/le_view.hpp"
#include "cps/link/link.hpp"
#include "cps/session/block_device.hpp"

namespace cps {

inline constexpr std::uint32_t kWindowSize = 0x1FF000;
inline constexpr std::size_t kMaxBlock = 128;
inline constexpr std::uint32_t kProtectedFirst = 0x17000;
inline constexpr std::uint32_t kProtectedLast = 0x18FFF;

// Application command identifiers.
namespace command {
inline constexpr std::uint16_t kHandshake = 0x02BC;
inline constexpr std::uint16_t kHandshakeReply = 0x02BD;
inline constexpr std::uint16_t kRead = 0x02C3;
inline constexpr std::uint16_t kReadReply = 0x02C4;
inline constexpr std::uint16_t kWrite = 0x02C5;
inline constexpr std::uint16_t kWriteReply = 0x02C6;
inline constexpr std::uint16_t kAuthResponse = 0x02D5;
inline constexpr std::uint16_t kAuthResult = 0x02D6;
inline constexpr std::uint16_t kReboot = 0x05DD;
}  // namespace command

// "8.01.xx" and "8.02.xx" can be written to.
bool isWriteCapableVersion(std::string_view version);
// The version field's text: up to the first zero byte or non-printable byte, trimmed,
// cut at "@" and trimmed again.
std::string normalizeVersionField(std::span<const std::uint8_t> field);

// The outcome of a credential change that was read back and verified.
struct CredentialChangeResult {
  bool verified = false;
  bool changed = false;   // the block differed and was written
  std::string kind;       // "startup" or "programming"
  bool disabled = false;  // the password was cleared
  bool reconnectRequired = false;
};

// What a session may do. Authentication and credential changes alter it on the
// operation's thread while status polls read it on others.
struct Access {
  std::uint8_t PasswordValid = 0;
  bool Authenticated = false;
  bool CanWrite = false;

  bool operator==(const Access&) const = default;
};

class LinkDevice;

// One session with the radio's application, or an offline memory image.
class Radio {
 public:
  // Serial session (scrambled frames); runs the handshake.
  static Result<std::shared_ptr<Radio>> OpenRadio(std::shared_ptr<Link> link);
  // Bluetooth session (frames in the clear); runs the handshake and checks the version.
  static Result<std::shared_ptr<Radio>> OpenBluetoothRadio(std::shared_ptr<Link> link);
  // Offline session over a memory image of exactly kWindowSize bytes.
  static std::shared_ptr<Radio> OpenOffline(Bytes image, std::string version = "DAT 0.56");

  Result<Bytes> ReadBlock(std::uint32_t address, std::size_t length);
  Result<void> WriteBlock(std::uint32_t address, std::span<const std::uint8_t> data);
  // Writes without the protected-range check; for the credential flows only.
  Result<void> writeRawBlock(std::uint32_t address, std::span<const std::uint8_t> data);
  Result<void> Reboot();
  Result<void> ensureReadAccess() const;

  // One request and its reply within 3 s; frames with other identifiers are skipped.
  Result<Bytes> request(std::span<const std::uint8_t> payload, std::uint16_t expectedReply);

  // ---- device authentication and credentials (radio_auth.cpp) ----
  // Answers the handshake's challenge with the password; updates Authenticated and
  // CanWrite. A rejected password is not retried.
  Result<void> Authenticate(std::string_view password);
  // Sets the start-up password (six ASCII digits) or, with `disable`, clears it.
  Result<CredentialChangeResult> ChangeStartupPassword(std::string_view password, bool disable);
  // Sets, replaces or (with an empty new password) clears the programming password.
  Result<CredentialChangeResult> ChangeProgrammingPassword(std::string_view currentPassword, std::string_view newPassword,
                                                           std::string_view confirmation);
  // After a failed credential check: neither read access nor writes.
  void faultCredentialSession();

  bool AuthenticationRequired() const;
  bool AuthenticationSupported() const;
  bool WriteVersionSupported() const;
  bool RebootSupported() const;
  bool AprsTxChannelABSupported() const;
  bool SerialDisconnected() const;

  bool live() const { return device_->live(); }
  bool bluetooth() const { return device_->bluetooth(); }
  const std::array<std::uint8_t, 16>& challenge() const { return challenge_; }
  // The offline image (empty span for a live session).
  std::span<const std::uint8_t> memory() const { return device_->image(); }
  // How many writes have changed the offline image so far (0 for a live session); safe
  // from any thread.
  std::uint64_t memoryChanges() const { return device_->imageChanges(); }
  // How many block writes have gone out to the radio (whether or not a reply came) or
  // into the image so far: a writer that sees it unchanged left the radio as it was.
  // Safe from any thread.
  std::uint64_t blockWritesSent() const { return device_->blockWritesSent(); }

  // A consistent copy of the access state; safe from any thread.
  Access access() const;
  void setAccess(const Access& access);

  // Set when the session opens, constant afterwards.
  std::uint32_t session() const { return session_; }
  const std::string& version() const { return version_; }
  std::uint8_t startLockFlag() const { return startLockFlag_; }
  std::uint8_t paramsVersion() const { return paramsVersion_; }
  bool offline() const { return !live(); }

 private:
  explicit Radio(std::unique_ptr<BlockDevice> device) : device_(std::move(device)) {}
  // Opens the session over a live device by its handshake.
  static Result<std::shared_ptr<Radio>> openLive(std::unique_ptr<LinkDevice> device);
  Result<void> acceptHandshake(std::span<const std::uint8_t> reply);

  // Writes a credential block between an access probe and a read-back, then settles the
  // programming password's access state.
  Result<CredentialChangeResult> changeCredentialBlock(std::uint32_t address, std::span<const std::uint8_t> bytes,
                                                       std::string_view kind, bool disabled,
                                                       std::string_view newPassword);

  mutable std::mutex accessMu_;
  Access access_;
  std::unique_ptr<BlockDevice> device_;
  std::uint32_t session_ = 0;
  std::string version_;
  std::uint8_t startLockFlag_ = 0;
  std::uint8_t paramsVersion_ = 0;
  std::array<std::uint8_t, 16> challenge_{};
};

}  // namespace cps
