/*
 * Turns GATT writes and notifications into a byte stream that dies on its first failure.
 * Notification values queue in the Inbox until Read drains them; Write passes a copy of its bytes
 * to a detached thread, which sends them through Gatt and hands back the outcome. Both halves are
 * shared objects, so callbacks and late writes can finish without the Link. An abort records the
 * error, cancels the context that requests derive from and wakes waiters, which is how a blocked
 * Read, Write or waitDead ends.
 */
#include "ble/link.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "cps/core/format.hpp"

namespace ble {

// The link's GATT operations, serialised by one lock. Write tasks that the link stopped
// waiting for keep it alive until they finish.
struct Link::Gatt {
  std::mutex lock;
  std::shared_ptr<Peripheral> peripheral;
  LinkCharacteristics characteristics;

  cps::Result<std::size_t> send(std::span<const std::uint8_t> bytes) {
    std::lock_guard guard(lock);
    return peripheral->writeWithResponse(characteristics.write, bytes);
  }

  cps::Result<void> release() {
    // Waits for a running write or battery read, which hold the same lock.
    std::lock_guard guard(lock);
    auto disabled = peripheral->disableNotifications(characteristics.notify);
    // Runs even when disabling failed, so that error cannot keep the device connected. One failure
    // is returned as it is, two are joined.
    auto disconnected = peripheral->disconnect();
    if (!disabled && !disconnected) return cps::fail(cps::Error::join(disabled.error(), disconnected.error()));
    return disabled ? disconnected : disabled;
  }
};

// What notifications fill and the first failure decides, shared with the stack's
// threads.
struct Link::Inbox {
  explicit Inbox(std::size_t capacity) : capacity(capacity) {}

  const std::size_t capacity;
  const cps::Context life = cps::Context::background().withCancel();
  std::mutex mu;
  std::condition_variable_any changed;
  std::deque<cps::Bytes> incoming;
  std::optional<cps::Error> lastErr;

  void abort(cps::Error error) {
    {
      std::lock_guard guard(mu);
      if (lastErr) return;
      lastErr = std::move(error);
    }
    // The error is recorded before the cancellation. A request woken by it calls fail(), loses to
    // the recorded error and so reports the real cause instead of a cancellation.
    life.cancel();
    changed.notify_all();
  }

  void receive(std::span<const std::uint8_t> value) {
    // An empty chunk would make Read return zero bytes as if data had come.
    if (value.empty()) return;
    {
      std::lock_guard guard(mu);
      // With a capacity of 32, a value that finds 32 chunks waiting aborts the link, since
      // dropping it would leave a hole in the stream. The abort sits outside this scope because it
      // takes the same non-recursive mutex.
      if (incoming.size() < capacity) {
        incoming.emplace_back(value.begin(), value.end());
        changed.notify_all();
        return;
      }
    }
    abort(cps::Error::plain("蓝牙通知队列溢出，请重新连接"));
  }
};

namespace {

constexpr auto kLockRetry = std::chrono::milliseconds(5);

// Takes `lock` unless `deadline` passes first. (ThreadSanitizer does not see a timed
// mutex's clock-based lock, so this polls a plain one.)
bool lockBefore(std::mutex& lock, cps::Clock::time_point deadline) {
  while (!lock.try_lock()) {
    // Checked after a failed attempt, so a free lock is taken even when the deadline has already
    // passed.
    if (cps::Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kLockRetry);
  }
  return true;
}

// One write's outcome, handed from its task to the waiting caller.
struct WriteOutcome {
  std::mutex mu;
  std::condition_variable_any done;
  std::optional<cps::Result<std::size_t>> result;
};

}  // namespace

Link::Link(std::shared_ptr<Peripheral> peripheral, LinkCharacteristics characteristics, LinkTiming timing)
    : gatt_(std::make_shared<Gatt>()), timing_(timing), inbox_(std::make_shared<Inbox>(timing.queueChunks)) {
  gatt_->peripheral = std::move(peripheral);
  gatt_->characteristics = std::move(characteristics);
}

Link::~Link() { inbox_->life.cancel(); }

cps::Error Link::closedPipe() { return cps::Error::plain("io: read/write on closed pipe"); }

cps::Context Link::requestContext() const {
  std::lock_guard lock(inbox_->mu);
  // Built once per request: a later SetDeadline applies to the next Read or Write, not to one
  // already waiting.
  return deadline_ ? inbox_->life.withDeadline(*deadline_) : inbox_->life;
}

void Link::Abort(cps::Error error) { inbox_->abort(std::move(error)); }

ValueHandler Link::receiver() const {
  return [inbox = std::weak_ptr(inbox_)](std::span<const std::uint8_t> value) {
    if (auto target = inbox.lock()) target->receive(value);
  };
}

std::function<void(cps::Error)> Link::aborter() const {
  return [inbox = std::weak_ptr(inbox_)](cps::Error error) {
    if (auto target = inbox.lock()) target->abort(std::move(error));
  };
}

cps::Error Link::fail(cps::Error error) {
  Abort(std::move(error));
  // An error is certain here, because the abort either stored this one or found an earlier one.
  return *Err();
}

std::optional<cps::Error> Link::Err() const {
  std::lock_guard lock(inbox_->mu);
  return inbox_->lastErr;
}

bool Link::dead() const { return Err().has_value(); }

void Link::waitDead(std::stop_token stop) const {
  std::unique_lock lock(inbox_->mu);
  inbox_->changed.wait(lock, stop, [this] { return inbox_->lastErr.has_value(); });
}

void Link::receive(std::span<const std::uint8_t> value) { inbox_->receive(value); }

cps::Result<std::size_t> Link::Read(std::span<std::uint8_t> out) {
  if (out.empty()) return 0;
  // A recorded error outranks bytes still buffered or queued; they are no longer delivered.
  if (auto err = Err()) return cps::fail(*err);
  const cps::Context ctx = requestContext();
  Inbox& inbox = *inbox_;
  std::unique_lock lock(inbox.mu);
  if (bufferOffset_ == buffer_.size()) {
    auto waited = cps::waitFor(ctx, inbox.changed, lock, [&inbox] { return !inbox.incoming.empty() || inbox.lastErr.has_value(); });
    if (inbox.lastErr) return cps::fail(*inbox.lastErr);
    if (!waited) {
      // fail() takes the inbox's lock itself, so it must be free by then.
      lock.unlock();
      return cps::fail(fail(waited.error()));
    }
    buffer_ = std::move(inbox.incoming.front());
    inbox.incoming.pop_front();
    bufferOffset_ = 0;
  }
  // One call serves at most one chunk: a 20-byte chunk read through an 8-byte buffer comes out as
  // 8, 8 and 4, and the call after that takes the next chunk.
  const std::size_t n = std::min(out.size(), buffer_.size() - bufferOffset_);
  std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(bufferOffset_), n, out.begin());
  bufferOffset_ += n;
  return n;
}

