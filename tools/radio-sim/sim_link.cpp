/*
 * Connects a program and a simulated peer inside one process. Write() hands bytes straight to the
 * peer on the calling thread, and the peer's replies come back through send() into a queue that
 * Read() drains once their simulated transmission time has passed. One mutex guards the queue, the
 * deadline and the end flag, and a change to any of them wakes a waiting Read().
 */
#include "sim_link.hpp"

#include <algorithm>
#include <cstring>

namespace radiosim {

using cps::Clock;

std::shared_ptr<SimLink> SimLink::plugInto(std::shared_ptr<Peer> radio, LinkOptions options) {
  auto link = std::make_shared<SimLink>(radio, options);
  radio->attach(link);
  return link;
}

SimLink::SimLink(std::shared_ptr<Peer> radio, LinkOptions options) : radio_(std::move(radio)), options_(options) {}

cps::Result<std::size_t> SimLink::Read(std::span<std::uint8_t> buffer) {
  if (buffer.empty()) return 0;
  std::unique_lock lock(mu_);
  while (true) {
    const auto now = Clock::now();
    // Bytes that have arrived are handed out first, even when the deadline has passed or the link
    // has ended.
    if (std::size_t n = take(buffer, now); n > 0) return n;
    const bool idle = incoming_.empty();
    // After a hang-up the queued chunks are still delivered; the end is reported once the queue is
    // empty.
    if (idle && ended_) return cps::fail(cps::Error::endOfStream());
    if (expired(now)) return cps::fail(cps::Error::deadline());
    const bool deadlineSet = deadline_ != cps::kNoDeadline;
    if (idle && deadlineSet && options_.expireIdleReadsAtOnce) return cps::fail(cps::Error::deadline());

    auto wake = deadlineSet ? deadline_ : Clock::time_point::max();
    // With bytes on their way, sleep no longer than until the oldest chunk is ready.
    if (!idle) wake = std::min(wake, incoming_.front().readyAt);
    if (wake == Clock::time_point::max()) {
      arrived_.wait(lock);
    } else {
      arrived_.wait_until(lock, wake);
    }
  }
}

// Copies the bytes that have crossed the line by `now`.
std::size_t SimLink::take(std::span<std::uint8_t> buffer, Clock::time_point now) {
  std::size_t done = 0;
  while (done < buffer.size() && !incoming_.empty() && incoming_.front().readyAt <= now) {
    Chunk& chunk = incoming_.front();
    std::size_t n = std::min(buffer.size() - done, chunk.bytes.size() - chunk.offset);
    std::memcpy(buffer.data() + done, chunk.bytes.data() + chunk.offset, n);
    // A chunk larger than the buffer stays at the front, and the next Read() goes on from its
    // offset.
    chunk.offset += n;
    done += n;
    if (chunk.offset == chunk.bytes.size()) incoming_.pop_front();
  }
  return done;
}

cps::Result<std::size_t> SimLink::Write(std::span<const std::uint8_t> bytes) {
  {
    std::lock_guard lock(mu_);
    if (ended_) return cps::fail(cps::Error::endOfStream());
    if (expired(Clock::now())) return cps::fail(cps::Error::deadline());
  }
  // The mutex must be free here, because the peer may answer through send() on this same thread,
  // which locks it again.
  radio_->receive(bytes);
  return bytes.size();
}

cps::Result<void> SimLink::SetDeadline(Clock::time_point deadline) {
  std::lock_guard lock(mu_);
  deadline_ = deadline;
  arrived_.notify_all();
  return {};
}

void SimLink::send(cps::Bytes bytes, std::chrono::nanoseconds wireTime) {
  std::lock_guard lock(mu_);
  if (ended_ || bytes.empty()) return;
  // Transmissions queue behind each other: two sends at time 0 that take 10 ms and 5 ms are ready
  // at 10 ms and 15 ms.
  const auto readyAt = std::max(Clock::now(), lineFreeAt_) + wireTime;
  lineFreeAt_ = readyAt;
  incoming_.push_back(Chunk{std::move(bytes), 0, readyAt});
  arrived_.notify_all();
}

void SimLink::hangUp() {
  std::lock_guard lock(mu_);
  ended_ = true;
  arrived_.notify_all();
}

bool SimLink::expired(Clock::time_point now) const { return deadline_ != cps::kNoDeadline && now >= deadline_; }

}  // namespace radiosim
