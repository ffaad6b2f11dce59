#pragma once

#include <functional>
#include <ostream>

#include "cps/core/context.hpp"
#include "cps/core/error.hpp"
#include "shell/line_reader.hpp"
#include "ui/core/app.hpp"
#include "ui/core/shell.hpp"

namespace shell {

struct StdioOptions {
  // Asked at the end of the input, as a window asks before it closes; while it refuses,
  // the shell waits for the running calls and asks again. Empty: the close is allowed.
  std::function<bool()> allowClose;
};

// The automation shell: JSON lines in, JSON lines out, no window (see README.md,
// "Automation: the stdio shell"). Attaches itself to `app` as its window and returns
// after the end of the input (a window close) or once `appCtx` is done, with every call
// finished. Fails only when the input cannot be read.
cps::Result<void> runStdioShell(ui::App& app, const ui::CommandTable& commands, const cps::Context& appCtx,
                                LineReader& in, std::ostream& out, const StdioOptions& options = {});

}  // namespace shell
