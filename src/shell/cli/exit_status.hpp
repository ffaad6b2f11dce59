#pragma once

#include <string>

#include "cps/core/error.hpp"

namespace shell::cli {

// The program's exit statuses with a verb.
enum ExitStatus : int {
  kSucceeded = 0,
  kFailedUnchanged = 1,    // nothing on the radio changed
  kUsage = 2,              // bad usage, or a write not confirmed
  kMayHaveChanged = 3,     // failed after the radio may have been written
  kCancelled = 130,        // Ctrl+C
};

// A refusal for which the user, not the radio, is to blame.
cps::Error usageError(std::string message);

ExitStatus exitStatusOf(const cps::Error& error);

// The text the user is shown for a failure: for one that may have changed the radio it
// always says so.
std::string failureText(const cps::Error& error);

}  // namespace shell::cli
