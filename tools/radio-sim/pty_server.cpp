/*
 * Carries bytes between a pseudo-terminal and a simulated peer. PtyServer::open sets up the
 * terminal and a wake pipe, hands their descriptors to a PtyPort, attaches that to the peer and
 * starts one thread, which polls the master and passes what it reads to the peer. Replies come
 * back through send. Hang-up and stop set atomic flags and write to the wake pipe; the thread then
 * leaves its loop and closes the line under the mutex that send also takes.
 */
#include "pty_server.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <fmt/format.h>

namespace radiosim {
namespace {

// Reads errno, so it must run before any other call that could change it.
cps::Error systemError(std::string_view what) {
  return cps::Error::plain(fmt::format("{}: {}", what, std::strerror(errno)));
}

// Resetting to -1 makes a second close do nothing; run and the destructor both close the master
// and slave.
void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Rounds up: 0.3 ms left becomes 1, whereas 0 would make poll return at once and the caller spin
// until the deadline.
int waitMilliseconds(std::chrono::nanoseconds duration) {
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(duration).count());
}

}  // namespace

// The server thread's side of the pseudo-terminal. Everything but hangUp, stop and send
// runs on that thread; hangUp and stop only raise a flag and wake it, and send (which a
// peer's own timer thread may call) holds the line open while it writes.
class PtyPort : public Port {
 public:
  PtyPort(int master, int slave, int wakeRead, int wakeWrite)
      : master_(master), slave_(slave), wakeRead_(wakeRead), wakeWrite_(wakeWrite) {}
  ~PtyPort() override {
    closeFd(master_);
    closeFd(slave_);
    closeFd(wakeRead_);
    closeFd(wakeWrite_);
  }

  void send(cps::Bytes bytes, std::chrono::nanoseconds wireTime) override {
    // The pause comes before the lock, so the line can be closed meanwhile; that is why the state
    // is checked again below.
    if (wireTime.count() > 0) pause(wireTime);
    std::lock_guard lock(lineMu_);
    if (finished() || master_ < 0) return;
    writeAll(bytes);
  }

  void hangUp() override {
    // The flag is set before the wake-up, so the woken thread is sure to see it.
    hungUp_ = true;
    wake();
  }

  void stop() {
    stopping_ = true;
    wake();
  }

  bool closed() const { return closed_; }

  void run(Peer& radio) {
    std::uint8_t buffer[4096];
    while (!finished()) {
      pollfd fds[2] = {{master_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents != 0) drainWake();
      if (finished() || (fds[0].revents & POLLIN) == 0) continue;
      ssize_t n = ::read(master_, buffer, sizeof buffer);
      // Runs the peer on this thread, so a reply sent from inside receive delays the next read.
      if (n > 0) radio.receive(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)));
    }
    // Only a hang-up waits for the last reply to be read; a stop drops the line right away.
    if (hungUp_ && !stopping_) waitUntilRead();
    // Marked before the line drops, so a client that sees the hang-up sees this too.
    closed_ = true;
    std::lock_guard lock(lineMu_);
    closeFd(master_);
    closeFd(slave_);
  }

 private:
  bool finished() const { return hungUp_ || stopping_; }

  void wake() {
    std::uint8_t byte = 1;
    [[maybe_unused]] auto ignored = ::write(wakeWrite_, &byte, 1);
  }

  void drainWake() {
    std::uint8_t sink[64];
    while (::read(wakeRead_, sink, sizeof sink) > 0) {
    }
  }

  // Sleeps, cut short by a hang-up or stop.
  void pause(std::chrono::nanoseconds duration) {
    // A fixed deadline keeps early wake-ups from lengthening the pause.
    const auto until = std::chrono::steady_clock::now() + duration;
    while (!finished()) {
      auto left = until - std::chrono::steady_clock::now();
      if (left <= std::chrono::nanoseconds(0)) return;
      pollfd wakeFd{wakeRead_, POLLIN, 0};
      ::poll(&wakeFd, 1, waitMilliseconds(left));
    }
  }

  void writeAll(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty() && !finished()) {
      ssize_t n = ::write(master_, bytes.data(), bytes.size());
      if (n > 0) {
        bytes = bytes.subspan(static_cast<std::size_t>(n));
      } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        // The terminal's buffer is full because the program isn't reading, so this waits for room.
        pollfd fds[2] = {{master_, POLLOUT, 0}, {wakeRead_, POLLIN, 0}};
        ::poll(fds, 2, -1);
      } else {
        return;
      }
    }
  }

  // Gives the program up to two seconds to read the last reply before the line drops.
  void waitUntilRead() {
    constexpr int kStepMs = 10;
    constexpr int kSteps = 200;
    // Two empty checks in a row are needed, 10 ms apart; unread bytes start the count again.
    int quietSteps = 0;
    for (int step = 0; step < kSteps && quietSteps < 2 && !stopping_; ++step) {
      int unread = 0;
      if (::ioctl(slave_, FIONREAD, &unread) < 0) return;
      quietSteps = unread == 0 ? quietSteps + 1 : 0;
      ::usleep(kStepMs * 1000);
    }
  }

  // Keeps the descriptors from being closed, and their numbers reused, in the middle of a write.
  std::mutex lineMu_;
  int master_;
  int slave_;
  int wakeRead_;
  int wakeWrite_;
  std::atomic<bool> hungUp_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> closed_{false};
};

