/*
 * Creates and opens the start-up log on POSIX and makes fatal signals write a report into it.
 * enableCrashOutput stores the descriptor, the previous signal actions and the previous alternate
 * stack in file-level variables; onFatalSignal reads the descriptor, and disableCrashOutput puts
 * the rest back. The log file must therefore stay open until crash output is disabled.
 * ThreadCrashStack gives further threads an alternate stack, while the signal actions hold for the
 * whole process.
 */
#include "cps/platform/startup_system.hpp"

#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "cps/core/format.hpp"
#include "cps/core/system_error.hpp"
#include "cps/core/log.hpp"
#include "cps/platform/platform.hpp"
#include "cps/platform/startup.hpp"

namespace cps {

Result<void> makeDirectoryChain(const std::filesystem::path& dir) {
  std::filesystem::path partial;
  for (const auto& part : dir) {
    partial /= part;
    // For "/a/b" this tries "/", "/a" and "/a/b" in turn, and those that exist answer EEXIST.
    if (::mkdir(partial.c_str(), 0700) == 0 || errno == EEXIST) continue;
    return fail(systemCallFailed("mkdir", partial.string(), errno));
  }
  struct stat info{};
  // EEXIST is also the answer for a plain file, so the end of the chain is checked here. stat
  // follows links, so a link to a directory is accepted.
  if (::stat(dir.c_str(), &info) != 0) return fail(systemCallFailed("stat", dir.string(), errno));
  if (!S_ISDIR(info.st_mode)) return fail(systemCallFailed("mkdir", dir.string(), ENOTDIR));
  return {};
}

// Only a regular file of this user is written to.
Result<std::FILE*> openAppend(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
  if (fd < 0) return fail(systemCallFailed("open", path.string(), errno));
  struct stat info{};
  // Asks about the open descriptor rather than the path, so the answer holds for the very file
  // that will be written.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    ::close(fd);
    return fail(Error::plain(formatMessage("启动日志 %s 不是本用户的普通文件", path.string())));
  }
  ::fcntl(fd, F_SETFL, O_WRONLY | O_APPEND);
  // On success the stream owns the descriptor and fclose closes it; on failure it is still ours to
  // close.
  std::FILE* file = ::fdopen(fd, "a");
  if (file == nullptr) {
    // Saved first, because close may overwrite errno.
    int error = errno;
    ::close(fd);
    return fail(systemCallFailed("fdopen", path.string(), error));
  }
  return file;
}

namespace {

// Fatal signals write a report to the log file before the default action runs.
constexpr std::array kFatalSignals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
int crashFd = -1;
std::array<struct sigaction, kFatalSignals.size()> previousCrashActions{};
// A stack overflow leaves no stack for the handler: it runs on a stack of its own.
constexpr std::size_t kCrashStackBytes = 64u << 10;
alignas(16) char crashStack[kCrashStackBytes];
stack_t previousCrashStack{};

// Uses nothing but write, which is allowed in a signal handler, and gives up on an error since
// nobody is left to tell.
void writeAll(int fd, const char* text, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, text, size);
    if (n <= 0) return;
    text += n;
    size -= static_cast<std::size_t>(n);
  }
}

void onFatalSignal(int signal) {
  static constexpr char kPrefix[] = "CPS 崩溃：信号 ";
  char digits[8];
  std::size_t n = 0;
  // Fills the digits from the right end, without library formatting: for signal 11 the two ones go
  // to digits[7] and digits[6], n becomes 2, and the output starts at digits + 6.
  for (int v = signal; v > 0 && n < sizeof digits; v /= 10) digits[sizeof digits - 1 - n++] = char('0' + v % 10);
  writeAll(crashFd, kPrefix, sizeof kPrefix - 1);
  writeAll(crashFd, digits + sizeof digits - n, n);
  writeAll(crashFd, "\n", 1);
  void* frames[64];
  backtrace_symbols_fd(frames, backtrace(frames, 64), crashFd);
  std::raise(signal);  // the handler was reset, so this runs the default action
}

}  // namespace

Result<void> enableCrashOutput(std::FILE* file) {
  const int fd = ::fileno(file);
  // backtrace loads its unwinder on first use, which a signal handler must not do.
  void* warmUp[1];
  backtrace(warmUp, 1);
  // Set before the handlers are installed, so a signal that arrives right away already finds the
  // descriptor.
  crashFd = fd;
  stack_t stack{};
  stack.ss_sp = crashStack;
  stack.ss_size = sizeof crashStack;
  if (::sigaltstack(&stack, &previousCrashStack) != 0) {
    return fail(Error::plain(formatMessage("sigaltstack: %s", std::strerror(errno))));
  }
  struct sigaction action{};
  action.sa_handler = onFatalSignal;
  // SA_RESETHAND restores the default action on entry and SA_NODEFER leaves the signal unblocked,
  // so the raise at the end of the handler takes effect at once, and the same fault inside the
  // handler ends the process instead of looping.
  action.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    if (::sigaction(kFatalSignals[i], &action, &previousCrashActions[i]) != 0) {
      int error = errno;
      // Only the signals before index i were changed, so only those are put back.
      for (std::size_t j = 0; j < i; ++j) ::sigaction(kFatalSignals[j], &previousCrashActions[j], nullptr);
      ::sigaltstack(&previousCrashStack, nullptr);
      return fail(Error::plain(formatMessage("sigaction: %s", std::strerror(error))));
    }
  }
  return {};
}

void disableCrashOutput() {
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    ::sigaction(kFatalSignals[i], &previousCrashActions[i], nullptr);
  }
  ::sigaltstack(&previousCrashStack, nullptr);
  // Cleared after the old actions are back, so our handler does not start with a descriptor of -1.
  crashFd = -1;
}

// Linux has nothing to add to the start line.
void logSystemNotes() {}

// An alternate stack belongs to the calling thread, so the object must be created and destroyed on
// the thread it serves.
ThreadCrashStack::ThreadCrashStack() : stack_(new char[kCrashStackBytes]) {
  stack_t stack{};
  stack.ss_sp = stack_.get();
  stack.ss_size = kCrashStackBytes;
  installed_ = ::sigaltstack(&stack, nullptr) == 0;
}

ThreadCrashStack::~ThreadCrashStack() {
  // This body runs before stack_ is freed, so the system lets go of the memory while it is still
  // valid.
  if (!installed_) return;
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  ::sigaltstack(&off, nullptr);
}

}  // namespace cps
