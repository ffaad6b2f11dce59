#include <windows.h>

#include <io.h>

#include "shell/cli/terminal.hpp"

namespace shell::cli {

namespace {

constexpr int kStandardError = 2;

HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

}  // namespace

// A console, not any character device: the C runtime's isatty also takes NUL.
bool isTerminal(int fd) {
  DWORD mode = 0;
  return ::GetConsoleMode(handleOf(fd), &mode) != 0;
}

std::function<void()> turnEchoOff(int fd) {
  HANDLE console = handleOf(fd);
  DWORD saved = 0;
  if (!::GetConsoleMode(console, &saved)) return {};
  if (!::SetConsoleMode(console, saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT))) return {};
  return [console, saved] { ::SetConsoleMode(console, saved); };
}

// Consoles before Windows 10 refuse the mode: the progress then comes as lines.
bool errorOutputRedraws() {
  HANDLE console = handleOf(kStandardError);
  DWORD mode = 0;
  if (!::GetConsoleMode(console, &mode)) return false;
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace shell::cli
