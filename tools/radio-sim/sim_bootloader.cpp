/*
 * Plays a radio's boot loader: a ticker thread repeats ready frames until a connect request
 * arrives, then numbered blocks are collected into an image and acknowledged. Methods ending in
 * Locked expect the caller to hold mu_, which guards the session and the armed faults. Frames are
 * built under mu_ but sent after it is released, with sendMu_ keeping the two sending threads
 * apart. A session must run connect, block 0, then the following blocks; a rejected block ends it
 * and the ready frames resume.
 */
#include "sim_bootloader.hpp"

#include <algorithm>

namespace radiosim {
namespace {

using Clock = std::chrono::steady_clock;

// The four message types, found in the first two bytes of a payload.
constexpr std::uint16_t kReady = 0x02C0;
constexpr std::uint16_t kBlock = 0x02C1;
constexpr std::uint16_t kAck = 0x02C2;
constexpr std::uint16_t kConnect = 0x02D8;
constexpr std::size_t kReadySize = 36;
constexpr std::size_t kConnectSize = 24;
// A 16-byte header followed by 256 data bytes.
constexpr std::size_t kBlockSize = 272;
constexpr std::size_t kAckSize = 12;
constexpr std::size_t kBlockData = 256;
constexpr std::size_t kVersionField = 16;
// A connected boot loader that hears nothing for this long gives up on the flash: longer
// than the program waits for an acknowledgement before it sends a block again.
constexpr auto kIdleTimeout = std::chrono::milliseconds(3500);

cps::Bytes readyPayload(const std::string& version) {
  cps::Bytes payload(kReadySize, 0);
  cps::LeView view(payload);
  view.setU16(0, kReady);
  // The length field leaves out the four bytes of type and length: 36 - 4 = 32.
  view.setU16(2, static_cast<std::uint16_t>(kReadySize - 4));
  view.setRaw(20, kVersionField, version);
  return payload;
}

std::string textField(cps::ConstLeView view, std::size_t at) {
  std::string text = view.raw(at, kVersionField);
  // Cuts at the first zero byte. A version that fills all 16 bytes has none, and substr then keeps
  // the whole field.
  return text.substr(0, text.find('\0'));
}

}  // namespace

SimBootloader::SimBootloader(BootOptions options) : options_(std::move(options)) {
  ticker_ = std::thread([this] { tick(); });
}

SimBootloader::~SimBootloader() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  stopped_.notify_all();
  ticker_.join();
}

void SimBootloader::attach(std::shared_ptr<Port> port) {
  std::shared_ptr<Port> previous;
  {
    std::lock_guard lock(mu_);
    // The old port is only noted here and hung up after the lock is released. The new one starts
    // with an empty parser, so half a frame from the old line can't spoil its first request.
    previous = port_.lock();
    port_ = port;
    alive_ = true;
    connected_ = false;
    parser_.reset();
  }
  if (previous && previous != port) previous->hangUp();
}

// True before a connect, and again once a connected program has been silent for over 3.5 seconds;
// never after a complete image or a dead link.
bool SimBootloader::announcingLocked(Clock::time_point now) const {
  if (!alive_ || stats_.complete) return false;
  return !connected_ || now - lastFrame_ > kIdleTimeout;
}

// Sends a ready frame every period while nobody is flashing.
void SimBootloader::tick() {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    stopped_.wait_for(lock, options_.readyPeriod);
    if (stopping_ || !announcingLocked(Clock::now())) continue;
    connected_ = false;
    auto frame = encodeFrame(readyPayload(options_.Version), true);
    ++stats_.readyFrames;
    Outgoing out{frame, wireTimeLocked(frame.size())};
    // sendAll takes mu_ itself, and a send may last as long as the wire time.
    lock.unlock();
    sendAll({std::move(out)}, false);
    lock.lock();
  }
}

void SimBootloader::receive(std::span<const std::uint8_t> bytes) {
  std::vector<Outgoing> outgoing;
  bool dies = false;
  {
    std::lock_guard lock(mu_);
    if (!alive_) return;
    parser_.feed(bytes);
    while (auto request = parser_.next(true, kSerialMaxPayload)) {
      cps::ConstLeView view(request->payload);
      if (view.size() == kConnectSize && view.u16(0) == kConnect) {
        // A connect gets no reply; the program can only notice that the ready frames stop.
        connectLocked(view);
        continue;
      }
      if (view.size() != kBlockSize || view.u16(0) != kBlock || !connected_) {
        ++stats_.ignored;
        continue;
      }
      auto reply = blockLocked(view);
      if (!reply) continue;
      outgoing.push_back({*reply, wireTimeLocked(request->frameSize + reply->size())});
      // The last acknowledgement is still queued before the link dies: with 2 armed, the second
      // one goes out and then the port hangs up. Requests left in the parser stay unanswered.
      if (acksBeforeDeath_ && --*acksBeforeDeath_ == 0) {
        acksBeforeDeath_.reset();
        alive_ = false;
        dies = true;
        break;
      }
    }
  }
  sendAll(std::move(outgoing), dies);
}

