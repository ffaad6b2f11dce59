#pragma once

#include <cstdio>
#include <filesystem>

#include "cps/core/error.hpp"

// What the start-up log takes from the system, one file per platform.
namespace cps {

// Creates every missing directory of the chain, with access for the user alone.
Result<void> makeDirectoryChain(const std::filesystem::path& dir);

// Opens the log for appending, creating it for the user alone. The fallback folders may
// be shared with other users: no link is followed, a pipe or device cannot hang the
// open, and only a regular file is written to.
Result<std::FILE*> openAppend(const std::filesystem::path& path);

// Makes a crash write a report to `file` before the process ends.
Result<void> enableCrashOutput(std::FILE* file);
void disableCrashOutput();

// The lines the start-up log adds after the start line on this system.
void logSystemNotes();

}  // namespace cps
