#include <openssl/crypto.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "cps/core/format.hpp"
#include "shell/line_reader.hpp"

namespace shell {

namespace {

// How often a wait for input looks at the context.
constexpr int kPollMillis = 50;
constexpr std::size_t kChunkBytes = 64u << 10;

cps::Error readFailure(int error) {
  return cps::errorf("读取输入：%s", std::error_code(error, std::generic_category()).message());
}

}  // namespace

cps::Result<std::optional<std::string>> FdLineReader::readLine(const cps::Context& ctx) {
  while (true) {
    if (auto line = lines_.take()) return readerResult(std::move(*line));
    if (ended_) {
      if (auto line = lines_.finish()) return readerResult(std::move(*line));
      return std::nullopt;
    }
    if (auto running = ctx.err(); !running) return cps::fail(running.error());
    pollfd ready{fd_, POLLIN, 0};
    int polled = ::poll(&ready, 1, kPollMillis);
    if (polled < 0 && errno != EINTR) return cps::fail(readFailure(errno));
    if (polled <= 0) continue;
    char chunk[kChunkBytes];
    ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno != EINTR && errno != EAGAIN) return cps::fail(readFailure(errno));
    if (n == 0) ended_ = true;
    if (n > 0) {
      lines_.append({chunk, static_cast<std::size_t>(n)});
      OPENSSL_cleanse(chunk, static_cast<std::size_t>(n));
    }
  }
}

}  // namespace shell
