/*
 * Reads answers from a POSIX terminal, hiding typed text by changing the termios settings around a
 * read. The guard in readHidden() restores them on each way out, error returns included.
 */
#include "shell/cli/terminal_input.hpp"

#include <termios.h>
#include <unistd.h>

#include <cstdio>

namespace shell::cli {

namespace {

// The terminal's echo is off while this lives.
class EchoOff {
 public:
  explicit EchoOff(int fd) : fd_(fd) {
    // Fails when fd is no terminal; active_ then stays false and the destructor changes nothing.
    if (::tcgetattr(fd_, &saved_) != 0) return;
    termios quiet = saved_;
    // Only ECHO is cleared: line editing and the Ctrl+C signal stay as they were.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH drops input typed but not yet read, so earlier keystrokes do not become the
    // answer.
    active_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (active_) ::tcsetattr(fd_, TCSANOW, &saved_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  int fd_;
  termios saved_{};
  bool active_ = false;
};

}  // namespace

TerminalInput::TerminalInput(int fd) : fd_(fd), interactive_(::isatty(fd) == 1), reader_(fd) {}

cps::Result<std::string> TerminalInput::readLine(const cps::Context& ctx) {
  CPS_ASSIGN_OR_RETURN(auto&& line, reader_.readLine(ctx));
  // The end of input reads as an empty line.
  return line.value_or(std::string());
}

cps::Result<cps::Secret<std::string>> TerminalInput::readHidden(const cps::Context& ctx, std::string_view prompt) {
  EchoOff echoOff(fd_);
  std::fwrite(prompt.data(), 1, prompt.size(), stderr);
  std::fflush(stderr);
  auto line = readLine(ctx);
  std::fputs("\n", stderr);
  if (!line) return cps::fail(line.error());
  cps::Secret<std::string> secret(std::in_place, *line);
  cps::wipe(*line);
  return secret;
}

}  // namespace shell::cli
