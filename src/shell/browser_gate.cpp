#include "shell/browser_gate.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace shell {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kHeadEnd = "\r\n\r\n";

int millisUntil(Clock::time_point end) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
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

// Bytes that arrived on `sock` and are not read yet.
int unreadBytes(int sock) {
  int bytes = 0;
  return ::ioctl(sock, FIONREAD, &bytes) == 0 ? bytes : 0;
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

}  // namespace

std::uint64_t HeadGate::enter(int sock) {
  std::lock_guard lock(mu_);
  if (closed_) ::shutdown(sock, SHUT_RDWR);
  if (waiting_.size() >= limits_.maxWaiting) pushOutOne();
  waiting_.push_back(Waiting{nextTicket_, sock});
  return nextTicket_++;
}

// The one pushed out is the oldest whose bytes have all been read: a connection whose
// head arrived while its worker was not yet scheduled is about to be served, and a
// burst of newcomers must not cut it off.
void HeadGate::pushOutOne() {
  auto victim = std::ranges::find_if(waiting_, [](const Waiting& w) { return unreadBytes(w.sock) == 0; });
  if (victim == waiting_.end()) victim = waiting_.begin();
  ::shutdown(victim->sock, SHUT_RDWR);
  waiting_.erase(victim);
}

// The entry is gone already when a newer connection pushed it out.
void HeadGate::leave(std::uint64_t ticket) {
  std::lock_guard lock(mu_);
  std::erase_if(waiting_, [&](const Waiting& w) { return w.ticket == ticket; });
}

std::optional<std::string> HeadGate::readHead(int sock) {
  const auto end = Clock::now() + limits_.time;
  const std::uint64_t ticket = enter(sock);
  std::string head(limits_.maxBytes, '\0');
  std::size_t got = 0;
  std::optional<std::string> outcome;
  while (got < head.size()) {
    if (!ready(sock, POLLIN, millisUntil(end))) {
      if (Clock::now() >= end) sendStatus(sock, "408 Request Timeout");
      break;
    }
    ssize_t n = ::recv(sock, head.data() + got, head.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const std::size_t from = got < kHeadEnd.size() ? 0 : got - kHeadEnd.size() + 1;
    got += static_cast<std::size_t>(n);
    if (std::string_view(head).substr(0, got).find(kHeadEnd, from) != std::string_view::npos) {
      head.resize(got);
      outcome = std::move(head);
      break;
    }
    if (got == head.size()) sendStatus(sock, "431 Request Header Fields Too Large");
  }
  leave(ticket);
  return outcome;
}

void HeadGate::close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  for (const Waiting& w : waiting_) ::shutdown(w.sock, SHUT_RDWR);
  waiting_.clear();
}

int GatedServer::bindToAnyPort(const std::string& host) {
  const int port = bind_to_any_port(host);
  // httplib listens with a backlog of 5: a burst of connections would leave the page's
  // connect waiting a second or more for the kernel's retry.
  if (port >= 0 && ::listen(svr_sock_, SOMAXCONN) != 0) return -1;
  return port;
}

void GatedServer::shutdown() {
  gate_.close();
  stop();
}

bool GatedServer::process_and_close_socket(socket_t sock) {
  bool served = false;
  if (auto head = gate_.readHead(sock)) {
    GatedStream stream(sock, std::move(*head), std::chrono::seconds(read_timeout_sec_),
                       std::chrono::seconds(write_timeout_sec_));
    bool closedByPeer = false;
    served = process_request(stream, true, closedByPeer, nullptr);
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return served;
}

}  // namespace shell
