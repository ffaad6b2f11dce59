#include "shell/browser_events.hpp"

namespace shell {

std::optional<std::string> EventHub::Stream::next(std::chrono::milliseconds timeout) {
  std::unique_lock lock(hub_.mu_);
  hub_.wake_.wait_for(lock, timeout, [&] { return !queue_.empty() || hub_.closed_; });
  if (queue_.empty() || hub_.closed_) return std::nullopt;
  std::string message = std::move(queue_.front());
  queue_.pop_front();
  return message;
}

std::shared_ptr<EventHub::Stream> EventHub::open() {
  std::shared_ptr<Stream> stream(new Stream(*this));
  {
    std::lock_guard lock(mu_);
    for (const auto& [key, message] : pinned_) stream->queue_.push_back(message);
    if (!closed_) streams_.insert(stream);
    ++unreleased_;
  }
  streamsChanged();
  return stream;
}

void EventHub::release(const std::shared_ptr<Stream>& stream) {
  {
    std::lock_guard lock(mu_);
    if (streams_.erase(stream) > 0 && streams_.empty()) silentSince_ = std::chrono::steady_clock::now();
    --unreleased_;
  }
  wake_.notify_all();
  streamsChanged();
}

std::optional<std::chrono::steady_clock::time_point> EventHub::silentSince() const {
  std::lock_guard lock(mu_);
  if (!streams_.empty()) return std::nullopt;
  return silentSince_;
}

std::uint64_t EventHub::watch(std::function<void()> changed) {
  std::lock_guard lock(watchMu_);
  watchers_.emplace(nextWatcher_, std::move(changed));
  return nextWatcher_++;
}

void EventHub::unwatch(std::uint64_t id) {
  std::lock_guard lock(watchMu_);
  watchers_.erase(id);
}

void EventHub::streamsChanged() {
  std::lock_guard lock(watchMu_);
  for (const auto& [id, changed] : watchers_) changed();
}

void EventHub::publish(const std::string& message) {
  {
    std::lock_guard lock(mu_);
    for (const auto& stream : streams_) stream->queue_.push_back(message);
  }
  wake_.notify_all();
}

void EventHub::pin(const std::string& key, const std::string& message) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    pinned_[key] = message;
  }
  publish(message);
}

void EventHub::unpin(const std::string& key) {
  std::lock_guard lock(mu_);
  pinned_.erase(key);
}

void EventHub::close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    streams_.clear();
    pinned_.clear();
  }
  wake_.notify_all();
  streamsChanged();
}

bool EventHub::listened() const {
  std::lock_guard lock(mu_);
  return !streams_.empty();
}

bool EventHub::waitReleased(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  return wake_.wait_for(lock, timeout, [&] { return unreleased_ == 0; });
}

bool EventHub::closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

}  // namespace shell