cps::Result<std::unique_ptr<PtyServer>> PtyServer::open(std::shared_ptr<Peer> radio) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) return cps::fail(systemError("posix_openpt"));
  int slave = -1;
  int wake[2] = {-1, -1};
  auto failWith = [&](std::string_view what) {
    // Taken first, because the closes below may overwrite errno.
    auto error = systemError(what);
    closeFd(master);
    closeFd(slave);
    closeFd(wake[0]);
    closeFd(wake[1]);
    return cps::fail(error);
  };

  char name[128];
  if (::grantpt(master) != 0) return failWith("grantpt");
  if (::unlockpt(master) != 0) return failWith("unlockpt");
  if (::ptsname_r(master, name, sizeof name) != 0) return failWith("ptsname_r");
  if (::fcntl(master, F_SETFL, O_NONBLOCK) != 0 || ::fcntl(master, F_SETFD, FD_CLOEXEC) != 0) return failWith("fcntl");
  // Our own slave handle keeps the master readable while the program has the port closed.
  slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) return failWith("open pty slave");
  termios tio{};
  if (::tcgetattr(slave, &tio) != 0) return failWith("tcgetattr");
  ::cfmakeraw(&tio);
  ::cfsetspeed(&tio, B38400);
  // Raw mode stops the terminal from echoing bytes or translating line ends, which would corrupt
  // binary frames.
  if (::tcsetattr(slave, TCSANOW, &tio) != 0) return failWith("tcsetattr");
  if (::pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) return failWith("pipe2");

  auto port = std::make_shared<PtyPort>(master, slave, wake[0], wake[1]);
  // Attached before the thread starts, so the first request already has a port for its reply.
  radio->attach(port);
  std::unique_ptr<PtyServer> server(new PtyServer(std::move(radio), std::move(port), name));
  return server;
}

PtyServer::PtyServer(std::shared_ptr<Peer> radio, std::shared_ptr<PtyPort> port, std::string slavePath)
    : radio_(std::move(radio)), port_(std::move(port)), slavePath_(std::move(slavePath)) {
  // The thread holds its own references to port and peer, so neither can go away while it runs.
  thread_ = std::thread([port = port_, radio = radio_] { port->run(*radio); });
}

PtyServer::~PtyServer() {
  // Must come before the join, which would otherwise wait on a thread asleep in poll.
  port_->stop();
  thread_.join();
}

bool PtyServer::serving() const { return !port_->closed(); }

}  // namespace radiosim
