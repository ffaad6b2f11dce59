/*
 * Simulates the radio on top of a flat byte memory. receive() feeds the parser, and for each
 * well-formed request answer() picks a handler by the 16-bit id, the handler checks the request
 * and builds a reply payload, and transmit() applies armed faults and frames it. A handshake sets
 * the session number and a fresh challenge; block requests must carry that session, and real data
 * is read or written only while the session is authenticated. mu_ guards this state: the public
 * methods take it, and helpers such as answer() and consume() expect it to be held.
 */
#include "sim_radio.hpp"

#include <algorithm>
#include <fstream>
#include <utility>

#include <fmt/format.h>

#include "cps/core/random.hpp"
#include "sim_calibration.hpp"
#include "sim_credentials.hpp"

namespace radiosim {
namespace {

constexpr std::size_t kHandshakeRequestSize = 28;
constexpr std::size_t kHandshakeReplySize = 56;
constexpr std::size_t kBlockRequestSize = 16;
constexpr std::size_t kReadReplyHeader = 12;
constexpr std::size_t kWriteReplySize = 8;
constexpr std::size_t kBluetoothWriteSize = 144;
// The length field at offset 2 of the 28-byte handshake differs by transport: Bluetooth counts the
// bytes after the first four (28 - 4 = 24), while serial must say 4.
constexpr std::uint16_t kSerialHandshakeInner = 4;
constexpr std::uint16_t kBluetoothHandshakeInner = 24;
constexpr std::uint16_t kBlockRequestInner = 12;
constexpr std::uint8_t kSerialWriteForm = 0;
constexpr std::uint8_t kBluetoothWriteForm = 1;
constexpr std::size_t kAuthRequestSize = 4 + 16;
constexpr std::size_t kAuthResultSize = 8;
constexpr std::size_t kMalformedAuthResultSize = 12;
constexpr std::uint8_t kAuthAccepted = 0;
constexpr std::uint8_t kAuthRejected = 1;
constexpr std::size_t kStartupPasswordSize = 4;

// Ends in a lone header byte, so the program's hunt must cope with 0xAB 0xAB 0xCD.
constexpr std::array<std::uint8_t, 5> kGarbage = {0x55, 0xAB, 0x00, 0xCD, 0xAB};

cps::Bytes unsolicitedPayload() {
  cps::Bytes payload(8, 0);
  cps::LeView view(payload);
  view.setU16(0, id::kUnsolicited);
  view.setU16(2, static_cast<std::uint16_t>(payload.size() - 4));
  return payload;
}

ProgrammingKey keyIn(const cps::Bytes& memory) {
  ProgrammingKey key;
  std::copy_n(memory.begin() + kProgrammingKeyAddress, key.size(), key.begin());
  return key;
}

// The sum is made in 64 bits, so it cannot wrap: 0xFFFFFFF0 + 0x20 gives 0x100000010 and not 0x10.
bool inWindow(std::uint64_t address, std::size_t length) { return address + length <= kWindowSize; }

cps::Error outsideWindow(std::uint32_t address, std::size_t length) {
  return cps::Error::plain(fmt::format("0x{:06X}+{} lies outside the memory window", address, length));
}

}  // namespace

// Everything outside the calibration sector starts as 0xFF, the stored key included, so a new
// radio has no programming password.
SimRadio::SimRadio(Options options) : options_(std::move(options)), memory_(kWindowSize, 0xFF) {
  const cps::Bytes calibration = plausibleCalibrationSector();
  std::ranges::copy(calibration, memory_.begin() + kCalibrationAddress);
}

Options SimRadio::options() const {
  std::lock_guard lock(mu_);
  return options_;
}

void SimRadio::setOptions(Options options) {
  std::lock_guard lock(mu_);
  options_ = std::move(options);
}

cps::Bytes SimRadio::memory() const {
  std::lock_guard lock(mu_);
  return memory_;
}

cps::Result<cps::Bytes> SimRadio::peek(std::uint32_t address, std::size_t length) const {
  if (!inWindow(address, length)) return cps::fail(outsideWindow(address, length));
  std::lock_guard lock(mu_);
  auto first = memory_.begin() + address;
  return cps::Bytes(first, first + static_cast<std::ptrdiff_t>(length));
}

cps::Result<cps::Bytes> SimRadio::intended(std::uint32_t address, std::size_t length) const {
  // peek() takes mu_ itself, so the lock below may only be taken after it returns.
  CPS_ASSIGN_OR_RETURN(auto&& bytes, peek(address, length));
  std::lock_guard lock(mu_);
  for (std::size_t i = 0; i < writeLog_.size(); ++i) {
    // Lays the logged writes over the current memory in order, so the latest one wins, also over
    // bytes poked in afterwards. A request for 100+16 and a write at 108+16 overlap at 108 to 115;
    // without an overlap end is not above first and the loop does not run.
    const std::uint64_t first = std::max<std::uint64_t>(address, writeLog_[i].address);
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{address} + length, writeLog_[i].address + writeLog_[i].length);
    for (std::uint64_t at = first; at < end; ++at) bytes[at - address] = writeData_[i][at - writeLog_[i].address];
  }
  return bytes;
}

