#pragma once

#include <gtk/gtk.h>

namespace shell {

// An undecorated window has no frame to resize it by. This wraps `content` in a thin
// border of colour `colour` that resizes `window` when dragged (corners included),
// and that disappears while the window is maximised.
GtkWidget* newResizeFrame(GtkWindow* window, GtkWidget* content, const char* colour);

}  // namespace shell
