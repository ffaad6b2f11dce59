#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "cps/platform/event_fd.hpp"

namespace shell {

// The limits on a request head before the server reads it.
struct HeadLimits {
  // Request line and headers together; far above what a browser sends the page.
  std::size_t maxBytes = 16u << 10;
  // From the connection's start to its blank line.
  std::chrono::milliseconds time{5000};
  // Connections waiting for their head at once. A waiting connection holds no worker,
  // only its descriptor and what arrived of its head; a newcomer beyond that closes the
  // one that has waited longest. Well below the usual 1024 descriptors of a process.
  std::size_t maxWaiting = 256;
};

// Accepts connections and collects their request heads within HeadLimits, all on the
// thread that runs it, so that only a connection whose head is in takes a worker: slow
// clients cannot keep the page's connections from one, however late after its connect
// a page's head comes.
class HeadGate {
 public:
  // Gets each connection whose head is in, with the bytes read so far (the head and
  // whatever came along after it), and closes it when done.
  using Serve = std::function<void(int sock, std::string bytes)>;

  HeadGate(HeadLimits limits, Serve serve) : limits_(limits), serve_(std::move(serve)) {}

  // Accepts from `listener` until close(); false when the listener failed.
  bool run(int listener);
  // Ends run(), closing every waiting connection, and returns once it has ended; a
  // run() that has not begun by then returns at once.
  void close();

 private:
  struct Waiting {
    int sock;
    std::chrono::steady_clock::time_point deadline;
    std::string bytes;
  };
  enum class Progress { waiting, complete, ended };

  bool begin();
  void end();
  bool acceptOne(int listener, std::deque<Waiting>& waiting) const;
  // Beyond the limit, the longest waiting connection makes room for the newcomer.
  void admit(int sock, std::deque<Waiting>& waiting) const;
  static void makeRoom(std::deque<Waiting>& waiting);
  Progress readSome(Waiting& w) const;
  // Reads what `w` sent when it is readable, then serves it, closes it or leaves it waiting.
  bool stillWaiting(Waiting& w, bool readable, std::chrono::steady_clock::time_point now) const;

  const HeadLimits limits_;
  const Serve serve_;
  const cps::EventFd wake_;
  std::mutex mu_;
  std::condition_variable ended_;
  bool closed_ = false;
  bool running_ = false;
};

// Requests that hold their connection for as long as the page shows (event streams),
// each on a thread of its own, so that they take none of the workers that serve the
// page's other requests. Beyond `limit` at once, they queue for a worker like others.
class LongRequests {
 public:
  explicit LongRequests(std::size_t limit) : limit_(limit) {}
  // Runs `task` on a thread of its own; false when `limit` of them already run.
  bool start(std::function<void()> task);
  // Returns once every started task has ended.
  void waitIdle();

 private:
  const std::size_t limit_;
  std::mutex mu_;
  std::condition_variable idle_;
  std::size_t running_ = 0;
};

// An httplib server whose connections pass the HeadGate before httplib reads them,
// one request per connection: httplib 0.11 reads heads without a size or time bound.
// The gate accepts in place of httplib; `workers` threads serve the requests, except
// those whose head `isLong` picks, which LongRequests serves.
class GatedServer : public httplib::Server {
 public:
  using LongHead = std::function<bool(std::string_view head)>;
  explicit GatedServer(std::size_t workers, LongHead isLong = {}, HeadLimits limits = {});
  ~GatedServer() override;

  // Binds `host` on a free port with a backlog for bursts; the port, or -1.
  int bindToAnyPort(const std::string& host);
  // Accepts and serves until shutdown(); false when listening failed.
  bool listenAfterBind();
  // Stops the server: the gate first, then the listening, then the requests.
  void shutdown();

 private:
  // httplib's own accepting would pass by the gate.
  using httplib::Server::listen;
  using httplib::Server::listen_after_bind;

  void serve(int sock, std::string bytes);

  std::unique_ptr<httplib::ThreadPool> workers_;
  const LongHead isLong_;
  LongRequests long_;
  HeadGate gate_;  // after workers_: ends before them, being what feeds them
};

}  // namespace shell
