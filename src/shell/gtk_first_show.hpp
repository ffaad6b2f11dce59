#pragma once

#include <gtk/gtk.h>

namespace shell {

// Keeps the window out of sight while its page loads and shows it once the page is
// ready, so that nobody sees an empty or half-built window. The window is mapped at
// once but fully transparent: WebKit paints only into a mapped view, and a view that
// turns visible with a loaded page stalls its first paint for half a second. Where no
// compositing manager draws the desktop, transparency has no effect and the page shows
// while it loads. A page that never gets ready (hung, broken) still gets its window
// after `fallbackMs`. Main thread only.
class FirstShow {
 public:
  FirstShow(GtkWidget* window, guint fallbackMs);
  ~FirstShow();
  FirstShow(const FirstShow&) = delete;
  FirstShow& operator=(const FirstShow&) = delete;

  // The page has what it needs to be used; shows the window unless it is shown already.
  void pageReady();

 private:
  static gboolean onFallback(gpointer self);
  void show(const char* why);

  GtkWidget* window_;
  guint fallback_ = 0;
  bool shown_ = false;
};

}  // namespace shell
