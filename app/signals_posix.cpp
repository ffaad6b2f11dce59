/*
 * Turns SIGINT and SIGTERM into a cancelled context by way of a pipe. The handler writes one byte;
 * the watcher thread reads it, puts the earlier actions back and cancels. stop() sends a different
 * byte down the same pipe, which ends the thread without cancelling. The pipe and the saved
 * actions are globals, since a handler is given no object, so two listeners must not overlap.
 */
#include "signals.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include "cps/core/log.hpp"

namespace {

constexpr std::array kStopSignals{SIGINT, SIGTERM};
constexpr char kSignalled = 's';
constexpr char kStop = 'q';

int wakePipe[2] = {-1, -1};
std::array<struct sigaction, kStopSignals.size()> previousActions{};

void onStopSignal(int) {
  // write may change errno under the interrupted code, which might be about to read its own.
  int saved = errno;
  char byte = kSignalled;
  [[maybe_unused]] auto n = ::write(wakePipe[1], &byte, 1);
  errno = saved;
}

void restoreActions() {
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) ::sigaction(kStopSignals[i], &previousActions[i], nullptr);
}

void onBrokenPipe(int) {}

}  // namespace

// A signal handler may only write to a pipe: a thread of its own reads the pipe and
// cancels the context.
class SignalCancellation::Listener {
 public:
  explicit Listener(cps::Context ctx) : ctx_(std::move(ctx)) {
    if (::pipe2(wakePipe, O_CLOEXEC) != 0) {
      cps::logf("监听退出信号失败：%s", std::strerror(errno));
      return;
    }
    struct sigaction action{};
    action.sa_handler = onStopSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    // Installed only once the pipe exists, so the handler has a descriptor to write to.
    for (std::size_t i = 0; i < kStopSignals.size(); ++i) ::sigaction(kStopSignals[i], &action, &previousActions[i]);
    listening_ = true;
    watcher_ = std::thread([this] { watch(); });
  }
  ~Listener() { stop(); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  void stop() {
    // Lets the destructor follow an explicit stop(), and covers a constructor whose pipe failed.
    if (!listening_) return;
    listening_ = false;
    char byte = kStop;
    [[maybe_unused]] auto n = ::write(wakePipe[1], &byte, 1);
    // Joined before the pipe is closed, as the thread may still be reading it or restoring the
    // actions itself.
    watcher_.join();
    restoreActions();
    ::close(wakePipe[0]);
    ::close(wakePipe[1]);
  }

 private:
  void watch() {
    char byte = 0;
    while (true) {
      ssize_t n = ::read(wakePipe[0], &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n == 1 && byte == kSignalled) {
        // Restored before cancelling, so a second signal during a slow shutdown already gets the
        // earlier action.
        restoreActions();
        ctx_.cancel();
      }
      return;
    }
  }

  cps::Context ctx_;
  std::thread watcher_;
  bool listening_ = false;
};

SignalCancellation::SignalCancellation(cps::Context ctx) : listener_(std::make_unique<Listener>(std::move(ctx))) {}

SignalCancellation::~SignalCancellation() = default;

void SignalCancellation::stop() { listener_->stop(); }

void ignoreBrokenPipes() {
  // A handler rather than SIG_IGN: programs this one starts get the default back.
  struct sigaction action{};
  action.sa_handler = onBrokenPipe;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);
}