cps::Result<std::size_t> Link::sendOnTask(const cps::Context& ctx, std::span<const std::uint8_t> bytes) {
  auto outcome = std::make_shared<WriteOutcome>();
  try {
    // The thread owns copies of the bytes and the Gatt pointer because the caller may give up
    // first, which ends the life of its span and perhaps of the link.
    std::thread([gatt = gatt_, outcome, value = cps::Bytes(bytes.begin(), bytes.end())]() mutable {
      auto sent = gatt->send(value);
      // Let go of the device before the caller hears the outcome, so that a caller who then
      // drops the link is the one that ends the device, not this detached thread.
      gatt.reset();
      std::lock_guard lock(outcome->mu);
      outcome->result = std::move(sent);
      outcome->done.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    return cps::fail(cps::errorf("启动 GATT 写入：%s", e.what()));
  }
  std::unique_lock lock(outcome->mu);
  auto waited = cps::waitFor(ctx, outcome->done, lock, [&] { return outcome->result.has_value(); });
  if (!waited) {
    // The write goes on in the background; its result is dropped.
    if (waited.error().is(cps::ErrorKind::Deadline)) return cps::fail(cps::errorf("等待 GATT 写入应答超时：%w", waited.error()));
    return cps::fail(waited.error());
  }
  return std::move(*outcome->result);
}

cps::Result<std::size_t> Link::Write(std::span<const std::uint8_t> bytes) {
  if (auto err = Err()) return cps::fail(*err);
  const cps::Context ctx = requestContext();
  cps::Clock::time_point nextWrite;
  {
    std::lock_guard lock(inbox_->mu);
    nextWrite = nextWrite_;
  }
  // With 120 ms spacing, a call 50 ms after the last write finished sleeps for 70 ms.
  if (const auto now = cps::Clock::now(); nextWrite > now) {
    if (auto slept = ctx.sleepFor(nextWrite - now); !slept) return cps::fail(fail(slept.error()));
  }
  // The sleep is skipped when no spacing is due, so an ended context must be caught here before
  // bytes go out.
  if (auto live = ctx.err(); !live) return cps::fail(fail(live.error()));
  auto sent = sendOnTask(ctx, bytes);
  // A partial write is not resumed; it becomes an error and kills the link like other failures.
  if (sent && *sent != bytes.size()) sent = cps::fail(cps::Error::plain("short write"));
  if (!sent) return cps::fail(fail(sent.error()));
  std::lock_guard lock(inbox_->mu);
  // Counted from the end of the write, so a slow one does not use up the gap.
  nextWrite_ = cps::Clock::now() + timing_.writeSpacing;
  return *sent;
}

cps::Result<void> Link::SetDeadline(cps::Clock::time_point deadline) {
  std::lock_guard lock(inbox_->mu);
  if (deadline == cps::kNoDeadline) deadline_.reset();
  else deadline_ = deadline;
  if (inbox_->lastErr) return cps::fail(*inbox_->lastErr);
  return {};
}

cps::Result<void> Link::Close() {
  // Comes before the release so that blocked requests are told to stop first. An error recorded
  // earlier stays the link's error.
  Abort(closedPipe());
  // Concurrent callers wait here until the first has finished the release, then read the same
  // result.
  std::call_once(closeOnce_, [this] { closeErr_ = gatt_->release(); });
  return closeErr_;
}

std::optional<std::uint8_t> Link::Battery(const cps::Context& ctx) {
  const auto& battery = gatt_->characteristics.battery;
  if (!battery || dead()) return std::nullopt;
  const cps::Context limited = ctx.withTimeout(timing_.batteryTimeout);
  // The lock and the read share one time limit: of 1000 ms, a write that holds the lock for 400
  // leaves 600 for the read.
  if (!lockBefore(gatt_->lock, *limited.deadline())) return std::nullopt;
  std::lock_guard guard(gatt_->lock, std::adopt_lock);
  auto value = gatt_->peripheral->read(limited, *battery);
  // Accepts exactly one byte from 0 to 100. A bad or failed reading returns nothing and leaves the
  // link alive.
  if (!value || value->size() != 1 || (*value)[0] > 100) return std::nullopt;
  return (*value)[0];
}

}  // namespace ble
