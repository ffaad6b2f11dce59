#pragma once

#include <gtk/gtk.h>

#include <string>

#include "cps/core/context.hpp"
#include "cps/core/error.hpp"
#include "shell/gtk_main_thread.hpp"
#include "ui/core/shell.hpp"

namespace shell {

struct FileDialogRequest {
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  std::string title;
  std::string defaultName;  // save dialogs only
  ui::FileFilter filter;
};

// Shows a native file dialog, modal over `parent`, on the main thread and waits for
// it on the calling thread (never the main thread). Cancel is
// Error::dialogCancelled(); when `ctx` ends first the dialog is closed and ctx's
// error returned.
cps::Result<std::string> runFileDialog(const MainThread& main, GtkWindow* parent, const cps::Context& ctx,
                                       FileDialogRequest request);

}  // namespace shell
