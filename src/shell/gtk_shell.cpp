#include "shell/gtk_shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>

#include "cps/core/crypto.hpp"
#include "cps/core/log.hpp"
#include "shell/bridge_calls.hpp"
#include "shell/gtk_close_request.hpp"
#include "shell/gtk_first_show.hpp"
#include "shell/gtk_main_thread.hpp"
#include "shell/gtk_page_scheme.hpp"
#include "shell/gtk_resize_frame.hpp"
#include "shell/gtk_web_settings.hpp"
#include "shell/gtk_window_shell.hpp"
#include "shell/window_message.hpp"

namespace shell {

namespace {

constexpr const char* kMessageChannel = "cps";
// A page that has not answered by then gets its window anyway.
constexpr guint kFirstShowFallbackMs = 3000;
// A page that has not answered a close request by then is asked for natively.
constexpr guint kCloseAnswerMs = 2000;

bool initGtk(const std::string& applicationId) {
  // Names the window to the desktop (WM_CLASS, Wayland app id).
  g_set_prgname(applicationId.c_str());
  return gtk_init_check(nullptr, nullptr);
}

void pumpEvents() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

// One run of the window: its widgets, its bridge calls and its way out.
class WindowSession {
 public:
  WindowSession(ui::App& app, const ui::CommandTable& commands, const cps::Context& ctx,
                const GtkShellOptions& options)
      : app_(app), ctx_(ctx), options_(options), shell_(std::make_shared<GtkWindowShell>(initialTitleBar(options))),
        calls_(commands, ctx) {}

  cps::Result<void> open();
  // Ends the calls (letting them reach the page), then the widgets.
  void finish();

 private:
  static ui::TitleBarInfo initialTitleBar(const GtkShellOptions& options) {
    ui::TitleBarInfo info;
    info.height = options.titleBarHeight;
    return info;
  }

  GtkWidget* newView();
  void connectWindowSignals();
  // Ends the window once the shell's context is done, woken by its cancellation or
  // its deadline.
  void watchContext();
  void receive(const ui::Json& message);
  void windowAction(const ui::Json& message);
  void perform(const WindowMinimize&);
  void perform(const WindowMaximize&);
  void perform(const WindowClose& close);
  static void perform(const WindowFonts& fonts);
  void perform(const WindowDrag& drag);
  void beginMoveDrag();
  void closeIfAllowed();
  void quit();
  void titleBarMayHaveChanged();

  static void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer self);
  static void onActiveChanged(GObject*, GParamSpec*, gpointer self);
  static gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static gboolean onDeadline(gpointer self);
  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer);

  static void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer);

  ui::App& app_;
  const cps::Context& ctx_;
  const GtkShellOptions& options_;
  std::shared_ptr<GtkWindowShell> shell_;
  BridgeCalls calls_;

  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitWebContext* webContext_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  // Asks the page first (it may hold drafts), then the backend.
  std::optional<GtkCloseRequest> closeRequest_;
  std::shared_ptr<FirstShow> firstShow_;
  MainThread main_;
  std::optional<std::stop_callback<std::function<void()>>> onCancel_;
  guint deadline_ = 0;
  bool maximised_ = false;
  bool quitting_ = false;
};

cps::Result<void> WindowSession::open() {
  if (!initGtk(options_.applicationId)) return cps::fail(cps::Error::plain("无法打开图形显示"));
  // The web process takes longest to start: it starts first and loads the page while
  // the window is put together.
  GtkWidget* view = newView();
  webkit_web_view_load_uri(view_, pageUri(options_.entry).c_str());

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, options_.title.c_str());
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_default_size(window, options_.width, options_.height);
  GdkGeometry minimum{};
  minimum.min_width = options_.minWidth;
  minimum.min_height = options_.minHeight;
  gtk_window_set_geometry_hints(window, nullptr, &minimum, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(window_), newResizeFrame(window, view, ui::TitleBarInfo{}.background.c_str()));
  connectWindowSignals();
  closeRequest_.emplace(window, view_, kCloseAnswerMs, [this] { closeIfAllowed(); });
  firstShow_ = std::make_shared<FirstShow>(window_, kFirstShowFallbackMs);

  shell_->show(window, view_);
  titleBarMayHaveChanged();
  watchContext();
  app_.Attach(shell_);
  cps::logf("CPS 窗口初始化完成");
  return {};
}

GtkWidget* WindowSession::newView() {
  webContext_ = newPageWebContext();
  servePage(webContext_);
  content_ = webkit_user_content_manager_new();
  g_signal_connect(content_, (std::string("script-message-received::") + kMessageChannel).c_str(),
                   G_CALLBACK(onScriptMessage), this);
  webkit_user_content_manager_register_script_message_handler(content_, kMessageChannel);
  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webContext_, "user-content-manager", content_, nullptr));
  view_ = WEBKIT_WEB_VIEW(view);
  applyPageSettings(view_);
  confineToPage(view_);
  g_signal_connect(view_, "load-failed", G_CALLBACK(onLoadFailed), nullptr);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), nullptr);
  return view;
}

void WindowSession::connectWindowSignals() {
  g_signal_connect(window_, "delete-event", G_CALLBACK(onDelete), this);
  g_signal_connect(window_, "notify::is-active", G_CALLBACK(onActiveChanged), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(onWindowState), this);
}

void WindowSession::watchContext() {
  // The callback may run on any thread (or at once, here); quit() runs on this one.
  onCancel_.emplace(ctx_.stopToken(), [this] { main_.post([this] { quit(); }); });
  if (auto deadline = ctx_.deadline()) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - cps::Clock::now()).count();
    deadline_ = g_timeout_add(static_cast<guint>(std::max<decltype(left)>(left, 0)), onDeadline, this);
  }
}

