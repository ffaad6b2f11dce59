#include "shell/gtk_close_request.hpp"

#include <string_view>
#include <utility>

#include "cps/core/log.hpp"

namespace shell {

namespace {

// The page's own question (assets/js/closing.js).
constexpr const char* kQuestion = "关闭窗口";
constexpr const char* kLoss = "尚未写入电台的草稿会丢失。";
constexpr const char* kKeep = "取消";
constexpr const char* kDiscard = "放弃草稿并关闭";

constexpr std::string_view kAskPage =
    "typeof window.__cpsCloseRequest !== 'function' || window.__cpsCloseRequest()";

}  // namespace

GtkCloseRequest::GtkCloseRequest(GtkWindow* window, WebKitWebView* view, guint patienceMs, std::function<void()> close)
    : window_(window), view_(view), patienceMs_(patienceMs), close_(std::move(close)) {}

GtkCloseRequest::~GtkCloseRequest() {
  if (patience_ != 0) g_source_remove(patience_);
  dismissDialog();
  g_cancellable_cancel(scripts_);
  g_object_unref(scripts_);
}

void GtkCloseRequest::ask() {
  if (dialog_ != nullptr) return gtk_window_present(GTK_WINDOW(dialog_));
  if (awaitingPage_) {
    // The page has been silent all along: no need to wait for it again.
    if (patience_ == 0) askNatively();
    return;
  }
  awaitingPage_ = true;
  webkit_web_view_evaluate_javascript(view_, kAskPage.data(), static_cast<gssize>(kAskPage.size()), nullptr, nullptr,
                                      scripts_, onPageAnswer, this);
  patience_ = g_timeout_add(patienceMs_, onPageSilent, this);
}

// The page answers false while it asks the user about its drafts; a page that cannot
// answer (not loaded, crashed) does not keep the window open.
void GtkCloseRequest::onPageAnswer(GObject* view, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    g_error_free(error);  // `self` is gone
    return;
  }
  const bool closeNow = value == nullptr || !jsc_value_is_boolean(value) || jsc_value_to_boolean(value);
  if (error != nullptr) {
    cps::logf("GTK 窗口: 页面未回答关闭请求：%s", error->message);
    g_error_free(error);
  }
  if (value != nullptr) g_object_unref(value);
  static_cast<GtkCloseRequest*>(self)->pageAnswered(closeNow);
}

void GtkCloseRequest::pageAnswered(bool closeNow) {
  awaitingPage_ = false;
  if (patience_ != 0) g_source_remove(patience_);
  patience_ = 0;
  // A page that answers after all takes the question back from the native dialog.
  dismissDialog();
  if (closeNow) close_();
  else cps::logf("GTK 窗口: 页面有未写入的草稿，关闭前先询问");
}

gboolean GtkCloseRequest::onPageSilent(gpointer self) {
  auto* request = static_cast<GtkCloseRequest*>(self);
  request->patience_ = 0;
  cps::logf("GTK 窗口: 页面 %d ms 内未回答关闭请求，改由窗口询问", request->patienceMs_);
  request->askNatively();
  return G_SOURCE_REMOVE;
}

void GtkCloseRequest::askNatively() {
  dialog_ = gtk_message_dialog_new(window_, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                   GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", kQuestion);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog_), "%s", kLoss);
  gtk_window_set_title(GTK_WINDOW(dialog_), kQuestion);
  gtk_dialog_add_buttons(GTK_DIALOG(dialog_), kKeep, GTK_RESPONSE_CANCEL, kDiscard, GTK_RESPONSE_ACCEPT, nullptr);
  // As the page's dialog: keeping the drafts is what a stray Return does.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog_), GTK_RESPONSE_CANCEL);
  g_signal_connect(dialog_, "response", G_CALLBACK(onDialogResponse), this);
  gtk_widget_show(dialog_);
}

void GtkCloseRequest::onDialogResponse(GtkDialog*, gint response, gpointer self) {
  auto* request = static_cast<GtkCloseRequest*>(self);
  request->dismissDialog();
  if (response == GTK_RESPONSE_ACCEPT) request->close_();
}

void GtkCloseRequest::dismissDialog() {
  if (dialog_ == nullptr) return;
  gtk_widget_destroy(std::exchange(dialog_, nullptr));
}

}  // namespace shell
