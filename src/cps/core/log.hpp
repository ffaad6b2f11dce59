#pragma once

#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include "cps/core/format.hpp"

namespace cps {

// The program's one log. Every line goes to the console (stderr) and, while one is
// attached, to the log file; each starts with the local "YYYY/MM/DD HH:MM:SS ".
// Safe to call from any thread.
void logLine(std::string_view text);

template <class... Args>
void logf(FormatString<std::type_identity_t<Args>...> format, const Args&... args) {
  logLine(formatMessage(format, args...));
}

// The date and time prefix of a line, for the given moment in local time.
std::string logTimestamp(std::time_t moment);

// Adds a file destination (lines are appended and flushed as written); a second call
// replaces the first, so each destination is written once per line.
void attachLogFile(std::FILE* file);
// Detaches the file destination; the caller closes the file.
void detachLogFile();

}  // namespace cps
