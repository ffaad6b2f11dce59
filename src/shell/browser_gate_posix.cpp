#include "shell/browser_gate.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

namespace shell {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kHeadEnd = "\r\n\r\n";

int millisUntil(Clock::time_point end) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

// Waits for `events` on `sock` for at most `millis`; false on timeout or error.
bool ready(int sock, short events, int millis) {
  pollfd entry{sock, events, 0};
  while (true) {
    int rc = ::poll(&entry, 1, millis);
    if (rc < 0 && errno == EINTR) continue;
    return rc > 0 && (entry.revents & POLLNVAL) == 0;
  }
}

void sendStatus(int sock, std::string_view statusLine) {
  const std::string text = "HTTP/1.1 " + std::string(statusLine) + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
  (void)::send(sock, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

std::string addressText(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
  } else if (address.ss_family == AF_INET6) {
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text, sizeof text);
  }
  return text;
}

int portOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return 0;
}

// A connection's socket for httplib, handing out the bytes the gate already read first.
class GatedStream final : public httplib::Stream {
 public:
  GatedStream(int sock, std::string head, std::chrono::milliseconds readTimeout, std::chrono::milliseconds writeTimeout)
      : sock_(sock), head_(std::move(head)), readTimeout_(readTimeout), writeTimeout_(writeTimeout) {}

