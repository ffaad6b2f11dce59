#pragma once

#include <array>
#include <chrono>
#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "cps/core/error.hpp"
#include "cps/core/le_view.hpp"
#include "sim_frame.hpp"

namespace radiosim {

inline constexpr std::uint32_t kWindowSize = 0x1FF000;
inline constexpr std::size_t kMaxBlock = 128;
inline constexpr std::uint32_t kProtectedFirst = 0x17000;
inline constexpr std::uint32_t kProtectedLast = 0x18FFF;
inline constexpr std::uint32_t kStartupPasswordAddress = 0x17000;
inline constexpr std::uint32_t kProgrammingKeyAddress = 0x18000;
inline constexpr std::size_t kProgrammingKeySize = 16;

using ProgrammingKey = std::array<std::uint8_t, kProgrammingKeySize>;

// Command identifiers of the radio's application.
namespace id {
inline constexpr std::uint16_t kHandshake = 0x02BC;
inline constexpr std::uint16_t kHandshakeReply = 0x02BD;
inline constexpr std::uint16_t kRead = 0x02C3;
inline constexpr std::uint16_t kReadReply = 0x02C4;
inline constexpr std::uint16_t kWrite = 0x02C5;
inline constexpr std::uint16_t kWriteReply = 0x02C6;
inline constexpr std::uint16_t kAuthResponse = 0x02D5;
inline constexpr std::uint16_t kAuthResult = 0x02D6;
inline constexpr std::uint16_t kReboot = 0x05DD;
// Carried by the frame the OtherIdBefore fault slips in; no request expects it.
inline constexpr std::uint16_t kUnsolicited = 0x0300;
}  // namespace id

struct Options {
  // The handshake's version field (at most 16 bytes are sent).
  std::string Version = "8.01.49";
  // Unset: 1 while a programming password key is stored at 0x18000, else 0.
  std::optional<std::uint8_t> PasswordValid = std::nullopt;
  std::uint8_t StartLockFlag = 0;
  std::uint8_t ParamsVersion = 0;
  // Frames in the clear, Bluetooth request forms, payloads of at most 191 bytes.
  bool bluetooth = false;
  // Each exchange takes as long as its bytes need at 38400 baud, 10 bits a byte.
  bool wireTime = false;
};

// Faults that apply to a number of replies (or requests, for the write faults).
enum class Fault {
  DropReply,      // the reply is not sent
  CorruptCrc,     // the reply's CRC is wrong
  WrongTrailer,   // the reply ends in a wrong trailer
  GarbageBefore,  // stray bytes precede the reply
  OtherIdBefore,  // a well-formed frame with an identifier nobody asked for precedes the reply
  LateReply,      // a block request gets the reply of the block request before it
  ZeroReads,      // reads answer zeros, as a locked radio does
  StuckWrite,     // a write is acknowledged but memory keeps its bytes
  RejectCredentialWrite,   // a credential block write is not answered and not stored
  CorruptCredentialWrite,  // a credential block write is acknowledged but stored altered
  MalformedAuthResult,     // the authentication result comes 12 bytes long
  RejectAuthentication,    // authentication is rejected whatever the response
};
inline constexpr std::size_t kFaultCount = static_cast<std::size_t>(Fault::RejectAuthentication) + 1;
inline constexpr unsigned kAlways = UINT_MAX;

struct Stats {
  unsigned handshakes = 0;
  unsigned reads = 0;
  unsigned writes = 0;
  unsigned reboots = 0;
  unsigned authentications = 0;
  // Well-formed frames the radio did not answer: wrong session, layout, range, protected
  // or locked area, rejected credential write, unknown command.
  unsigned refused = 0;
  // Noise and malformed frames skipped by the receiver.
  unsigned malformed = 0;
};

// A write the radio accepted (stuck writes included).
struct WrittenBlock {
  std::uint32_t address = 0;
  std::size_t length = 0;
  bool operator==(const WrittenBlock&) const = default;
};

// The radio's end of a transport.
class Port {
 public:
  virtual ~Port() = default;
  // Delivers the radio's bytes to the program once `wireTime` has passed.
  virtual void send(cps::Bytes bytes, std::chrono::nanoseconds wireTime) = 0;
  // The link dies: the program sees its stream end after what was already sent.
  virtual void hangUp() = 0;
};

// What serves the radio's end of a transport: the simulated application or boot loader.
class Peer {
 public:
  virtual ~Peer() = default;
  // Plugs a transport in; a transport plugged in before is hung up.
  virtual void attach(std::shared_ptr<Port> port) = 0;
  // Bytes the program sent.
  virtual void receive(std::span<const std::uint8_t> bytes) = 0;
};

// A simulated radio application: memory window, handshake, session, challenge-response
// authentication, block access with the credential blocks, reboot, and faults on
// request. All members are safe to call from any thread.
class SimRadio : public Peer {
 public:
  explicit SimRadio(Options options = {});

  Options options() const;
  void setOptions(Options options);

