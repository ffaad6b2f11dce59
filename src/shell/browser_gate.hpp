#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace shell {

// The limits on a request head before the server reads it.
struct HeadLimits {
  // Request line and headers together; far above what a browser sends the page.
  std::size_t maxBytes = 16u << 10;
  // From the connection's start to its blank line.
  std::chrono::milliseconds time{5000};
  // Connections waiting for their head at once; a newcomer beyond that pushes out the
  // one that has waited longest with nothing unread, so slow clients cannot hold every
  // worker.
  std::size_t maxWaiting = 16;
};

// Reads request heads within HeadLimits on the worker that serves the connection.
class HeadGate {
 public:
  explicit HeadGate(HeadLimits limits) : limits_(limits) {}

  // The bytes read from `sock` up to and including its blank line (and whatever came
  // along after it); nothing when the head is too large or too slow (the client is told
  // so) or when a newer connection pushed this one out.
  std::optional<std::string> readHead(int sock);
  // Ends every wait; later ones end at once.
  void close();

 private:
  struct Waiting {
    std::uint64_t ticket;
    int sock;
  };
  std::uint64_t enter(int sock);
  void pushOutOne();
  void leave(std::uint64_t ticket);

  const HeadLimits limits_;
  std::mutex mu_;
  std::deque<Waiting> waiting_;  // oldest first
  std::uint64_t nextTicket_ = 0;
  bool closed_ = false;
};

// An httplib server whose connections pass the HeadGate before httplib reads them,
// one request per connection: httplib 0.11 reads heads without a size or time bound.
class GatedServer : public httplib::Server {
 public:
  explicit GatedServer(HeadLimits limits = {}) : gate_(limits) {}

  // Binds `host` on a free port with a backlog for bursts; the port, or -1.
  int bindToAnyPort(const std::string& host);
  // Stops the server, the waits at the gate first.
  void shutdown();

 private:
  bool process_and_close_socket(socket_t sock) override;

  HeadGate gate_;
};

}  // namespace shell
