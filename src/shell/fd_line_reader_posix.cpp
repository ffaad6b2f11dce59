#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <limits>
#include <stop_token>
#include <system_error>

#include "cps/core/crypto.hpp"
#include "cps/core/format.hpp"
#include "shell/fd_input.hpp"

namespace shell {

namespace {

constexpr std::size_t kChunkBytes = 64u << 10;

cps::Error readFailure(int error) {
  return cps::errorf("读取输入：%s", std::error_code(error, std::generic_category()).message());
}

// Milliseconds until the context's deadline (rounded up), -1 without one.
int pollTimeout(const cps::Context& ctx) {
  auto deadline = ctx.deadline();
  if (!deadline) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - cps::Clock::now()).count();
  return static_cast<int>(std::clamp<decltype(left)>(left, 0, std::numeric_limits<int>::max()));
}

void wakeUp(int eventFd) {
  const std::uint64_t one = 1;
  // Only a counter at its maximum refuses, and that is signalled already.
  (void)!::write(eventFd, &one, sizeof one);
}

void drainWakeUps(int eventFd) {
  std::uint64_t count = 0;
  (void)!::read(eventFd, &count, sizeof count);
}

// poll() on the descriptor and on an eventfd that a cancellation of the waiting read's
// context writes to.
class PolledInput final : public FdInput {
 public:
  explicit PolledInput(int fd) : fd_(fd) {}
  ~PolledInput() override {
    if (wake_ >= 0) ::close(wake_);
  }
  PolledInput(const PolledInput&) = delete;
  PolledInput& operator=(const PolledInput&) = delete;

  cps::Result<bool> readInto(const cps::Context& ctx, LineBuffer& lines) override {
    if (wake_ < 0) {
      wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
      if (wake_ < 0) return cps::fail(readFailure(errno));
    }
    std::stop_callback wakeOnCancel(ctx.stopToken(), [wake = wake_] { wakeUp(wake); });
    CPS_ASSIGN_OR_RETURN(auto&& readable, waitForInput(ctx));
    if (!readable) return true;
    char chunk[kChunkBytes];
    ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno != EINTR && errno != EAGAIN) return cps::fail(readFailure(errno));
    if (n == 0) return false;
    if (n > 0) {
      lines.append({chunk, static_cast<std::size_t>(n)});
      cps::secureWipe(chunk, static_cast<std::size_t>(n));
    }
    return true;
  }

 private:
  // True when fd_ has something to read (or has ended), false when the wait ended for
  // the context.
  cps::Result<bool> waitForInput(const cps::Context& ctx) {
    pollfd ready[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
    int polled = ::poll(ready, 2, pollTimeout(ctx));
    if (polled < 0 && errno != EINTR) return cps::fail(readFailure(errno));
    if (polled <= 0) return false;
    if (ready[1].revents != 0) drainWakeUps(wake_);
    return ready[0].revents != 0;
  }

  int fd_;
  int wake_ = -1;
};

}  // namespace

std::unique_ptr<FdInput> openFdInput(int fd) { return std::make_unique<PolledInput>(fd); }

}  // namespace shell
