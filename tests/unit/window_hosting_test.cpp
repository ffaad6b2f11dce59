/*
 * Checks how ui::App deals with the window that hosts it, using a fake that records what is asked
 * of it. Attach hands over the window and TitleBarChanged reports new measurements; both can lead
 * to a setDragRegion call, and App remembers the height it last applied, read here through
 * AppAccess::dragHeight. Ordinary events go to a configured sink if there is one and otherwise to
 * the window, while title bar events go straight to the window. The tests read the fake's lists
 * right after each call, so they rely on the work being done on return.
 */
#include <mutex>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app_access.hpp"
#include "cps/core/format.hpp"
#include "ui/commands/bindings.hpp"

namespace {

using ui::Json;

// A window that records what the application asks of it.
class FakeWindow final : public ui::Shell {
 public:
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mu);
    events.emplace_back(std::string(event), payload);
  }
  cps::Result<std::string> openFileDialog(const cps::Context&, const std::string&, const ui::FileFilter&) override {
    return cps::fail(cps::Error::dialogCancelled());
  }
  cps::Result<std::string> saveFileDialog(const cps::Context&, const std::string&, const std::string&,
                                          const ui::FileFilter&) override {
    return cps::fail(cps::Error::dialogCancelled());
  }
  cps::Result<ui::TitleBarInfo> titleBar() override { return info; }
  cps::Result<void> setDragRegion(int width, int height) override {
    std::lock_guard lock(mu);
    // Recorded before the failure check, so `regions` counts attempts, refused ones included.
    regions.emplace_back(width, height);
    if (dragFailure) return cps::fail(*dragFailure);
    return {};
  }

  std::mutex mu;
  ui::TitleBarInfo info;
  // While this is set, each setDragRegion call fails with it; resetting it lets the calls succeed
  // again.
  std::optional<cps::Error> dragFailure;
  std::vector<std::pair<int, int>> regions;
  std::vector<std::pair<std::string, Json>> events;
};

ui::TitleBarInfo titleBarOf(double height) {
  ui::TitleBarInfo info;
  info.height = height;
  info.left = 8;
  info.right = 120;
  return info;
}

using Regions = std::vector<std::pair<int, int>>;

class WindowHosting : public testing::Test {
 protected:
  ui::App app{"test"};
  std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>();
};

TEST_F(WindowHosting, NoWindowYet) {
  auto none = app.window();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().code(), "window_not_ready");
  EXPECT_EQ(none.error().text(), "窗口尚未就绪，请稍后重试");
  // With neither a sink nor a window the event goes nowhere, and that still counts as success.
  EXPECT_TRUE(app.emit("progress", Json::object()));

  auto info = ui::Bindings(app).at("window.info")(cps::Context::background(), Json());
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().code(), "window_not_ready");
  // No assertion follows: the call just has to return normally with no window attached.
  app.TitleBarChanged(titleBarOf(32));
}

TEST_F(WindowHosting, EventsGoToTheSinkOrElseTheWindow) {
  app.Attach(window);
  app.logEvent("success", "已连接");
  ASSERT_EQ(window->events.size(), 1u);
  EXPECT_EQ(window->events[0].first, "journal");
  EXPECT_EQ(window->events[0].second["level"], "success");
  EXPECT_EQ(window->events[0].second["message"], "已连接");

  std::vector<std::string> sunk;
  app.configure([&](ui::Dependencies& uses) {
    uses.events = [&](std::string_view event, const Json&) -> cps::Result<void> {
      sunk.emplace_back(event);
      return cps::fail(cps::Error::plain("sink failed"));
    };
  });
  // The sink's failure comes back to the caller, and the window does not serve as a fallback: its
  // list stays at the one event from before.
  auto sent = app.emit("status", Json::object());
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().text(), "sink failed");
  EXPECT_EQ(sunk, std::vector<std::string>{"status"});
  EXPECT_EQ(window->events.size(), 1u);
}

