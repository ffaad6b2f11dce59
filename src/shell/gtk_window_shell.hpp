#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "shell/gtk_main_thread.hpp"
#include "ui/core/shell.hpp"

namespace shell {

// The application's side of the GTK window. Its ui::Shell methods may be called from
// any thread; the GTK work they need is posted to the main thread. The methods
// marked "main thread" are the window's own.
class GtkWindowShell final : public ui::Shell, public std::enable_shared_from_this<GtkWindowShell> {
 public:
  explicit GtkWindowShell(ui::TitleBarInfo initial);

  void emit(std::string_view event, const ui::Json& payload) override;
  cps::Result<std::string> openFileDialog(const cps::Context& ctx, const std::string& title,
                                          const ui::FileFilter& filter) override;
  cps::Result<std::string> saveFileDialog(const cps::Context& ctx, const std::string& title,
                                          const std::string& defaultName, const ui::FileFilter& filter) override;
  cps::Result<ui::TitleBarInfo> titleBar() override;
  cps::Result<void> setDragRegion(int width, int height) override;

  // Sends one message (reply or event) to the page; `delivered` runs on the main thread
  // once the page has taken it in (its promise callbacks included).
  void send(const ui::Json& message, std::function<void()> delivered = {});

  // ---- main thread ----
  void show(GtkWindow* window, WebKitWebView* view);
  // Stores the window's state; true when the page's title bar must follow.
  bool updateTitleBar(bool active, bool maximised);
  // The page's drag message at page point (x, y) falls inside the drag region.
  bool inDragRegion(double x, double y) const;
  // The widgets are about to go: nothing more reaches them.
  void close();

 private:
  MainThread main_;
  std::atomic<GtkWindow*> window_ = nullptr;  // set and used on the main thread, read by dialogs
  WebKitWebView* view_ = nullptr;             // main thread

  mutable std::mutex mu_;
  ui::TitleBarInfo titleBar_;
  int dragWidth_ = 0;
  int dragHeight_ = 0;
  bool closed_ = false;
};

}  // namespace shell