cps::Result<void> SimRadio::poke(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  if (!inWindow(address, bytes.size())) return cps::fail(outsideWindow(address, bytes.size()));
  std::lock_guard lock(mu_);
  std::copy(bytes.begin(), bytes.end(), memory_.begin() + address);
  return {};
}

cps::Result<void> SimRadio::loadImage(std::span<const std::uint8_t> image) {
  return poke(0, image);
}

cps::Result<void> SimRadio::loadImageFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return cps::fail(cps::Error::plain(fmt::format("cannot open image {}", path)));
  // The file was opened at its end, so the position is its size. It is checked before the buffer
  // is allocated.
  const auto size = static_cast<std::size_t>(file.tellg());
  if (size > kWindowSize) {
    return cps::fail(cps::Error::plain(fmt::format("image {} is larger than the memory window", path)));
  }
  cps::Bytes image(size);
  file.seekg(0);
  if (!file.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(size))) {
    return cps::fail(cps::Error::plain(fmt::format("cannot read image {}", path)));
  }
  return loadImage(image);
}

void SimRadio::setStartupPassword(std::uint32_t value) {
  std::lock_guard lock(mu_);
  cps::LeView(memory_).setU32(kStartupPasswordAddress, value);
}

std::uint32_t SimRadio::startupPassword() const {
  std::lock_guard lock(mu_);
  return cps::ConstLeView(memory_).u32(kStartupPasswordAddress);
}

void SimRadio::setProgrammingKey(const ProgrammingKey& key) {
  std::lock_guard lock(mu_);
  std::copy(key.begin(), key.end(), memory_.begin() + kProgrammingKeyAddress);
}

ProgrammingKey SimRadio::programmingKey() const {
  std::lock_guard lock(mu_);
  return keyIn(memory_);
}

void SimRadio::inject(Fault fault, unsigned count) {
  std::lock_guard lock(mu_);
  // Replaces the armed count and does not add to it, so a count of 0 disarms the fault.
  armed_[static_cast<std::size_t>(fault)] = count;
}

void SimRadio::injectAt(Fault fault, unsigned request, unsigned count) {
  std::lock_guard lock(mu_);
  // Request 1 is the next one to arrive, and 0 is treated as 1. That keeps the unsigned countdown
  // in armScheduled() from wrapping below zero.
  scheduled_.push_back({fault, std::max(request, 1u), count});
}

void SimRadio::setWireTime(bool on) {
  std::lock_guard lock(mu_);
  options_.wireTime = on;
}

unsigned SimRadio::armed(Fault fault) const {
  std::lock_guard lock(mu_);
  return armed_[static_cast<std::size_t>(fault)];
}

void SimRadio::dieAfter(unsigned replies) {
  std::shared_ptr<Port> port;
  {
    std::lock_guard lock(mu_);
    // A non-zero count only arms the countdown that replySent() runs; zero kills the link at once.
    if (replies > 0) {
      repliesBeforeDeath_ = replies;
      return;
    }
    repliesBeforeDeath_.reset();
    alive_ = false;
    port = port_.lock();
  }
  if (port) port->hangUp();
}

void SimRadio::stickAt(std::uint32_t address) {
  std::lock_guard lock(mu_);
  // A write that covers this address is still acknowledged and logged, but none of its block is
  // stored.
  stuckAddresses_.insert(address);
}

