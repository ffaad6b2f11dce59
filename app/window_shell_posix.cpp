/*
 * Hands the window to the GTK shell; a build without GTK reports none available, so the automatic
 * choice becomes the browser, and running one fails.
 */
#include "window_shell.hpp"

#if TALVEX_HAVE_GTK
#include "shell/gtk_shell.hpp"
#endif

#if TALVEX_HAVE_GTK
bool windowShellAvailable() { return shell::gtkDisplayAvailable(); }

cps::Result<void> runWindowShell(ui::App& app, const ui::CommandTable& commands, const cps::Context& ctx) {
  return shell::runGtkShell(app, commands, ctx, shell::GtkShellOptions{});
}
#else
bool windowShellAvailable() { return false; }

cps::Result<void> runWindowShell(ui::App&, const ui::CommandTable&, const cps::Context&) {
  return cps::fail(cps::Error::plain("此版本没有图形界面"));
}
#endif
