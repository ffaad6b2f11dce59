/*
 * Shows a modal GTK error box; without GTK or a display it returns an error, so that the caller
 * can fall back to text.
 */
#include "message_box.hpp"

#if TALVEX_HAVE_GTK
#include <gtk/gtk.h>
#endif

#if TALVEX_HAVE_GTK
cps::Result<void> showErrorBox(std::string_view title, const std::string& text) {
  if (!gtk_init_check(nullptr, nullptr)) return cps::fail(cps::Error::plain("无法打开图形显示"));
  // Passed through "%s", so a percent sign in the text is not read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), std::string(title).c_str());
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_window_present(GTK_WINDOW(dialog));
  gtk_dialog_run(GTK_DIALOG(dialog));
  // The box leaves the screen only once pending events are handled, hence the loop after this.
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
  return {};
}
#else
cps::Result<void> showErrorBox(std::string_view, const std::string&) {
  return cps::fail(cps::Error::plain("此版本没有图形界面"));
}
#endif
