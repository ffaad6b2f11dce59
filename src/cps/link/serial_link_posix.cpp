/*
 * Runs a serial port as a Link on POSIX terminals. OpenSerial saves the port's settings, applies
 * the radio's and returns the link with its close function. The descriptor is non-blocking, so
 * reads and writes wait in poll, in short slices, and recheck the closing flag and their time
 * limit between slices. Operations hold a shared lock while they use the descriptor; close raises
 * the flag first and then takes the lock exclusively, so the descriptor cannot vanish under a
 * running call.
 */
#include "cps/link/serial_link.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <utility>

#include "cps/core/format.hpp"
#include "cps/link/serial_ports.hpp"
#include "cps/core/system_error.hpp"

namespace cps {
namespace {

using std::chrono::milliseconds;

// The longest single poll, and so about the longest that close waits for a running operation to
// notice it.
constexpr milliseconds kWaitSlice{30};
constexpr milliseconds kLongestWait{3000};
constexpr milliseconds kDrainLimit{500};
constexpr milliseconds kDrainPoll{10};

Error callFailed(std::string_view call, int errnum) { return errorf("%s：%w", call, systemError(errnum)); }

termios radioLineSettings(termios settings) {
  ::cfsetispeed(&settings, B38400);
  ::cfsetospeed(&settings, B38400);
  settings.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  // CLOCAL ignores the carrier line, so a radio cable that does not drive it still works; CREAD
  // enables the receiver.
  settings.c_cflag |= CS8 | CLOCAL | CREAD;
  settings.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
  settings.c_oflag &= ~OPOST;
  settings.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // Under O_NONBLOCK, VMIN 1 makes a read without data fail with EAGAIN, so that a
  // read of 0 bytes means the line hung up.
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  settings.c_cc[VSTART] = 0x11;
  settings.c_cc[VSTOP] = 0x13;
  return settings;
}

// Pseudo-terminals and some adapters have no modem lines.
bool lacksModemLines(int errnum) { return errnum == ENOTTY || errnum == EINVAL; }

Result<void> setModemLine(int fd, unsigned long request, std::string_view call, int line) {
  // These requests change only the bits set in line and leave the other modem lines alone.
  if (::ioctl(fd, request, &line) != 0 && !lacksModemLines(errno)) return fail(callFailed(call, errno));
  return {};
}

Result<void> configure(int fd, const termios& saved, const std::string& path) {
  // Refuses further opens of the device by ordinary processes until close lifts it with TIOCNXCL.
  if (::ioctl(fd, TIOCEXCL) != 0) return fail(callFailed("TIOCEXCL", errno));
  termios settings = radioLineSettings(saved);
  if (::tcsetattr(fd, TCSANOW, &settings) != 0) return fail(callFailed("tcsetattr", errno));
  if (auto dtr = setModemLine(fd, TIOCMBIS, "TIOCMBIS", TIOCM_DTR); !dtr) return dtr;
  if (auto rts = setModemLine(fd, TIOCMBIC, "TIOCMBIC", TIOCM_RTS); !rts) return rts;
  // Flushing comes last, so bytes received under the earlier settings are dropped too.
  if (::tcflush(fd, TCIFLUSH) != 0) return fail(errorf("清空 %s 接收队列：%w", path, systemError(errno)));
  return {};
}

// Lets bytes already written leave before the line settings change back, without
// waiting long on a device that stopped taking them.
void drainOutput(int fd) {
  const auto until = Clock::now() + kDrainLimit;
  int pending = 0;
  // Polls every 10 ms for at most 500 ms; a device that cannot report its queue ends the wait at
  // once.
  while (::ioctl(fd, TIOCOUTQ, &pending) == 0 && pending > 0 && Clock::now() < until) {
    std::this_thread::sleep_for(kDrainPoll);
  }
}

Result<int> openDevice(const std::string& path) {
  // O_NONBLOCK keeps open from waiting for a carrier, and O_NOCTTY keeps the port from becoming
  // the process's controlling terminal.
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) return fd;
  int errnum = errno;
  if (errnum == EACCES) {
    return fail(Error::wrap(formatMessage("无权访问串口 %s：请把当前账户加入 dialout 组后重新登录", path),
                            systemError(errnum)));
  }
  return fail(errorf("打开 %s：%w", path, systemError(errnum)));
}

struct Readiness {
  bool ready = false;  // the awaited event
  bool hungUp = false;
};

// Owns the descriptor from construction on; fd_ is -1 once closed, which is what makes a second
// close harmless.
class SerialLink final : public Link, public LineStateProbe {
 public:
  SerialLink(std::string path, int fd, const termios& saved) : path_(std::move(path)), fd_(fd), saved_(saved) {}
  ~SerialLink() override { (void)close(); }

  Result<std::size_t> Read(std::span<std::uint8_t> buffer) override {
    if (buffer.empty()) return 0;
    std::shared_lock lock(lifetime_);
    while (true) {
      CPS_TRY(usable());
      // The time left is worked out anew for each slice, so the 3 s cap never ends a read without
      // a deadline, and a deadline changed meanwhile takes effect in the next slice.
      auto left = timeLeft();
      if (!left) return fail(left.error());
      CPS_ASSIGN_OR_RETURN(auto&& state, waitFor(POLLIN, std::min<Clock::duration>(*left, kWaitSlice)));
      if (!state.ready && !state.hungUp) continue;
      // Reads even after a hang-up, so that bytes still queued are delivered before the end of the
      // stream is reported.
      ssize_t n = ::read(fd_, buffer.data(), buffer.size());
      if (n > 0) return static_cast<std::size_t>(n);
      int errnum = n < 0 ? errno : 0;
      // A hang-up with nothing left to read may show as 0 bytes, EIO or EAGAIN; all three end the
      // stream here.
      if (n == 0 || state.hungUp || errnum == EIO) return fail(hungUp());
      if (errnum != EAGAIN && errnum != EINTR) return fail(failed("读取串口 %s：%w", errnum));
    }
  }

