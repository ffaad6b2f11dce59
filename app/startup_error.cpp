#include "startup_error.hpp"

#include <cstdio>
#include <string>

#include "cps/core/log.hpp"
#include "cps/platform/startup.hpp"

#if TALVEX_HAVE_GTK
#include <gtk/gtk.h>
#endif

namespace {

constexpr const char* kTitle = "Talvex CPS 启动失败";

#if TALVEX_HAVE_GTK
cps::Result<void> showMessageBox(const std::string& text) {
  if (!gtk_init_check(nullptr, nullptr)) return cps::fail(cps::Error::plain("无法打开图形显示"));
  const char* shown = g_utf8_validate(text.c_str(), -1, nullptr) ? text.c_str() : "Talvex CPS 启动失败，请查看启动日志。";
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", shown);
  gtk_window_set_title(GTK_WINDOW(dialog), kTitle);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_window_present(GTK_WINDOW(dialog));
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
  return {};
}
#endif

}  // namespace

void showStartupError(const cps::Error& error, std::string_view logPath, bool dialogAllowed) {
  cps::logf("CPS 窗口启动失败：%v", error);
  std::string text = cps::startupErrorMessage(error, logPath);
#if TALVEX_HAVE_GTK
  if (dialogAllowed) {
    auto shown = showMessageBox(text);
    if (shown) return;
    cps::logf("显示启动错误失败：%v", shown.error());
  }
#else
  (void)dialogAllowed;
#endif
  std::fprintf(stderr, "%s: %s\n", kTitle, text.c_str());
}
