/*
 * Reads lines from a file descriptor with poll, so that a blocked wait also ends on cancellation
 * or at the deadline. readLine first hands out lines already buffered, then waits on the
 * descriptor and on an eventfd that a stop callback signals. Bytes that arrive go through the line
 * buffer, and the loop looks for a line again.
 */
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
#include <utility>

#include "cps/core/crypto.hpp"
#include "cps/core/format.hpp"
#include "shell/line_reader.hpp"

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
  // Rounding up matters: 0.3 ms left gives 1, where 0 would make poll return at once and readLine
  // spin until the deadline. A deadline already past gives 0.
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

}  // namespace

FdLineReader::~FdLineReader() {
  if (wake_ >= 0) ::close(wake_);
}

cps::Result<bool> FdLineReader::waitForInput(const cps::Context& ctx) {
  pollfd ready[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
  int polled = ::poll(ready, 2, pollTimeout(ctx));
  if (polled < 0 && errno != EINTR) return cps::fail(readFailure(errno));
  if (polled <= 0) return false;
  if (ready[1].revents != 0) drainWakeUps(wake_);
  // Any event counts, not just POLLIN: after a hang-up, read has to run to report the end of the
  // input.
  return ready[0].revents != 0;
}

cps::Result<std::optional<std::string>> FdLineReader::readLine(const cps::Context& ctx) {
  if (wake_ < 0) {
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) return cps::fail(readFailure(errno));
  }
  // A stop requested before this line still runs the callback, at once, so no cancellation is
  // missed before the wait.
  std::stop_callback wakeOnCancel(ctx.stopToken(), [wake = wake_] { wakeUp(wake); });
  while (true) {
    if (auto line = lines_.take()) return readerResult(std::move(*line));
    if (ended_) {
      if (auto line = lines_.finish()) return readerResult(std::move(*line));
      return std::nullopt;
    }
    CPS_TRY(ctx.err());
    CPS_ASSIGN_OR_RETURN(auto&& readable, waitForInput(ctx));
    if (!readable) continue;
    char chunk[kChunkBytes];
    ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno != EINTR && errno != EAGAIN) return cps::fail(readFailure(errno));
    if (n == 0) ended_ = true;
    if (n > 0) {
      lines_.append({chunk, static_cast<std::size_t>(n)});
      cps::secureWipe(chunk, static_cast<std::size_t>(n));
    }
  }
}

}  // namespace shell
