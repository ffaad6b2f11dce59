#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <optional>
#include <stop_token>

#include "cps/core/error.hpp"

namespace cps {

using Clock = std::chrono::steady_clock;

// Cancellation and deadline for one call, shared by everything the call starts.
// A child is done when it or any ancestor is cancelled or past its deadline.
class Context {
 public:
  // A context that is never done.
  static Context background();

  Context withCancel() const;
  Context withDeadline(Clock::time_point deadline) const;
  Context withTimeout(Clock::duration timeout) const { return withDeadline(Clock::now() + timeout); }

  // Cancels this context and its children; later calls do nothing.
  void cancel() const;

  bool done() const { return !err().has_value(); }
  // Nothing while running; the cancellation or deadline error once done.
  Result<void> err() const;
  // The earliest deadline of this context and its ancestors.
  std::optional<Clock::time_point> deadline() const;

  // Sleeps for `duration` or until the context is done, whichever comes first.
  Result<void> sleepFor(Clock::duration duration) const;

  // Stopped when this context or an ancestor is cancelled; deadlines are not signalled,
  // waits end at `deadline()` instead.
  std::stop_token stopToken() const;

 private:
  struct State;
  explicit Context(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// Waits under `lock` until `ready()` holds or the context is done, whichever comes
// first; whoever makes `ready()` true notifies `cv`, a cancellation wakes it by itself.
// Nothing when ready (even if the context ended meanwhile), else the context's error.
template <class Lock, class Ready>
Result<void> waitFor(const Context& ctx, std::condition_variable_any& cv, Lock& lock, Ready ready) {
  const std::stop_token stop = ctx.stopToken();
  while (!ready()) {
    if (auto live = ctx.err(); !live) return live;
    if (auto deadline = ctx.deadline()) cv.wait_until(lock, stop, *deadline, ready);
    else cv.wait(lock, stop, ready);
  }
  return {};
}

}  // namespace cps
