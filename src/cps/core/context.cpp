#include "cps/core/context.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace cps {

struct Context::State {
  std::shared_ptr<State> parent;
  std::optional<Clock::time_point> deadline;
  std::atomic<bool> cancelled{false};
};

Context Context::background() { return Context(std::make_shared<State>()); }

Context Context::withCancel() const {
  auto child = std::make_shared<State>();
  child->parent = state_;
  return Context(std::move(child));
}

Context Context::withDeadline(Clock::time_point deadline) const {
  auto child = std::make_shared<State>();
  child->parent = state_;
  child->deadline = deadline;
  return Context(std::move(child));
}

void Context::cancel() const { state_->cancelled.store(true); }

Result<void> Context::err() const {
  auto now = Clock::now();
  for (const State* s = state_.get(); s != nullptr; s = s->parent.get()) {
    if (s->cancelled.load()) return fail(Error::cancelled());
    if (s->deadline && now >= *s->deadline) return fail(Error::deadline("context deadline exceeded"));
  }
  return {};
}

std::optional<Clock::time_point> Context::deadline() const {
  std::optional<Clock::time_point> earliest;
  for (const State* s = state_.get(); s != nullptr; s = s->parent.get()) {
    if (s->deadline && (!earliest || *s->deadline < *earliest)) earliest = s->deadline;
  }
  return earliest;
}

Result<void> Context::sleepFor(Clock::duration duration) const {
  // Polled in short slices: cancellation comes from other threads without a signal.
  constexpr auto kSlice = std::chrono::milliseconds(10);
  auto until = Clock::now() + duration;
  while (true) {
    if (auto e = err(); !e) return e;
    auto now = Clock::now();
    if (now >= until) return {};
    std::this_thread::sleep_for(std::min<Clock::duration>(kSlice, until - now));
  }
}

}  // namespace cps
