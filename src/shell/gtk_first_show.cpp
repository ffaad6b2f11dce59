#include "shell/gtk_first_show.hpp"

#include "cps/core/log.hpp"

namespace shell {

FirstShow::FirstShow(GtkWidget* window, guint fallbackMs)
    : window_(window), fallback_(g_timeout_add(fallbackMs, onFallback, this)) {
  // GTK passes the opacity on to a realised window only.
  gtk_widget_realize(window_);
  gtk_widget_set_opacity(window_, 0.0);
  gtk_widget_show_all(window_);
}

FirstShow::~FirstShow() {
  if (fallback_ != 0) g_source_remove(fallback_);
}

void FirstShow::pageReady() { show("页面已就绪"); }

gboolean FirstShow::onFallback(gpointer self) {
  auto* first = static_cast<FirstShow*>(self);
  first->fallback_ = 0;
  first->show("页面未按时就绪");
  return G_SOURCE_REMOVE;
}

void FirstShow::show(const char* why) {
  if (shown_) return;
  shown_ = true;
  if (fallback_ != 0) g_source_remove(fallback_);
  fallback_ = 0;
  gtk_widget_set_opacity(window_, 1.0);
  gtk_window_present(GTK_WINDOW(window_));
  cps::logf("GTK 窗口: 已显示（%s）", why);
}

}  // namespace shell
