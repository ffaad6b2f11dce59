#pragma once

#include <filesystem>
#include <functional>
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

// The text shown to the user when the window could not be started.
std::string startupErrorMessage(const Error& error, std::string_view logPath);

}  // namespace cps
