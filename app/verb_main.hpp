#pragma once

#include <string>

#include "shell/cli/command_line.hpp"

// Runs one verb of the command line and returns the exit status.
int runVerb(const shell::cli::Invocation& invocation, const std::string& version);
