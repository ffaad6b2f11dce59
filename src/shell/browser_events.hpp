#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace shell {

// Fans the backend's events out to every open event stream of the page.
class EventHub {
 public:
  // One event stream's queue of message texts.
  class Stream {
   public:
    // The next message, or nothing after `timeout` or once the hub is closed.
    std::optional<std::string> next(std::chrono::milliseconds timeout);

   private:
    friend class EventHub;
    explicit Stream(EventHub& hub) : hub_(hub) {}
    EventHub& hub_;
    std::deque<std::string> queue_;
  };

  // A new stream; it receives every pinned message first, then what is published.
  std::shared_ptr<Stream> open();
  void release(const std::shared_ptr<Stream>& stream);

  void publish(const std::string& message);
  // A message that stays due until unpinned: published now and replayed to streams
  // opened later (a reloaded page still sees a question that waits for its answer).
  void pin(const std::string& key, const std::string& message);
  void unpin(const std::string& key);

  // True while at least one stream is open.
  bool listened() const;
  // When the last open stream went (or the hub was made); nothing while one is open.
  std::optional<std::chrono::steady_clock::time_point> silentSince() const;

  // Calls `changed` after each stream that opens or goes, until unwatched with the
  // returned id. Called with no lock of the hub held.
  std::uint64_t watch(std::function<void()> changed);
  // Returns once no call of that watcher runs any more.
  void unwatch(std::uint64_t id);

  // Ends every stream; later publishes are dropped.
  void close();
  bool closed() const;
  // Waits until every opened stream was released (its last chunk is out), at most `timeout`.
  bool waitReleased(std::chrono::milliseconds timeout);

 private:
  mutable std::mutex mu_;
  std::condition_variable wake_;
  std::set<std::shared_ptr<Stream>> streams_;
  std::map<std::string, std::string> pinned_;
  std::size_t unreleased_ = 0;
  std::chrono::steady_clock::time_point silentSince_ = std::chrono::steady_clock::now();
  bool closed_ = false;

  void streamsChanged();
  // Held while a watcher runs, so that unwatch can wait for it; taken after no other lock.
  std::mutex watchMu_;
  std::map<std::uint64_t, std::function<void()>> watchers_;
  std::uint64_t nextWatcher_ = 0;
};

}  // namespace shell
