#pragma once

#include <chrono>
#include <ostream>

#include "cps/core/context.hpp"
#include "cps/core/error.hpp"
#include "shell/browser_files.hpp"
#include "ui/core/app.hpp"
#include "ui/core/shell.hpp"

namespace shell {

struct BrowserShellOptions {
  // Start the user's browser on the page once the server listens (through a private
  // launch page; see LaunchPage).
  bool openBrowser = true;
  // Receives the one line "url: http://127.0.0.1:PORT/#token=SECRET"; none when null.
  std::ostream* urlOut = nullptr;
  // Title-bar height the page lays out (there is no native window to measure).
  double titleBarHeight = 40;
  // How long a written file waits for the page's receipt, and a file question for a
  // page to come back once none is connected (see BrowserFiles).
  std::chrono::milliseconds downloadPatience = BrowserFiles::kDefaultPatience;
  std::chrono::milliseconds pageAbsence = BrowserFiles::kDefaultPageAbsence;
};

// Serves the page and its bridge on 127.0.0.1 (a random port) to the browser that
// opens the launch URL; file dialogs become the page's upload and download. Returns
// when `ctx` is cancelled.
cps::Result<void> runBrowserShell(ui::App& app, const ui::CommandTable& commands, const cps::Context& ctx,
                                  const BrowserShellOptions& options);

}  // namespace shell
