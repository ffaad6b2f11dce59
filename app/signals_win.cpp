#include "signals.hpp"

#include <windows.h>

#include <mutex>

#include "cps/core/log.hpp"
#include "cps/core/windows_text.hpp"

namespace {

// The console calls its handlers on a thread of its own, so the handler may take a lock
// and cancel the context itself.
std::mutex listenerMu;
cps::Context* listening = nullptr;  // the context to cancel, while one listens
bool signalled = false;

BOOL WINAPI onConsoleEvent(DWORD) {
  std::lock_guard lock(listenerMu);
  // After the first, the handler declines: the next handler, the system's, ends the process.
  if (listening == nullptr || signalled) return FALSE;
  signalled = true;
  listening->cancel();
  return TRUE;
}

}  // namespace

class SignalCancellation::Listener {
 public:
  explicit Listener(cps::Context ctx) : ctx_(std::move(ctx)) {
    {
      std::lock_guard lock(listenerMu);
      listening = &ctx_;
      signalled = false;
    }
    if (!::SetConsoleCtrlHandler(onConsoleEvent, TRUE)) {
      cps::logf("监听退出信号失败：%s", cps::windowsErrorText(::GetLastError()));
      forget();
      return;
    }
    listening_ = true;
  }
  ~Listener() { stop(); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  void stop() {
    if (!listening_) return;
    listening_ = false;
    ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    forget();
  }

 private:
  static void forget() {
    std::lock_guard lock(listenerMu);
    listening = nullptr;
  }

  cps::Context ctx_;
  bool listening_ = false;
};

SignalCancellation::SignalCancellation(cps::Context ctx) : listener_(std::make_unique<Listener>(std::move(ctx))) {}

SignalCancellation::~SignalCancellation() = default;

void SignalCancellation::stop() { listener_->stop(); }

// Windows has no broken-pipe signal: such a write fails with ERROR_NO_DATA.
void ignoreBrokenPipes() {}