void SimBootloader::connectLocked(cps::ConstLeView request) {
  const std::string version = textField(request, 4);
  // Any version beginning with "8.01" is accepted. After a complete image, connects are ignored
  // until restart.
  if (!version.starts_with("8.01") || stats_.complete) {
    ++stats_.ignored;
    return;
  }
  ++stats_.connects;
  stats_.connectedVersion = version;
  connected_ = true;
  lastFrame_ = Clock::now();
  sequence_.reset();
  total_ = 0;
  nextIndex_ = 0;
  image_.clear();
}

std::optional<cps::Bytes> SimBootloader::blockLocked(cps::ConstLeView request) {
  ++stats_.blocks;
  lastFrame_ = Clock::now();
  const std::uint32_t sequence = request.u32(4);
  const std::size_t index = request.u16(8);

  std::uint8_t status = 0;
  // Fires once, for the chosen index only, and the block isn't stored.
  if (reject_ && reject_->first == index) {
    status = reject_->second;
    reject_.reset();
  } else {
    status = takeBlockLocked(request, index);
  }
  if (status != 0) {
    ++stats_.rejected;
    connected_ = false;
    return ackLocked(sequence, index, status);
  }
  // The block is already stored here, so only its acknowledgement is lost. This fault is used up
  // before stale ones begin.
  if (noAcks_ > 0) {
    --noAcks_;
    return std::nullopt;
  }
  if (staleAcks_ > 0) {
    --staleAcks_;
    // Names the block before: 5 is answered with 4, and 0 with 0xFFFF.
    return ackLocked(sequence, index == 0 ? 0xFFFF : index - 1, 0);
  }
  return ackLocked(sequence, index, 0);
}

// Stores the block that comes next; a repeat of an earlier one is acknowledged again.
std::uint8_t SimBootloader::takeBlockLocked(cps::ConstLeView request, std::size_t index) {
  const std::uint32_t sequence = request.u32(4);
  const std::size_t total = request.u16(10);
  if (index == 0 && !sequence_) {
    // Block 0 fixes the session's sequence number, which must be odd and at most 0x7FFFFFFF, and
    // its total, which can't be zero.
    if (sequence % 2 == 0 || sequence > 0x7FFFFFFF || total == 0) return kStatusWrongSequence;
    sequence_ = sequence;
    total_ = total;
  }
  if (sequence_ != sequence) return kStatusWrongSequence;
  // With block 3 due, 4 is refused, 3 is stored, and 2 is acknowledged without being stored twice.
  if (total != total_ || index > nextIndex_ || request.u16(12) != kBlockData) return kStatusOutOfOrder;
  if (index < nextIndex_) return 0;
  auto data = request.bytes().subspan(16, kBlockData);
  image_.insert(image_.end(), data.begin(), data.end());
  if (++nextIndex_ == total_) {
    stats_.complete = true;
    connected_ = false;
  }
  return 0;
}

cps::Bytes SimBootloader::ackLocked(std::uint32_t sequence, std::size_t index, std::uint8_t status) {
  cps::Bytes payload(kAckSize, 0);
  cps::LeView view(payload);
  view.setU16(0, kAck);
  view.setU16(2, static_cast<std::uint16_t>(kAckSize - 4));
  view.setU32(4, sequence);
  view.setU16(8, static_cast<std::uint16_t>(index));
  view.setU8(10, status);
  ++stats_.acks;
  return encodeFrame(payload, true);
}

std::chrono::nanoseconds SimBootloader::wireTimeLocked(std::size_t bytes) const {
  return options_.wireTime ? wireTimeOf(bytes) : std::chrono::nanoseconds(0);
}

void SimBootloader::sendAll(std::vector<Outgoing> outgoing, bool hangUp) {
  std::shared_ptr<Port> port;
  {
    std::lock_guard lock(mu_);
    // The port is held weakly; if its server is gone, the frames are dropped.
    port = port_.lock();
  }
  if (!port) return;
  std::lock_guard sending(sendMu_);
  for (auto& out : outgoing) port->send(std::move(out.bytes), out.wireTime);
  if (hangUp) port->hangUp();
}

void SimBootloader::rejectBlock(std::size_t index, std::uint8_t status) {
  std::lock_guard lock(mu_);
  reject_ = {index, status};
}

void SimBootloader::inject(BootFault fault, unsigned count) {
  // The count replaces what was left from an earlier call; it isn't added.
  std::lock_guard lock(mu_);
  (fault == BootFault::NoAck ? noAcks_ : staleAcks_) = count;
}

void SimBootloader::dieAfter(unsigned acks) {
  // Zero kills the link at once instead of arming a countdown.
  if (acks > 0) {
    std::lock_guard lock(mu_);
    acksBeforeDeath_ = acks;
    return;
  }
  {
    std::lock_guard lock(mu_);
    alive_ = false;
  }
  sendAll({}, true);
}

// Lets the ready frames and connects begin again. The old image stays readable until the next
// accepted connect clears it.
void SimBootloader::restart() {
  std::lock_guard lock(mu_);
  stats_.complete = false;
  connected_ = false;
}

BootStats SimBootloader::stats() const {
  std::lock_guard lock(mu_);
  return stats_;
}

cps::Bytes SimBootloader::image() const {
  std::lock_guard lock(mu_);
  return image_;
}

}  // namespace radiosim