void SimRadio::mirrorWrites(std::uint32_t from, std::uint32_t to) {
  std::lock_guard lock(mu_);
  // The entry applies to a block that starts exactly at from, not to one that merely contains it.
  mirroredWrites_.insert_or_assign(from, to);
}

void SimRadio::clearFaults() {
  std::lock_guard lock(mu_);
  armed_.fill(0);
  scheduled_.clear();
  repliesBeforeDeath_.reset();
  stuckAddresses_.clear();
  mirroredWrites_.clear();
}

Stats SimRadio::stats() const {
  std::lock_guard lock(mu_);
  Stats stats = stats_;
  // The parser's count never goes back, so the figure is the difference from the count noted at
  // the last resetStats().
  stats.malformed = static_cast<unsigned>(parser_.rejected() - malformedBase_);
  return stats;
}

unsigned SimRadio::faulted() const {
  std::lock_guard lock(mu_);
  return faulted_;
}

std::vector<WrittenBlock> SimRadio::writeLog() const {
  std::lock_guard lock(mu_);
  return writeLog_;
}

void SimRadio::resetStats() {
  std::lock_guard lock(mu_);
  stats_ = {};
  malformedBase_ = parser_.rejected();
  // The log and its data are parallel lists that intended() reads with one index, so they must be
  // cleared together.
  writeLog_.clear();
  writeData_.clear();
  faulted_ = 0;
}

std::optional<std::uint32_t> SimRadio::session() const {
  std::lock_guard lock(mu_);
  return session_;
}

std::array<std::uint8_t, 16> SimRadio::challenge() const {
  std::lock_guard lock(mu_);
  return challenge_;
}

bool SimRadio::alive() const {
  std::lock_guard lock(mu_);
  return alive_;
}

// Gives the radio a new link and forgets the session, half-received bytes and the reply kept for
// LateReply. Memory, armed faults and a pending death countdown carry over to the new link.
void SimRadio::attach(std::shared_ptr<Port> port) {
  std::shared_ptr<Port> previous;
  {
    std::lock_guard lock(mu_);
    previous = port_.lock();
    port_ = port;
    alive_ = true;
    session_.reset();
    authenticated_ = false;
    parser_.reset();
    previousBlockReply_.reset();
  }
  // The old port is hung up after the lock is released, and not at all when the same port is
  // attached again.
  if (previous && previous != port) previous->hangUp();
}

// Handles all complete requests in the bytes under the lock but collects their replies, and sends
// them once it is released. A port may therefore call back into the radio without a deadlock.
void SimRadio::receive(std::span<const std::uint8_t> bytes) {
  std::vector<Outgoing> outgoing;
  std::shared_ptr<Port> port;
  bool dies = false;
  {
    std::lock_guard lock(mu_);
    if (!alive_) return;
    port = port_.lock();
    parser_.feed(bytes);
    const bool bluetooth = options_.bluetooth;
    while (!dies) {
      // Serial frames are scrambled and Bluetooth frames are not, and each has its own payload
      // limit.
      auto request = parser_.next(!bluetooth, bluetooth ? kBluetoothMaxPayload : kSerialMaxPayload);
      if (!request) break;
      // Runs before the answer is made, so a scheduled fault hits the very request it was set for.
      // Requests that are then refused count as well.
      armScheduled();
      auto reply = answer(request->payload);
      if (!reply) continue;
      auto out = transmit(*request, std::move(*reply));
      // A dropped reply does not reach replySent(), so it does not bring a pending death closer.
      if (!out) continue;
      outgoing.push_back(std::move(*out));
      dies = replySent();
    }
    // Requests left in the parser are not answered. The replies collected so far, the last one
    // included, still go out before the hang-up.
    if (dies) alive_ = false;
  }
  if (!port) return;
  for (auto& out : outgoing) port->send(std::move(out.bytes), out.wireTime);
  if (dies) port->hangUp();
}

std::optional<cps::Bytes> SimRadio::answer(std::span<const std::uint8_t> payload) {
  cps::ConstLeView request(payload);
  // The parser passes on no payload shorter than 4 bytes, so the id and the length field can be
  // read here.
  switch (request.u16(0)) {
    case id::kHandshake:
      ++stats_.handshakes;
      return answerHandshake(request);
    case id::kRead:
      ++stats_.reads;
      return answerRead(request);
    case id::kWrite:
      ++stats_.writes;
      return answerWrite(request);
    case id::kAuthResponse:
      ++stats_.authentications;
      return answerAuthentication(request);
    case id::kReboot:
      ++stats_.reboots;
      reboot(request);
      return std::nullopt;
    default:
      return refuse();
  }
}

