#pragma once

#include "cps/core/context.hpp"
#include "cps/core/error.hpp"
#include "ui/core/app.hpp"

// The program's own window, where the platform has one: on Linux GTK's (in a build with
// it, when a display can be opened); on Windows the page in Microsoft Edge's app window
// over the browser shell.
bool windowShellAvailable();

// Runs the window until it closes or `ctx` is cancelled.
cps::Result<void> runWindowShell(ui::App& app, const ui::CommandTable& commands, const cps::Context& ctx);