void WindowSession::finish() {
  quitting_ = true;
  onCancel_.reset();
  main_.close();
  if (deadline_ != 0) g_source_remove(deadline_);
  firstShow_.reset();
  closeRequest_.reset();
  calls_.cancelAll();
  while (!calls_.idle()) {
    pumpEvents();
    g_usleep(10000);
  }
  pumpEvents();
  shell_->close();
  gtk_widget_destroy(window_);
  g_object_unref(content_);
  g_object_unref(webContext_);
  pumpEvents();
}

void WindowSession::receive(const ui::Json& message) {
  if (quitting_ || !message.is_object()) return;
  if (message.contains("window")) return windowAction(message);
  if (message.contains("cancel")) return calls_.cancel(message["cancel"]);
  auto call = parseCallMessage(message);
  if (!call) {
    if (message.contains("id")) shell_->send(callReply(message["id"], cps::fail(call.error())));
    else cps::logf("GTK 窗口: %v", call.error());
    return;
  }
  // The page is usable once it has the bootstrap answer: then the window shows.
  std::weak_ptr<FirstShow> reveal;
  if (call->call == "bootstrap") reveal = firstShow_;
  calls_.runAsync(std::move(*call), [shell = shell_, reveal](const ui::Json& reply) {
    shell->send(reply, [reveal] {
      if (auto first = reveal.lock()) first->pageReady();
    });
  });
}

void WindowSession::windowAction(const ui::Json& message) {
  auto action = parseWindowMessage(message);
  if (!action) return cps::logf("GTK 窗口: %v", action.error());
  std::visit([this](const auto& act) { perform(act); }, *action);
}

void WindowSession::perform(const WindowMinimize&) { gtk_window_iconify(GTK_WINDOW(window_)); }

void WindowSession::perform(const WindowMaximize&) {
  if (maximised_) gtk_window_unmaximize(GTK_WINDOW(window_));
  else gtk_window_maximize(GTK_WINDOW(window_));
}

// The page sends "confirmed" once the user agreed to drop its drafts.
void WindowSession::perform(const WindowClose& close) {
  if (close.confirmed) closeIfAllowed();
  else closeRequest_->ask();
}

// The page reports whether its Chinese text has glyphs (assets/js/fonts.js); the
// start-up log keeps the answer, so that a machine without a CJK font is found out.
void WindowSession::perform(const WindowFonts& fonts) {
  if (fonts.chineseGlyphs) cps::logf("GTK 窗口: 页面中文字形正常");
  else cps::logf("GTK 窗口: 页面中文字形缺失，界面文字会显示为方框；请安装中文字体（fonts-noto-cjk）");
}

void WindowSession::perform(const WindowDrag& drag) {
  if (shell_->inDragRegion(drag.x, drag.y)) beginMoveDrag();
}

// The page reports its mouse press; the move starts where the pointer is now.
void WindowSession::beginMoveDrag() {
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(window_)));
  gint x = 0;
  gint y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(window_), GDK_BUTTON_PRIMARY, x, y, gtk_get_current_event_time());
}

void WindowSession::closeIfAllowed() {
  if (quitting_ || !app_.AllowClose(ctx_)) return;
  quit();
}

void WindowSession::quit() {
  if (quitting_) return;
  quitting_ = true;
  gtk_widget_hide(window_);
  gtk_main_quit();
}

void WindowSession::titleBarMayHaveChanged() {
  if (quitting_) return;  // hiding the window on the way out is no change for the page
  if (!shell_->updateTitleBar(gtk_window_is_active(GTK_WINDOW(window_)), maximised_)) return;
  if (auto info = shell_->titleBar()) app_.TitleBarChanged(*info);
}

void WindowSession::onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  gchar* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
  if (text == nullptr) return;
  // The text and the parsed message are wiped once handled: a call may carry a password.
  auto message = parseJsonText(text);
  cps::secureWipe(text, std::strlen(text));
  g_free(text);
  if (!message) return cps::logf("GTK 窗口: %v", message.error());
  static_cast<WindowSession*>(self)->receive(*message);
  wipeStrings(*message);
}

gboolean WindowSession::onDelete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* session = static_cast<WindowSession*>(self);
  if (!session->quitting_) session->closeRequest_->ask();
  return TRUE;
}

void WindowSession::onActiveChanged(GObject*, GParamSpec*, gpointer self) {
  static_cast<WindowSession*>(self)->titleBarMayHaveChanged();
}

gboolean WindowSession::onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* session = static_cast<WindowSession*>(self);
  session->maximised_ = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  session->titleBarMayHaveChanged();
  return FALSE;
}

gboolean WindowSession::onDeadline(gpointer self) {
  auto* session = static_cast<WindowSession*>(self);
  session->deadline_ = 0;
  session->quit();
  return G_SOURCE_REMOVE;
}

gboolean WindowSession::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  cps::logf("GTK 窗口: 页面加载失败 %s：%s", uri, error->message);
  return FALSE;
}

void WindowSession::onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
  cps::logf("GTK 窗口: 页面进程已退出，重新载入页面");
  webkit_web_view_reload(view);
}

}  // namespace

bool gtkDisplayAvailable() { return initGtk(GtkShellOptions{}.applicationId); }

cps::Result<void> runGtkShell(ui::App& app, const ui::CommandTable& commands, const cps::Context& ctx,
                              const GtkShellOptions& options) {
  WindowSession session(app, commands, ctx, options);
  if (auto opened = session.open(); !opened) return opened;
  gtk_main();
  session.finish();
  return {};
}

}  // namespace shell
