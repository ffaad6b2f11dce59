#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "cps/core/error.hpp"

namespace cps {

// The start-up log as set up by startupDiagnostics.
struct StartupLog {
  std::string path;               // empty when the program runs without a log file
  std::function<void()> cleanup;  // detaches and closes the file; never empty
};

// <user cache dir, else the user's runtime dir, else the temporary dir>/talvex-cps/logs/startup.log
std::filesystem::path startupLogPath();

// Opens the start-up log, sends the program's log lines and crash reports to it as
// well, and writes the start line. A failure (also: anything but a regular file of
// this user at the log's place) leaves the program logging to the console only.
StartupLog startupDiagnostics(std::string_view version);

// Gives the calling thread a stack of its own for the crash handler while this object
// lives (the main thread gets one from startupDiagnostics), so that a stack overflow
// on this thread is reported too.
class ThreadCrashStack {
 public:
  ThreadCrashStack();
  ~ThreadCrashStack();
  ThreadCrashStack(const ThreadCrashStack&) = delete;
  ThreadCrashStack& operator=(const ThreadCrashStack&) = delete;

 private:
  std::unique_ptr<char[]> stack_;
  bool installed_ = false;
};

// The text shown to the user when the window could not be started.
std::string startupErrorMessage(const Error& error, std::string_view logPath);

}  // namespace cps