std::optional<cps::Bytes> SimRadio::answerHandshake(cps::ConstLeView request) {
  const std::uint16_t inner = options_.bluetooth ? kBluetoothHandshakeInner : kSerialHandshakeInner;
  if (request.size() != kHandshakeRequestSize || request.u16(2) != inner) return refuse();
  // Drawn before anything is changed, so a failure leaves the earlier challenge and session in
  // force.
  auto fresh = cps::randomBytes(challenge_.size());
  if (!fresh) return refuse();
  std::copy(fresh->begin(), fresh->end(), challenge_.begin());
  session_ = request.u32(4);
  // Without a password the handshake alone unlocks the session; otherwise it stays locked until
  // answerAuthentication() accepts a response.
  authenticated_ = passwordValid() == 0;

  cps::Bytes reply(kHandshakeReplySize, 0);
  cps::LeView view(reply);
  view.setU16(0, id::kHandshakeReply);
  // The length field leaves out the id and itself: 56 - 4 = 52. The challenge fills bytes 24 to
  // 39, and the rest of the reply stays zero.
  view.setU16(2, static_cast<std::uint16_t>(kHandshakeReplySize - 4));
  view.setRaw(4, 16, options_.Version);
  view.setU8(20, passwordValid());
  view.setU8(21, options_.StartLockFlag);
  view.setU8(22, options_.ParamsVersion);
  std::copy(challenge_.begin(), challenge_.end(), reply.begin() + 24);
  return reply;
}

std::optional<cps::Bytes> SimRadio::answerRead(cps::ConstLeView request) {
  if (request.size() != kBlockRequestSize || request.u16(2) != kBlockRequestInner) return refuse();
  auto block = blockOf(request);
  if (!block) return refuse();

  cps::Bytes reply(kReadReplyHeader + block->length, 0);
  cps::LeView view(reply);
  view.setU16(0, id::kReadReply);
  view.setU16(2, static_cast<std::uint16_t>(reply.size() - 4));
  view.setU32(4, block->address);
  view.setU16(8, static_cast<std::uint16_t>(block->length));
  // A locked radio does not refuse the read but answers with zeros in place of the data. The order
  // of the test matters: while locked, an armed ZeroReads is not used up.
  if (!locked() && !consume(Fault::ZeroReads)) {
    auto first = memory_.begin() + block->address;
    std::copy(first, first + static_cast<std::ptrdiff_t>(block->length), reply.begin() + kReadReplyHeader);
  }
  return reply;
}

std::optional<cps::Bytes> SimRadio::answerWrite(cps::ConstLeView request) {
  // blockOf() reads up to offset 15, so the size has to be checked first.
  if (request.size() < kBlockRequestSize) return refuse();
  auto block = blockOf(request);
  if (!block || !writeLayoutValid(request, block->length) || locked()) return refuse();
  const bool credential = overlapsProtected(*block);
  if (credential && !credentialWriteAllowed(*block)) return refuse();

  // When the write does not stick, memory is left alone but the reply below is the same, so the
  // program can notice only by reading back.
  if (writeSticks(*block)) {
    auto data = request.bytes().subspan(kBlockRequestSize, block->length);
    std::copy(data.begin(), data.end(), memory_.begin() + block->address);
    // Flips all bits of the first byte, for example 0x31 to 0xCE, so the stored credential differs
    // from the one sent.
    if (credential && consume(Fault::CorruptCredentialWrite)) memory_[block->address] ^= 0xFF;
    if (auto mirror = mirroredWrites_.find(block->address); mirror != mirroredWrites_.end()) {
      // The copy is cut at the end of the window: with 4 bytes left there, just the first 4 bytes
      // land, and with a target outside it none do.
      const std::size_t room = mirror->second < kWindowSize ? kWindowSize - mirror->second : 0;
      auto landed = data.first(std::min(data.size(), room));
      std::copy(landed.begin(), landed.end(), memory_.begin() + mirror->second);
    }
  }
  // Logged whether or not it was stored, which is what lets intended() differ from peek().
  writeLog_.push_back({block->address, block->length});
  const auto sent = request.bytes().subspan(kBlockRequestSize, block->length);
  writeData_.emplace_back(sent.begin(), sent.end());

  cps::Bytes reply(kWriteReplySize, 0);
  cps::LeView view(reply);
  view.setU16(0, id::kWriteReply);
  view.setU16(2, static_cast<std::uint16_t>(kWriteReplySize - 4));
  view.setU32(4, block->address);
  return reply;
}