TEST_F(WindowHosting, AttachAppliesTheTitleBarHeight) {
  window->info = titleBarOf(31.5);
  app.Attach(window);
  // The height 31.5 reaches the window as the integer 32, while App remembers it unrounded.
  EXPECT_EQ(window->regions, (Regions{{32767, 32}}));
  EXPECT_EQ(ui::AppAccess::dragHeight(app), 31.5);
  ASSERT_TRUE(app.window());
  EXPECT_EQ(app.window()->get(), window.get());

  // A new window starts from no drag region.
  auto second = std::make_shared<FakeWindow>();
  second->info = titleBarOf(31.5);
  app.Attach(second);
  // 31.5 is also the height applied to the first window. Had Attach kept it, the repeat would
  // count as unchanged and the second window would be left without a drag region.
  EXPECT_EQ(second->regions, (Regions{{32767, 32}}));
}

TEST_F(WindowHosting, TitleBarChangesSetTheDragRegionOnlyForNewHeights) {
  app.Attach(window);
  // The default title bar info yields no drag region on Attach.
  EXPECT_TRUE(window->regions.empty());

  // Five changes give five events but two drag regions: the second 40 repeats the height already
  // applied, and 0 and -3 are not positive.
  app.TitleBarChanged(titleBarOf(40));
  app.TitleBarChanged(titleBarOf(40));
  app.TitleBarChanged(titleBarOf(0));
  app.TitleBarChanged(titleBarOf(-3));
  app.TitleBarChanged(titleBarOf(36));
  EXPECT_EQ(window->regions, (Regions{{32767, 40}, {32767, 36}}));
  EXPECT_EQ(ui::AppAccess::dragHeight(app), 36);

  ASSERT_EQ(window->events.size(), 5u);
  EXPECT_EQ(window->events[0].first, "window.titlebar");
  EXPECT_EQ(window->events[0].second, Json(titleBarOf(40)));
  // The event carries the height as reported, even where it was not used for a drag region.
  EXPECT_EQ(window->events[2].second["height"], 0);
}

TEST_F(WindowHosting, TitleBarEventBypassesTheEventSink) {
  int sunk = 0;
  app.configure([&](ui::Dependencies& uses) {
    uses.events = [&](std::string_view, const Json&) -> cps::Result<void> {
      ++sunk;
      return {};
    };
  });
  app.Attach(window);
  app.TitleBarChanged(titleBarOf(30));
  EXPECT_EQ(sunk, 0);
  EXPECT_EQ(window->events.size(), 1u);
}

TEST_F(WindowHosting, FailedDragRegionIsLoggedAndRetried) {
  app.Attach(window);
  window->dragFailure = cps::Error::plain("无效窗口");
  testing::internal::CaptureStderr();
  app.TitleBarChanged(titleBarOf(40));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("标题栏拖动区: 无效窗口"), std::string::npos) << log;
  // The height stays 0 after the failure. That is why the identical 40 below counts as new and is
  // tried again, and why the list ends with two equal entries, the first of them the failed
  // attempt.
  EXPECT_EQ(ui::AppAccess::dragHeight(app), 0);

  window->dragFailure.reset();
  app.TitleBarChanged(titleBarOf(40));
  EXPECT_EQ(window->regions, (Regions{{32767, 40}, {32767, 40}}));
  EXPECT_EQ(ui::AppAccess::dragHeight(app), 40);
}

TEST_F(WindowHosting, ClosedWindowIsNotLogged) {
  app.Attach(window);
  // The closed-window error is wrapped in another message through %w, so App has to recognise it
  // inside the wrapping. It is kept out of the log, but the height stays unapplied as with other
  // failures.
  window->dragFailure = cps::errorf("设置拖动区：%w", ui::windowClosedError());
  testing::internal::CaptureStderr();
  app.TitleBarChanged(titleBarOf(40));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(ui::AppAccess::dragHeight(app), 0);
}

TEST_F(WindowHosting, WindowInfoReturnsTheTitleBar) {
  window->info = titleBarOf(30);
  // `background` is left alone here, so its check below expects the default of TitleBarInfo.
  window->info.active = false;
  app.Attach(window);
  auto commands = ui::Bindings(app);
  auto info = commands.at("window.info")(cps::Context::background(), Json());
  ASSERT_TRUE(info);
  EXPECT_EQ((*info)["height"], 30);
  EXPECT_EQ((*info)["left"], 8);
  EXPECT_EQ((*info)["right"], 120);
  EXPECT_EQ((*info)["active"], false);
  EXPECT_EQ((*info)["background"], "#e8edee");
}

}  // namespace
