#include "window_shell.hpp"

#include "shell/browser_shell.hpp"

bool windowShellAvailable() { return true; }

// The address, which carries the page's secret, is printed only for --browser.
cps::Result<void> runWindowShell(ui::App& app, const ui::CommandTable& commands, const cps::Context& ctx) {
  return shell::runBrowserShell(app, commands, ctx, shell::BrowserShellOptions{});
}
