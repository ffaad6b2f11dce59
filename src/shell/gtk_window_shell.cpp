/*
 * Carries the application's messages, file dialogs and title bar state to a GTK window. An event
 * is wrapped as a message, turned into a script and posted to the main thread, where the view
 * evaluates it. The view pointer is used there without a lock, while the title bar state, drag
 * size and closed flag are shared under one mutex. show has to come before any posted script runs,
 * because the script uses the view without a null check.
 */
#include "shell/gtk_window_shell.hpp"

#include <memory>

#include "cps/core/log.hpp"
#include "shell/bridge_calls.hpp"
#include "shell/gtk_file_dialog.hpp"

namespace shell {

namespace {
// Runs once the page has run a sent script, whatever came of it.
struct Delivery {
  std::function<void()> delivered;
};

// Takes back ownership of the Delivery made in send, so it is freed on success and failure alike;
// a script error is logged and the callback still runs.
void scriptDone(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value != nullptr) g_object_unref(value);
  if (error != nullptr) {
    cps::logf("GTK 窗口: %s", error->message);
    g_error_free(error);
  }
  if (delivery->delivered) delivery->delivered();
}
}  // namespace

GtkWindowShell::GtkWindowShell(ui::TitleBarInfo initial) : titleBar_(std::move(initial)) {}

void GtkWindowShell::emit(std::string_view event, const ui::Json& payload) { send(eventMessage(event, payload)); }

void GtkWindowShell::send(const ui::Json& message, std::function<void()> delivered) {
  // The page defines the receiver once its script runs; until then there is no one
  // to tell.
  std::string script = "window.__cpsReceive?.(" + jsonText(message) + ")";
  // The captured self keeps the shell alive until the posted work has run.
  main_.post([self = shared_from_this(), script = std::move(script), delivered = std::move(delivered)]() mutable {
    webkit_web_view_evaluate_javascript(self->view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, scriptDone, new Delivery{std::move(delivered)});
  });
}

cps::Result<std::string> GtkWindowShell::openFileDialog(const cps::Context& ctx, const std::string& title,
                                                        const ui::FileFilter& filter) {
  return runFileDialog(main_, window_, ctx, {GTK_FILE_CHOOSER_ACTION_OPEN, title, "", filter});
}

cps::Result<std::string> GtkWindowShell::saveFileDialog(const cps::Context& ctx, const std::string& title,
                                                        const std::string& defaultName, const ui::FileFilter& filter) {
  return runFileDialog(main_, window_, ctx, {GTK_FILE_CHOOSER_ACTION_SAVE, title, defaultName, filter});
}

cps::Result<ui::TitleBarInfo> GtkWindowShell::titleBar() {
  std::lock_guard lock(mu_);
  return titleBar_;
}

cps::Result<void> GtkWindowShell::setDragRegion(int width, int height) {
  std::lock_guard lock(mu_);
  if (closed_) return cps::fail(ui::windowClosedError());
  dragWidth_ = width;
  dragHeight_ = height;
  return {};
}

void GtkWindowShell::show(GtkWindow* window, WebKitWebView* view) {
  window_ = window;
  view_ = view;
}

bool GtkWindowShell::updateTitleBar(bool active, bool maximised) {
  std::lock_guard lock(mu_);
  if (titleBar_.active == active && titleBar_.maximised == maximised) return false;
  titleBar_.active = active;
  titleBar_.maximised = maximised;
  return true;
}

bool GtkWindowShell::inDragRegion(double x, double y) const {
  std::lock_guard lock(mu_);
  // The far edges are outside: with a region of 800 by 40, y = 39.5 is inside and y = 40 is not.
  // The initial 0 by 0 region holds no point.
  return x >= 0 && y >= 0 && x < dragWidth_ && y < dragHeight_;
}

void GtkWindowShell::close() {
  // Comes before the pointers are cleared, because a posted script would hand the null view to
  // WebKit.
  main_.close();
  std::lock_guard lock(mu_);
  closed_ = true;
  window_ = nullptr;
  view_ = nullptr;
}

}  // namespace shell
