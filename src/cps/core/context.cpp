#include "cps/core/context.hpp"

#include <atomic>
#include <mutex>

namespace cps {

struct Context::State {
  // Passes an ancestor's cancellation on to this context's waits.
  struct Forward {
    std::stop_source* to;
    void operator()() const { to->request_stop(); }
  };

  std::shared_ptr<State> parent;
  std::optional<Clock::time_point> deadline;
  std::atomic<bool> cancelled{false};
  std::stop_source stop;
  std::optional<std::stop_callback<Forward>> fromParent;
};

Context Context::background() { return Context(std::make_shared<State>()); }

Context Context::withCancel() const {
  auto child = std::make_shared<State>();
  child->parent = state_;
  child->fromParent.emplace(state_->stop.get_token(), State::Forward{&child->stop});
  return Context(std::move(child));
}

Context Context::withDeadline(Clock::time_point deadline) const {
  Context child = withCancel();
  child.state_->deadline = deadline;
  return child;
}

void Context::cancel() const {
  state_->cancelled.store(true);
  state_->stop.request_stop();
}

Result<void> Context::err() const {
  auto now = Clock::now();
  for (const State* s = state_.get(); s != nullptr; s = s->parent.get()) {
    if (s->cancelled.load()) return fail(Error::cancelled());
    if (s->deadline && now >= *s->deadline) return fail(Error::deadline("操作超时（context deadline exceeded）"));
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

std::stop_token Context::stopToken() const { return state_->stop.get_token(); }

Result<void> Context::sleepFor(Clock::duration duration) const {
  std::mutex mu;
  std::condition_variable_any neverNotified;
  std::unique_lock lock(mu);
  // The end of the sleep is a deadline of its own, and reaching it is no failure.
  (void)waitFor(withTimeout(duration), neverNotified, lock, [] { return false; });
  return err();
}

}  // namespace cps
