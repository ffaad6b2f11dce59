#pragma once

#include "cps/core/context.hpp"
#include "shell/cli/command_line.hpp"
#include "ui/core/app.hpp"

namespace shell::cli {

// Runs one verb on `app` through its command table, with a terminal shell attached, and
// prints its outcome; the process's exit status. Ctrl+C is the cancellation of `ctx`.
int runVerb(const Invocation& invocation, ui::App& app, const ui::CommandTable& commands, const cps::Context& ctx);

}  // namespace shell::cli