  bool is_readable() const override {
    return offset_ < head_.size() || ready(sock_, POLLIN, static_cast<int>(readTimeout_.count()));
  }
  bool is_writable() const override {
    pollfd entry{sock_, POLLOUT, 0};
    int rc = ::poll(&entry, 1, static_cast<int>(writeTimeout_.count()));
    return rc > 0 && (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
  }
  ssize_t read(char* ptr, size_t size) override {
    if (offset_ < head_.size()) {
      const std::size_t n = std::min(size, head_.size() - offset_);
      std::memcpy(ptr, head_.data() + offset_, n);
      offset_ += n;
      return static_cast<ssize_t>(n);
    }
    if (!is_readable()) return -1;
    while (true) {
      ssize_t n = ::recv(sock_, ptr, size, 0);
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    while (true) {
      ssize_t n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { describe(::getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { describe(::getsockname, ip, port); }
  socket_t socket() const override { return sock_; }

 private:
  template <class Query>
  void describe(Query query, std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (query(sock_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return;
    ip = addressText(address);
    port = portOf(address);
  }

  const int sock_;
  const std::string head_;
  std::size_t offset_ = 0;
  const std::chrono::milliseconds readTimeout_;
  const std::chrono::milliseconds writeTimeout_;
};

void closeConnection(int sock) {
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
}

// Errors of accept that say the listening socket itself is unusable; the rest concern
// one connection or pass.
bool listenerFailed(int error) { return error == EBADF || error == EINVAL || error == ENOTSOCK || error == EFAULT; }

// Out of descriptors with no waiting connection to close: the workers hold them.
constexpr auto kNoDescriptorPause = std::chrono::milliseconds(10);

}  // namespace

bool HeadGate::begin() {
  std::lock_guard lock(mu_);
  running_ = !closed_;
  return running_;
}

void HeadGate::end() {
  std::lock_guard lock(mu_);
  running_ = false;
  ended_.notify_all();
}

void HeadGate::close() {
  std::unique_lock lock(mu_);
  closed_ = true;
  wake_.signal();
  ended_.wait(lock, [&] { return !running_; });
}

// Out of descriptors, the longest waiting connection gives its own up; with none
// waiting, the workers hold them all and the next try comes a moment later.
void HeadGate::makeRoom(std::deque<Waiting>& waiting) {
  if (waiting.empty()) return std::this_thread::sleep_for(kNoDescriptorPause);
  closeConnection(waiting.front().sock);
  waiting.pop_front();
}

void HeadGate::admit(int sock, std::deque<Waiting>& waiting) const {
  if (waiting.size() >= limits_.maxWaiting) makeRoom(waiting);
  waiting.push_back(Waiting{sock, Clock::now() + limits_.time, {}});
}

// False when the listening socket failed.
bool HeadGate::acceptOne(int listener, std::deque<Waiting>& waiting) const {
  const int sock = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (sock >= 0) {
    admit(sock, waiting);
    return true;
  }
  const int error = errno;
  if (error == EMFILE || error == ENFILE) makeRoom(waiting);
  return !listenerFailed(error);
}

HeadGate::Progress HeadGate::readSome(Waiting& w) const {
  char chunk[4096];
  const std::size_t room = std::min(sizeof chunk, limits_.maxBytes - w.bytes.size());
  const ssize_t n = ::recv(w.sock, chunk, room, MSG_DONTWAIT);
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? Progress::waiting : Progress::ended;
  if (n == 0) return Progress::ended;
  const std::size_t from = w.bytes.size() < kHeadEnd.size() ? 0 : w.bytes.size() - kHeadEnd.size() + 1;
  w.bytes.append(chunk, static_cast<std::size_t>(n));
  if (w.bytes.find(kHeadEnd, from) != std::string::npos) return Progress::complete;
  if (w.bytes.size() < limits_.maxBytes) return Progress::waiting;
  sendStatus(w.sock, "431 Request Header Fields Too Large");
  return Progress::ended;
}

bool HeadGate::stillWaiting(Waiting& w, bool readable, Clock::time_point now) const {
  const Progress progress = readable ? readSome(w) : Progress::waiting;
  if (progress == Progress::complete) {
    serve_(w.sock, std::move(w.bytes));
    return false;
  }
  if (progress == Progress::waiting && now < w.deadline) return true;
  if (progress == Progress::waiting) sendStatus(w.sock, "408 Request Timeout");
  closeConnection(w.sock);
  return false;
}

// Sleeps in poll until a connection comes or sends, the oldest's time runs out or the
// gate closes. The oldest waiting always has the nearest deadline.
bool HeadGate::run(int listener) {
  if (wake_.fd() < 0) return false;
  if (!begin()) return true;
  std::deque<Waiting> waiting;  // oldest first
  std::vector<pollfd> polled;
  bool listening = true;
  while (listening) {
    polled.assign({pollfd{wake_.fd(), POLLIN, 0}, pollfd{listener, POLLIN, 0}});
    for (const Waiting& w : waiting) polled.push_back(pollfd{w.sock, POLLIN, 0});
    const int timeout = waiting.empty() ? -1 : millisUntil(waiting.front().deadline);
    if (::poll(polled.data(), polled.size(), timeout) < 0) continue;
    if (polled[0].revents != 0) break;
    const auto now = Clock::now();
    std::deque<Waiting> left;
    for (std::size_t i = 0; i < waiting.size(); ++i) {
      if (stillWaiting(waiting[i], polled[i + 2].revents != 0, now)) left.push_back(std::move(waiting[i]));
    }
    waiting.swap(left);
    if (polled[1].revents != 0) listening = acceptOne(listener, waiting);
  }
  for (const Waiting& w : waiting) closeConnection(w.sock);
  end();
  return listening;
}

bool LongRequests::start(std::function<void()> task) {
  {
    std::lock_guard lock(mu_);
    if (running_ >= limit_) return false;
    ++running_;
  }
  std::thread([this, task = std::move(task)] {
    task();
    std::lock_guard lock(mu_);
    if (--running_ == 0) idle_.notify_all();
  }).detach();
  return true;
}

void LongRequests::waitIdle() {
  std::unique_lock lock(mu_);
  idle_.wait(lock, [this] { return running_ == 0; });
}

GatedServer::GatedServer(std::size_t workers, LongHead isLong, HeadLimits limits)
    : workers_(std::make_unique<httplib::ThreadPool>(workers)),
      isLong_(std::move(isLong)),
      long_(limits.maxWaiting),
      gate_(limits, [this](int sock, std::string bytes) { serve(sock, std::move(bytes)); }) {}

GatedServer::~GatedServer() { shutdown(); }

int GatedServer::bindToAnyPort(const std::string& host) {
  const int port = bind_to_any_port(host);
  // httplib listens with a backlog of 5: a burst of connections would leave the page's
  // connect waiting a second or more for the kernel's retry.
  if (port >= 0 && ::listen(svr_sock_, SOMAXCONN) != 0) return -1;
  return port;
}

bool GatedServer::listenAfterBind() { return gate_.run(svr_sock_); }

void GatedServer::shutdown() {
  gate_.close();
  if (const socket_t listener = svr_sock_.exchange(INVALID_SOCKET); listener != INVALID_SOCKET) ::close(listener);
  if (!workers_) return;
  long_.waitIdle();
  workers_->shutdown();
  workers_.reset();
}

void GatedServer::serve(int sock, std::string bytes) {
  const bool isLong = isLong_ && isLong_(bytes);
  auto task = [this, sock, bytes = std::move(bytes)]() mutable {
    GatedStream stream(sock, std::move(bytes), std::chrono::seconds(read_timeout_sec_),
                       std::chrono::seconds(write_timeout_sec_));
    bool closedByPeer = false;
    (void)process_request(stream, true, closedByPeer, nullptr);
    closeConnection(sock);
  };
  if (isLong && long_.start(task)) return;
  workers_->enqueue(std::move(task));
}

}  // namespace shell