// The result is 0 when the response is the challenge encrypted under the stored key.
std::optional<cps::Bytes> SimRadio::answerAuthentication(cps::ConstLeView request) {
  // Without a session there has been no handshake on this link, and so no challenge to answer.
  if (!session_ || request.size() != kAuthRequestSize || request.u16(2) != challenge_.size()) return refuse();
  auto expected = expectedResponse(keyIn(memory_), challenge_);
  if (!expected) return refuse();
  const bool forcedRejection = consume(Fault::RejectAuthentication);
  const bool accepted = !forcedRejection && std::ranges::equal(request.bytes().subspan(4), *expected);
  // With no password set, a wrong response is reported as rejected but the session stays unlocked.
  // With one set, it locks a session that was already authenticated.
  authenticated_ = accepted || passwordValid() == 0;

  // The malformed result is 12 bytes instead of 8, and its length field agrees with that size, so
  // the frame itself is still well-formed.
  cps::Bytes reply(consume(Fault::MalformedAuthResult) ? kMalformedAuthResultSize : kAuthResultSize, 0);
  cps::LeView view(reply);
  view.setU16(0, id::kAuthResult);
  view.setU16(2, static_cast<std::uint16_t>(reply.size() - 4));
  view.setU8(4, accepted ? kAuthAccepted : kAuthRejected);
  return reply;
}

void SimRadio::reboot(cps::ConstLeView request) {
  if (request.size() != 4 || request.u16(2) != 0) {
    // Only the count matters here, since a reboot request gets no reply either way.
    refuse();
    return;
  }
  // Memory is kept, but block requests are refused until the next handshake.
  session_.reset();
  authenticated_ = false;
}

// Address, length and session of a read or write request, when the radio accepts them.
std::optional<SimRadio::Block> SimRadio::blockOf(cps::ConstLeView request) const {
  const std::uint32_t address = request.u32(4);
  const std::size_t length = request.u16(8);
  // Without a session, or with the number of an earlier one, the request is refused before its
  // range is looked at.
  if (!session_ || request.u32(12) != *session_) return std::nullopt;
  if (length < 1 || length > kMaxBlock || !inWindow(address, length)) return std::nullopt;
  return Block{address, length};
}

bool SimRadio::writeLayoutValid(cps::ConstLeView request, std::size_t length) const {
  // A Bluetooth write is always 144 bytes with a length field of 140, however few of its data
  // bytes count. A serial write is exactly 16 bytes plus the data, yet its length field says 12
  // and leaves the data out.
  if (request.u8(11) != 0) return false;
  if (options_.bluetooth) {
    return request.size() == kBluetoothWriteSize && request.u16(2) == kBluetoothWriteSize - 4 &&
           request.u8(10) == kBluetoothWriteForm;
  }
  return request.size() == kBlockRequestSize + length && request.u16(2) == kBlockRequestInner &&
         request.u8(10) == kSerialWriteForm;
}

bool SimRadio::overlapsProtected(const Block& block) const {
  // kProtectedLast belongs to the range while the end of the block does not, hence <= on one side
  // and > on the other.
  return block.address <= kProtectedLast && block.address + block.length > kProtectedFirst;
}

// Of the protected range only the two credential blocks take writes, each on its own.
bool SimRadio::credentialWriteAllowed(const Block& block) {
  auto within = [&](std::uint32_t first, std::size_t size) {
    return block.address >= first && block.address + block.length <= first + size;
  };
  if (!within(kStartupPasswordAddress, kStartupPasswordSize) && !within(kProgrammingKeyAddress, kProgrammingKeySize)) {
    return false;
  }
  // Reached only by a write that would be allowed, so the armed fault is not spent on others.
  return !consume(Fault::RejectCredentialWrite);
}

