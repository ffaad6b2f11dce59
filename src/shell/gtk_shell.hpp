#pragma once

#include <string>

#include "cps/core/context.hpp"
#include "cps/core/error.hpp"
#include "ui/core/app.hpp"
#include "ui/core/shell.hpp"

namespace shell {

// The native window: its identity, geometry and page.
struct GtkShellOptions {
  std::string applicationId = "talvex-cps";
  std::string title = "Talvex 写频";
  int width = 1240;
  int height = 820;
  int minWidth = 960;
  int minHeight = 680;
  // The page file the window opens, inside the embedded assets.
  std::string entry = "index.html";
  // The height of the title bar that the page draws.
  double titleBarHeight = 40;
};

// True when a GTK display can be opened (and opens it for the window). Call on the
// thread that will run the window.
bool gtkDisplayAvailable();

// Shows the page in an undecorated GTK window with a WebKit view and serves its
// bridge; returns when the window has closed (once `App::AllowClose` agreed) or
// `ctx` is cancelled. Runs GTK on the calling thread.
cps::Result<void> runGtkShell(ui::App& app, const ui::CommandTable& commands, const cps::Context& ctx,
                              const GtkShellOptions& options);

}  // namespace shell
