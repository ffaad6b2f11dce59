// Runs the program's verbs as separate processes, as a shell script would: standard
// output and standard error each in a pipe, or standard input and standard error on a
// pseudo-terminal, as an interactive shell gives them.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "stdio_client.hpp"

namespace testing_support {

enum class CliTerminal { None, Pty };

struct CliResult {
  std::optional<int> status;  // nothing when the program did not end in time
  std::string out;
  std::string err;  // with a terminal: everything the terminal showed
};

class CliProcess {
 public:
  CliProcess(const std::vector<std::string>& args, const fs::path& cacheDir, CliTerminal terminal = CliTerminal::None) {
    int out[2];
    int err[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string slave;
    if (terminal == CliTerminal::Pty) {
      master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) throw std::runtime_error("pty");
      slave = ::ptsname(master_);
      posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, slave.c_str(), O_RDWR | O_NOCTTY, 0);
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, slave.c_str(), O_RDWR | O_NOCTTY, 0);
      errFd_ = master_;
    } else {
      if (::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
      posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
      posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
      errFd_ = err[0];
    }
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);

    std::vector<std::string> argStrings{TALVEX_CPS_BINARY};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e) envStrings.emplace_back(*e);
    envStrings.push_back("XDG_CACHE_HOME=" + cacheDir.string());
    auto argv = pointers(argStrings);
    auto envp = pointers(envStrings);
    const int spawned = posix_spawn(&pid_, TALVEX_CPS_BINARY, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (err[1] >= 0) ::close(err[1]);
    outFd_ = out[0];
    if (spawned != 0) throw std::runtime_error("cannot start the program");
  }

  ~CliProcess() {
    if (!status_) {
      ::kill(pid_, SIGKILL);
      reap(std::chrono::seconds(5));
    }
    ::close(outFd_);
    ::close(errFd_);
  }

  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  // Waits until standard error (the terminal) has shown `text`.
  bool awaitError(std::string_view text, std::chrono::milliseconds timeout = kReplyTimeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (result_.err.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= until || !pump(std::chrono::milliseconds(100))) {
        return result_.err.find(text) != std::string::npos;
      }
    }
    return true;
  }

  // Waits until standard output holds a whole line; that line.
  std::optional<std::string> awaitOutputLine(std::chrono::milliseconds timeout = kReplyTimeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (result_.out.find('\n') == std::string::npos) {
      if (std::chrono::steady_clock::now() >= until || !pump(std::chrono::milliseconds(100))) return std::nullopt;
    }
    return result_.out.substr(0, result_.out.find('\n'));
  }

  // Types on the terminal.
  void type(const std::string& text) {
    ASSERT_GE(master_, 0) << "no terminal";
    ASSERT_EQ(::write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  void signal(int number) { ::kill(pid_, number); }

  // Everything the program wrote, once it has ended.
  CliResult finish(std::chrono::milliseconds timeout = kReplyTimeout * 3) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (pump(std::chrono::milliseconds(100)) && std::chrono::steady_clock::now() < until) {
    }
    reap(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()));
    result_.status = status_;
    return result_;
  }

 private:
  // Reads what is there within `wait`; false once both outputs have ended.
  bool pump(std::chrono::milliseconds wait) {
    pollfd fds[2] = {{outFd_, outOpen_ ? short(POLLIN) : short(0), 0}, {errFd_, errOpen_ ? short(POLLIN) : short(0), 0}};
    if (!outOpen_ && !errOpen_) return false;
    if (::poll(fds, 2, static_cast<int>(wait.count())) <= 0) return true;
    drain(fds[0], outFd_, outOpen_, result_.out);
    drain(fds[1], errFd_, errOpen_, result_.err);
    return outOpen_ || errOpen_;
  }

  // A pseudo-terminal's master reads EIO once the program has closed the terminal.
  static void drain(const pollfd& fd, int from, bool& open, std::string& into) {
    if (fd.revents == 0) return;
    char chunk[65536];
    const ssize_t n = ::read(from, chunk, sizeof chunk);
    if (n > 0) into.append(chunk, static_cast<std::size_t>(n));
    else open = false;
  }

  void reap(std::chrono::milliseconds timeout) {
    if (!status_) status_ = waitForExit(pid_, timeout);
  }

  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  int master_ = -1;
  bool outOpen_ = true;
  bool errOpen_ = true;
  std::optional<int> status_;
  CliResult result_;
};

// `args` with each placeholder word ("PORT", …) replaced by its value.
inline std::vector<std::string> filledIn(std::vector<std::string> args,
                                         const std::map<std::string, std::string>& values) {
  for (std::string& arg : args) {
    if (auto it = values.find(arg); it != values.end()) arg = it->second;
  }
  return args;
}

// Runs a verb to its end without a terminal.
inline CliResult runCli(const std::vector<std::string>& args, const fs::path& cacheDir) {
  CliProcess process(args, cacheDir);
  return process.finish();
}

}  // namespace testing_support