bool SimRadio::writeSticks(const Block& block) {
  // Finds the lowest stuck address not before the block. With 0x105 stuck, a block at 0x100+16 is
  // covered, as 0x105 < 0x110, and StuckWrite is then not used up.
  auto stuck = stuckAddresses_.lower_bound(block.address);
  bool covered = stuck != stuckAddresses_.end() && *stuck < block.address + block.length;
  return !covered && !consume(Fault::StuckWrite);
}

bool SimRadio::locked() const { return !authenticated_; }

std::uint8_t SimRadio::passwordValid() const {
  // The option, when set, overrides the stored key, both in the handshake reply and in the
  // decision to unlock.
  if (options_.PasswordValid) return *options_.PasswordValid;
  return std::ranges::all_of(keyIn(memory_), [](std::uint8_t b) { return b == 0xFF; }) ? 0 : 1;
}

// Returns nullopt so that a handler can count the refusal and end without a reply in one
// statement.
std::nullopt_t SimRadio::refuse() {
  ++stats_.refused;
  return std::nullopt;
}

// With LateReply armed, a block request is answered with the reply of the block request
// before it, and its own reply waits for the next one.
cps::Bytes SimRadio::delayed(cps::Bytes reply) {
  const std::uint16_t command = cps::ConstLeView(reply).u16(0);
  if (command != id::kReadReply && command != id::kWriteReply) return reply;
  // The first block reply has none before it, so it goes out as it is and the fault stays armed.
  // With two faults armed after reply A, the next two requests get A and B; reply C is kept, and
  // is never sent if the request after that is answered normally.
  if (!previousBlockReply_ || !consume(Fault::LateReply)) {
    previousBlockReply_ = reply;
    return reply;
  }
  return std::exchange(*previousBlockReply_, std::move(reply));
}

std::optional<SimRadio::Outgoing> SimRadio::transmit(const Request& request, cps::Bytes reply) {
  // Comes before the drop, so a dropped reply still takes part in the LateReply exchange.
  cps::Bytes sent = delayed(std::move(reply));
  if (consume(Fault::DropReply)) return std::nullopt;

  const bool scrambled = !options_.bluetooth;
  cps::Bytes bytes;
  if (consume(Fault::GarbageBefore)) bytes.insert(bytes.end(), kGarbage.begin(), kGarbage.end());
  if (consume(Fault::OtherIdBefore)) {
    auto other = encodeFrame(unsolicitedPayload(), scrambled);
    bytes.insert(bytes.end(), other.begin(), other.end());
  }
  auto frame = encodeFrame(sent, scrambled, FrameDamage{consume(Fault::CorruptCrc), consume(Fault::WrongTrailer)});
  bytes.insert(bytes.end(), frame.begin(), frame.end());

  // Request and reply are charged together, with injected bytes included: a 24-byte request and a
  // 148-byte reply are 172 bytes, about 44.8 ms.
  auto wireTime = options_.wireTime ? wireTimeOf(request.frameSize + bytes.size()) : std::chrono::nanoseconds(0);
  return Outgoing{std::move(bytes), wireTime};
}

bool SimRadio::consume(Fault fault) {
  unsigned& left = armed_[static_cast<std::size_t>(fault)];
  if (left == 0) return false;
  // A count of kAlways is never reduced, so the fault stays armed until it is replaced or cleared.
  if (left != kAlways) --left;
  ++faulted_;
  return true;
}

// Counts a request against the scheduled faults and arms those whose request it is.
void SimRadio::armScheduled() {
  std::erase_if(scheduled_, [this](ScheduledFault& pending) {
    // An entry set for request 2 survives the first call with 1 left, then arms its fault on the
    // second call and is removed.
    if (--pending.requestsLeft > 0) return false;
    armed_[static_cast<std::size_t>(pending.fault)] = pending.count;
    return true;
  });
}

// Counts a sent reply against a pending death; true when the link dies now.
bool SimRadio::replySent() {
  if (!repliesBeforeDeath_) return false;
  if (--*repliesBeforeDeath_ > 0) return false;
  // Cleared so that a link attached later does not inherit the finished countdown.
  repliesBeforeDeath_.reset();
  ++faulted_;
  return true;
}

}  // namespace radiosim
