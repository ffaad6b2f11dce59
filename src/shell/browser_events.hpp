#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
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
  bool closed_ = false;
};

}  // namespace shell
