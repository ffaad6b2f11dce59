#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

namespace shell {

// Asks before the window closes. The page is asked first (it may hold drafts and ask the
// user itself); a page that has not answered within `patienceMs` (its script hangs, its
// web process is stopped) is asked for natively: a message dialog with the page's own
// question decides instead. A late answer from the page still counts. Main thread only.
class GtkCloseRequest {
 public:
  // `close` goes on with the close (the backend may still refuse it).
  GtkCloseRequest(GtkWindow* window, WebKitWebView* view, guint patienceMs, std::function<void()> close);
  ~GtkCloseRequest();
  GtkCloseRequest(const GtkCloseRequest&) = delete;
  GtkCloseRequest& operator=(const GtkCloseRequest&) = delete;

  // The window manager or the page's title bar asks to close. While a question is
  // open, asking again only brings the native dialog up.
  void ask();

 private:
  static void onPageAnswer(GObject* view, GAsyncResult* result, gpointer self);
  static gboolean onPageSilent(gpointer self);
  static void onDialogResponse(GtkDialog* dialog, gint response, gpointer self);

  void pageAnswered(bool closeNow);
  void askNatively();
  void dismissDialog();

  GtkWindow* window_;
  WebKitWebView* view_;
  const guint patienceMs_;
  std::function<void()> close_;
  // Cancels the page's answers still due when this goes.
  GCancellable* scripts_ = g_cancellable_new();
  bool awaitingPage_ = false;
  guint patience_ = 0;
  GtkWidget* dialog_ = nullptr;
};

}  // namespace shell