  Result<std::size_t> Write(std::span<const std::uint8_t> bytes) override {
    if (bytes.empty()) return 0;
    std::shared_lock lock(lifetime_);
    CPS_TRY(usable());
    CPS_ASSIGN_OR_RETURN(auto&& left, timeLeft());
    // Unlike in Read, the limit is fixed once at the start, so a later SetDeadline does not move a
    // write already under way.
    const auto until = Clock::now() + left;
    std::size_t written = 0;
    while (written < bytes.size()) {
      CPS_TRY(usable());
      const auto now = Clock::now();
      // Running out of time is not an error here: the caller gets the count so far, and
      // writeWholeFrame turns a short count into a failure.
      if (now >= until) break;
      CPS_ASSIGN_OR_RETURN(auto&& state, waitFor(POLLOUT, std::min<Clock::duration>(until - now, kWaitSlice)));
      if (state.hungUp) return fail(hungUp());
      if (!state.ready) continue;
      ssize_t n = ::write(fd_, bytes.data() + written, bytes.size() - written);
      if (n >= 0) {
        written += static_cast<std::size_t>(n);
      } else if (errno == EIO) {
        return fail(hungUp());
      } else if (errno != EAGAIN && errno != EINTR) {
        return fail(failed("写入串口 %s：%w", errno));
      }
    }
    return written;
  }

  Result<void> SetDeadline(Clock::time_point deadline) override {
    deadline_.store(deadline);
    return {};
  }

  LineStateProbe* lineStateProbe() override { return this; }

  bool disconnected() override {
    std::shared_lock lock(lifetime_);
    termios fresh{};
    return fd_ < 0 || ::tcgetattr(fd_, &fresh) != 0;
  }

  Result<void> close() {
    // Must precede the lock: a read without a deadline would otherwise keep its shared lock until
    // data came.
    closing_.store(true);  // a waiting operation notices within one slice
    std::unique_lock lock(lifetime_);
    if (fd_ < 0) return {};
    // Restoring the settings first could send the remaining bytes at the wrong speed.
    drainOutput(fd_);
    ::ioctl(fd_, TIOCNXCL);
    ::tcsetattr(fd_, TCSANOW, &saved_);
    int fd = std::exchange(fd_, -1);
    // The descriptor counts as closed whatever this returns, and must not be closed again, since
    // its number may already belong to another file.
    if (::close(fd) != 0 && errno != EINTR) return fail(failed("关闭串口 %s：%w", errno));
    return {};
  }

 private:
  Result<void> usable() const {
    if (closing_.load() || fd_ < 0) return fail(Error::plain(formatMessage("串口 %s 已关闭", path_)));
    return {};
  }

  // How long the operation may wait from now: until the deadline, at most 3 s.
  Result<Clock::duration> timeLeft() const {
    const auto deadline = deadline_.load();
    // kNoDeadline is the clock's zero time, so it must be singled out before the comparison below
    // would take it for long expired.
    if (deadline == kNoDeadline) return kLongestWait;
    const auto now = Clock::now();
    if (now >= deadline) return fail(Error::deadline());
    return std::min<Clock::duration>(deadline - now, kLongestWait);
  }

  Result<Readiness> waitFor(short events, Clock::duration limit) const {
    pollfd entry{fd_, events, 0};
    // Rounds up: 0.4 ms left becomes a 1 ms wait, where 0 would make the caller's loop spin until
    // the deadline.
    const int timeout = static_cast<int>(std::chrono::ceil<milliseconds>(limit).count());
    if (::poll(&entry, 1, timeout) < 0) {
      // Neither flag is set, so the caller's loop simply checks its limits and waits again.
      if (errno == EINTR) return Readiness{};
      return fail(failed("等待串口 %s：%w", errno));
    }
    if ((entry.revents & POLLNVAL) != 0) return fail(failed("等待串口 %s：%w", EBADF));
    return Readiness{(entry.revents & events) != 0, (entry.revents & (POLLHUP | POLLERR)) != 0};
  }

  Error hungUp() const { return Error::wrap(formatMessage("串口 %s 已断开", path_), Error::endOfStream()); }

  Error failed(std::string_view format, int errnum) const { return errorf(format, path_, systemError(errnum)); }

  const std::string path_;
  int fd_;
  const termios saved_;
  std::atomic<Clock::time_point> deadline_{kNoDeadline};
  std::atomic<bool> closing_{false};
  // Shared by every use of fd_, exclusive for closing it.
  mutable std::shared_mutex lifetime_;
};

}  // namespace

Result<OpenedSerial> OpenSerial(std::string_view name) {
  auto path = normalizeCOMPort(name);
  if (!path) return fail(path.error());
  auto fd = openDevice(*path);
  if (!fd) return fail(fd.error());
  termios saved{};
  if (::tcgetattr(*fd, &saved) != 0) {
    Error error = errorf("读取 %s 的串口设置：%w", *path, systemError(errno));
    ::close(*fd);
    return fail(error);
  }
  // The link owns the descriptor from here on, so later failures go through its close, which also
  // puts the saved settings back.
  auto link = std::make_shared<SerialLink>(*path, *fd, saved);
  if (auto configured = configure(*fd, saved, *path); !configured) {
    (void)link->close();
    return fail(configured.error());
  }
  // The close function shares ownership, so the link lives at least as long as that function is
  // kept.
  return OpenedSerial{link, [link] { return link->close(); }};
}

}  // namespace cps
