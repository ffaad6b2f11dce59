/*
 * Answers the terminal questions with isatty and termios.
 */
#include <termios.h>
#include <unistd.h>

#include "shell/cli/terminal.hpp"

namespace shell::cli {

bool isTerminal(int fd) { return ::isatty(fd) == 1; }

std::function<void()> turnEchoOff(int fd) {
  termios saved{};
  if (::tcgetattr(fd, &saved) != 0) return {};
  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  if (::tcsetattr(fd, TCSAFLUSH, &quiet) != 0) return {};
  // Captures the settings by value, since the action outlives this call; TCSANOW keeps input typed
  // ahead.
  return [fd, saved] { ::tcsetattr(fd, TCSANOW, &saved); };
}

bool errorOutputRedraws() { return isTerminal(STDERR_FILENO); }

}  // namespace shell::cli
