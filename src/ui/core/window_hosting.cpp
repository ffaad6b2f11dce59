/*
 * Holds the hosting window and keeps its drag region as high as its title bar. Attaching a window
 * and title bar changes both end in setTitleBarDrag, which skips a height already applied. `mu`
 * guards the pointer and the height, and is released before each call into the shell.
 */
#include <cmath>

#include "cps/core/log.hpp"
#include "ui/core/app.hpp"
#include "ui/core/commands.hpp"

namespace ui {

namespace {
// Wider than any screen, so the drag region spans the whole title bar.
constexpr int kDragRegionWidth = 32767;
}  // namespace

cps::Result<std::shared_ptr<Shell>> App::window() {
  std::lock_guard lock(mu);
  if (!win) return cps::fail(cps::Error::bridge(cps::ErrorCode::WindowNotReady, "窗口尚未就绪，请稍后重试"));
  return win;
}

void App::Attach(std::shared_ptr<Shell> window) {
  {
    std::lock_guard lock(mu);
    win = window;
    // Forgets the old window's height, so that a new window of equal height still gets its region.
    dragHeight = 0;
  }
  if (!window) return;
  if (auto info = window->titleBar()) setTitleBarDrag(*window, info->height);
}

void App::TitleBarChanged(const TitleBarInfo& info) {
  std::shared_ptr<Shell> target;
  {
    std::lock_guard lock(mu);
    target = win;
  }
  if (!target) return;
  setTitleBarDrag(*target, info.height);
  target->emit("window.titlebar", Json(info));
}

void App::setTitleBarDrag(Shell& window, double height) {
  {
    std::lock_guard lock(mu);
    if (height <= 0 || height == dragHeight) return;
  }
  // Rounds up, so 37.5 gives 38 and no part row is left out.
  auto applied = window.setDragRegion(kDragRegionWidth, static_cast<int>(std::ceil(height)));
  if (!applied) {
    if (!isWindowClosed(applied.error())) cps::logf("标题栏拖动区: %v", applied.error());
    return;
  }
  // Stored only after success, so a failed height is tried again.
  std::lock_guard lock(mu);
  dragHeight = height;
}

cps::Result<Json> windowTitleBar(App& app, const cps::Context&, const EmptyRequest&) {
  CPS_ASSIGN_OR_RETURN(auto&& target, app.window());
  CPS_ASSIGN_OR_RETURN(auto&& info, (target)->titleBar());
  return Json(info);
}

}  // namespace ui