  // The whole memory window, credential area included.
  cps::Bytes memory() const;
  cps::Result<cps::Bytes> peek(std::uint32_t address, std::size_t length) const;
  cps::Result<void> poke(std::uint32_t address, std::span<const std::uint8_t> bytes);
  // Overlays an image of at most the window's size from address 0.
  cps::Result<void> loadImage(std::span<const std::uint8_t> image);
  cps::Result<void> loadImageFile(const std::string& path);

  // 0xFFFFFFFF: no start-up password.
  void setStartupPassword(std::uint32_t value);
  std::uint32_t startupPassword() const;
  // Sixteen 0xFF bytes: no programming password.
  void setProgrammingKey(const ProgrammingKey& key);
  ProgrammingKey programmingKey() const;

  // Arms `fault` for the next `count` replies (kAlways: every one; 0 disarms it).
  void inject(Fault fault, unsigned count = 1);
  // Arms `fault` for `count` replies once the `request`-th request from now (1: the next
  // one) arrives, so that a fault lands in the middle of an operation.
  void injectAt(Fault fault, unsigned request, unsigned count = 1);
  // Replies take as long as their bytes need at the radio's line speed from now on, or no time.
  void setWireTime(bool on);
  unsigned armed(Fault fault) const;
  // The link dies after `replies` more replies; 0 kills it now.
  void dieAfter(unsigned replies);
  // Writes covering `address` are acknowledged but not stored.
  void stickAt(std::uint32_t address);
  // A stored write to the block at `from` also lands at `to`, as a write that disturbs
  // another block does.
  void mirrorWrites(std::uint32_t from, std::uint32_t to);
  // Every fault off (a dead link stays dead).
  void clearFaults();

  Stats stats() const;
  std::vector<WrittenBlock> writeLog() const;
  // How many times since resetStats a fault changed what the radio did (a reply or a
  // write it altered, a link it ended): nought when armed faults were never reached.
  unsigned faulted() const;
  // `length` bytes from `address` as the accepted writes since resetStats carried them
  // (stuck ones too), the memory's own where none wrote: what the program meant the
  // radio to hold.
  cps::Result<cps::Bytes> intended(std::uint32_t address, std::size_t length) const;
  void resetStats();
  // The session number of the last handshake; nothing before one or after a reboot.
  std::optional<std::uint32_t> session() const;
  std::array<std::uint8_t, 16> challenge() const;
  bool alive() const;

  // Plugs a transport in: the link is alive again and no session is open. A transport
  // plugged in before is hung up.
  void attach(std::shared_ptr<Port> port) override;
  // Bytes the program sent; replies go out through the attached port.
  void receive(std::span<const std::uint8_t> bytes) override;

 private:
  struct Outgoing {
    cps::Bytes bytes;
    std::chrono::nanoseconds wireTime;
  };
  struct Block {
    std::uint32_t address;
    std::size_t length;
  };
  struct ScheduledFault {
    Fault fault;
    unsigned requestsLeft;
    unsigned count;
  };

  std::optional<cps::Bytes> answer(std::span<const std::uint8_t> request);
  std::optional<cps::Bytes> answerHandshake(cps::ConstLeView request);
  std::optional<cps::Bytes> answerRead(cps::ConstLeView request);
  std::optional<cps::Bytes> answerWrite(cps::ConstLeView request);
  std::optional<cps::Bytes> answerAuthentication(cps::ConstLeView request);
  bool credentialWriteAllowed(const Block& block);
  void reboot(cps::ConstLeView request);
  std::optional<Block> blockOf(cps::ConstLeView request) const;
  bool writeLayoutValid(cps::ConstLeView request, std::size_t length) const;
  bool overlapsProtected(const Block& block) const;
  bool writeSticks(const Block& block);
  bool locked() const;
  std::uint8_t passwordValid() const;
  std::nullopt_t refuse();

  cps::Bytes delayed(cps::Bytes reply);
  std::optional<Outgoing> transmit(const Request& request, cps::Bytes reply);
  bool consume(Fault fault);
  void armScheduled();
  bool replySent();

  mutable std::mutex mu_;
  Options options_;
  cps::Bytes memory_;
  RequestParser parser_;
  std::weak_ptr<Port> port_;
  bool alive_ = true;
  std::optional<std::uint32_t> session_;
  // Read and write access of the session: granted at the handshake when no programming
  // password is set, else by an accepted authentication.
  bool authenticated_ = false;
  std::array<std::uint8_t, 16> challenge_{};
  std::optional<cps::Bytes> previousBlockReply_;

  std::array<unsigned, kFaultCount> armed_{};
  std::vector<ScheduledFault> scheduled_;
  std::optional<unsigned> repliesBeforeDeath_;
  std::set<std::uint32_t> stuckAddresses_;
  std::map<std::uint32_t, std::uint32_t> mirroredWrites_;

  Stats stats_;
  std::size_t malformedBase_ = 0;
  std::vector<WrittenBlock> writeLog_;
  // The data of each accepted write in writeLog_, in the same order.
  std::vector<cps::Bytes> writeData_;
  unsigned faulted_ = 0;
};

}  // namespace radiosim
