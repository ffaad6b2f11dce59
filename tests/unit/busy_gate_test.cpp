#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app_access.hpp"
#include "cps/core/format.hpp"
#include "ui/core/handler.hpp"

namespace {

using cps::Error;
using ui::Json;

struct NumberRequest {
  int number = 0;
  static constexpr auto fields() { return std::tuple{ui::field("number", &NumberRequest::number)}; }
};

// An application with a few commands of its own, each taking the gate first as the
// real commands do.
class GateApp : public ui::App {
 public:
  GateApp() : App("test") {
    configure([this](ui::Dependencies& uses) {
      uses.events = [this](std::string_view event, const Json& payload) -> cps::Result<void> {
        std::lock_guard lock(eventsMu);
        sent.push_back({std::string(event), payload});
        return {};
      };
    });
  }

  cps::Result<Json> hold(const cps::Context& ctx, const ui::EmptyRequest&) {
    auto gate = begin(ctx, "长操作");
    if (!gate) return cps::fail(gate.error());
    entered.set_value();
    release.get_future().wait();
    return Json("held");
  }
  cps::Result<Json> succeed(const cps::Context& ctx, const ui::EmptyRequest&) {
    auto gate = begin(ctx, "读取信道");
    if (!gate) return cps::fail(gate.error());
    return Json(1);
  }
  cps::Result<Json> fail(const cps::Context& ctx, const ui::EmptyRequest&) {
    auto gate = begin(ctx, "写入测试");
    if (!gate) return cps::fail(gate.error());
    return cps::fail(cps::errorf("写入：%w", Error::coded("partial_write", "写入中断", true)));
  }
  cps::Result<Json> cancelInside(const cps::Context& ctx, const ui::EmptyRequest&) {
    auto gate = begin(ctx, "等待电台");
    if (!gate) return cps::fail(gate.error());
    return cps::fail(cps::errorf("等待：%w", Error::cancelled()));
  }
  cps::Result<Json> cancelDialog(const cps::Context& ctx, const ui::EmptyRequest&) {
    auto gate = begin(ctx, "载入备份");
    if (!gate) return cps::fail(gate.error());
    return cps::fail(Error::dialogCancelled());
  }
  cps::Result<Json> echoNumber(const cps::Context& ctx, const NumberRequest& req) {
    auto gate = begin(ctx, "回显");
    if (!gate) return cps::fail(gate.error());
    return Json(req.number);
  }
  // A read that goes on until its call is cancelled.
  cps::Result<Json> readUntilCancelled(const cps::Context& ctx, const ui::EmptyRequest&) {
    auto gate = begin(ctx, "读取信道");
    if (!gate) return cps::fail(gate.error());
    entered.set_value();
    CPS_TRY(ctx.sleepFor(std::chrono::seconds(30)));
    return Json("read");
  }
  // A write that runs to its end once begun; `writes` counts the blocks it wrote.
  cps::Result<Json> writeToEnd(const cps::Context& ctx, const ui::EmptyRequest&) {
    auto gate = begin(ctx, "写开机图");
    if (!gate) return cps::fail(gate.error());
    entered.set_value();
    release.get_future().wait();
    auto held = gate->runToEnd("写入开始后不能取消");
    if (!held) return cps::fail(held.error());
    ++writes;
    written.set_value();
    finishWrite.get_future().wait();
    CPS_TRY(held->err());
    ++writes;
    return Json("written");
  }
  cps::Result<Json> plainFailure(const cps::Context&, const ui::EmptyRequest&) {
    return cps::fail(Error::plain("只读命令失败"));
  }

  std::vector<Json> busyEvents() {
    std::lock_guard lock(eventsMu);
    std::vector<Json> out;
    for (const auto& [event, payload] : sent) {
      if (event == "busy") out.push_back(payload);
    }
    return out;
  }

  std::vector<Json> eventsNamed(std::string_view name) {
    std::lock_guard lock(eventsMu);
    std::vector<Json> out;
    for (const auto& [event, payload] : sent) {
      if (event == name) out.push_back(payload);
    }
    return out;
  }
  std::size_t eventCount() {
    std::lock_guard lock(eventsMu);
    return sent.size();
  }

  std::promise<void> entered;
  std::promise<void> release;
  std::promise<void> written;
  std::promise<void> finishWrite;
  std::atomic<int> writes{0};

 private:
  std::mutex eventsMu;
  std::vector<std::pair<std::string, Json>> sent;
};

Json busyEvent(bool busy, std::string operation) { return Json{{"busy", busy}, {"operation", operation}}; }

class BusyGate : public testing::Test {
 protected:
  cps::Result<Json> call(cps::Result<Json> (GateApp::*method)(const cps::Context&, const ui::EmptyRequest&),
                         const cps::Context& ctx = cps::Context::background()) {
    return ui::appHandler(app, method)(ctx, Json::object());
  }

  GateApp app;
};

TEST_F(BusyGate, SecondCommandIsRefusedWithTheRunningOperationsName) {
  auto holder = std::async(std::launch::async, [&] { return call(&GateApp::hold); });
  app.entered.get_future().wait();

  auto refused = call(&GateApp::succeed);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), "busy");
  EXPECT_EQ(refused.error().text(), "正在执行“长操作”，请等待完成或取消后再试");
  EXPECT_EQ(ui::AppAccess::operation(app), "长操作");
  EXPECT_TRUE(ui::AppAccess::busy(app));

  app.release.set_value();
  auto held = holder.get();
  ASSERT_TRUE(held);
  EXPECT_EQ(*held, "held");
  EXPECT_FALSE(ui::AppAccess::busy(app));
  EXPECT_EQ(ui::AppAccess::operation(app), "");
  EXPECT_EQ(app.busyEvents(), (std::vector<Json>{busyEvent(true, "长操作"), busyEvent(false, "")}));
}

TEST_F(BusyGate, RefusalBeforeTheNameIsStoredNamesAnotherOperation) {
  ui::AppAccess::takeGateWithoutName(app);
  auto refused = call(&GateApp::succeed);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "正在执行“另一项操作”，请等待完成或取消后再试");
  EXPECT_TRUE(app.busyEvents().empty());
}

TEST_F(BusyGate, EveryTrackedCommandEmitsOneBusyPair) {
  struct Case {
    const char* what;
    cps::Result<Json> (GateApp::*method)(const cps::Context&, const ui::EmptyRequest&);
    std::string operation;
  } cases[] = {
      {"success", &GateApp::succeed, "读取信道"},
      {"failure", &GateApp::fail, "写入测试"},
      {"cancellation", &GateApp::cancelInside, "等待电台"},
  };
  for (const Case& c : cases) {
    GateApp fresh;
    ui::appHandler(fresh, c.method)(cps::Context::background(), Json());
    EXPECT_EQ(fresh.busyEvents(), (std::vector<Json>{busyEvent(true, c.operation), busyEvent(false, "")})) << c.what;
    EXPECT_FALSE(ui::AppAccess::busy(fresh)) << c.what;
  }
}

TEST_F(BusyGate, CancelledContextNeverTakesTheGate) {
  app.setLastError(Error::plain("上一次失败"));
  cps::Context ctx = cps::Context::background().withCancel();
  ctx.cancel();

  auto result = call(&GateApp::succeed, ctx);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is(cps::ErrorKind::DialogCancelled));
  EXPECT_EQ(result.error().text(), "dialog canceled");
  EXPECT_TRUE(app.busyEvents().empty());
  EXPECT_FALSE(ui::AppAccess::busy(app));
  EXPECT_EQ(ui::AppAccess::lastError(app), "上一次失败");
}

TEST_F(BusyGate, ExpiredContextBecomesTimeout) {
  cps::Context ctx = cps::Context::background().withDeadline(cps::Clock::now() - std::chrono::seconds(1));
  auto result = call(&GateApp::succeed, ctx);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code(), "timeout");
  EXPECT_EQ(ui::AppAccess::lastError(app), "操作超时（context deadline exceeded）");
}

TEST_F(BusyGate, LastErrorFollowsTrackedOutcomes) {
  ASSERT_FALSE(call(&GateApp::fail));
  const std::string stored = "写入中断。设备可能已被修改，请重新连接核对";
  EXPECT_EQ(ui::AppAccess::lastError(app), stored);

  ASSERT_FALSE(call(&GateApp::cancelInside));
  EXPECT_EQ(ui::AppAccess::lastError(app), stored);
  auto dialog = call(&GateApp::cancelDialog);
  ASSERT_FALSE(dialog);
  EXPECT_TRUE(dialog.error().is(cps::ErrorKind::DialogCancelled));
  EXPECT_EQ(ui::AppAccess::lastError(app), stored);

  auto plain = ui::handler(app, &GateApp::plainFailure)(cps::Context::background(), Json());
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().code(), "operation_failed");
  EXPECT_EQ(ui::AppAccess::lastError(app), stored);

  ASSERT_TRUE(call(&GateApp::succeed));
  EXPECT_EQ(ui::AppAccess::lastError(app), "");
}

TEST_F(BusyGate, ArgumentsThatDoNotDecodeNeverReachTheMethod) {
  auto command = ui::appHandler(app, &GateApp::echoNumber);
  auto refused = command(cps::Context::background(), Json{{"number", "12"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), "invalid_args");
  EXPECT_TRUE(refused.error().text().starts_with("请求参数无效："));
  EXPECT_TRUE(app.busyEvents().empty());
  EXPECT_EQ(ui::AppAccess::lastError(app), refused.error().text());

  auto echoed = command(cps::Context::background(), Json{{"number", 12}, {"unknown", true}});
  ASSERT_TRUE(echoed);
  EXPECT_EQ(*echoed, 12);
  EXPECT_EQ(ui::AppAccess::lastError(app), "");
}

TEST_F(BusyGate, GuardFinishesOnceHoweverItIsMoved) {
  {
    auto gate = app.begin(cps::Context::background(), "移动");
    ASSERT_TRUE(gate);
    ui::Operation first = std::move(*gate);
    ui::Operation second = std::move(first);
    first = std::move(second);
    first.finish();
    EXPECT_FALSE(ui::AppAccess::busy(app));
  }
  EXPECT_EQ(app.busyEvents(), (std::vector<Json>{busyEvent(true, "移动"), busyEvent(false, "")}));
}

// Commands racing for the gate: whatever order they win in, the page must see the busy
// events alternate, or it shows idle while one runs.
TEST_F(BusyGate, BusyEventsAlternateWhileCommandsRace) {
  constexpr int kThreads = 8;
  constexpr int kCallsEach = 400;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kCallsEach; ++i) (void)call(&GateApp::succeed);
    });
  }
  for (auto& thread : threads) thread.join();

  auto events = app.busyEvents();
  ASSERT_FALSE(events.empty());
  int outOfOrder = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i]["busy"] != (i % 2 == 0)) ++outOfOrder;
  }
  EXPECT_EQ(outOfOrder, 0) << "of " << events.size() << " busy events";
  EXPECT_FALSE(ui::AppAccess::busy(app));
}

TEST_F(BusyGate, GateOpensAgainWhenTakingItThrows) {
  bool failNext = true;
  auto record = app.dependencies().events;
  app.configure([&](ui::Dependencies& uses) {
    uses.events = [&](std::string_view event, const Json& payload) -> cps::Result<void> {
      if (std::exchange(failNext, false)) throw std::runtime_error("the shell's emit failed");
      return record(event, payload);
    };
  });
  EXPECT_THROW((void)app.begin(cps::Context::background(), "抛出"), std::runtime_error);
  EXPECT_FALSE(ui::AppAccess::busy(app));
  EXPECT_EQ(ui::AppAccess::operation(app), "");

  auto next = call(&GateApp::succeed);
  EXPECT_TRUE(next) << next.error().text();
}

// ---- cancelOperation: stopping the operation that holds the gate from any call ----

class CancelOperation : public BusyGate {
 protected:
  Json cancel(const Json& args = Json()) {
    auto answer = ui::handler(static_cast<ui::App&>(app), &ui::App::cancelOperation)(cps::Context::background(), args);
    EXPECT_TRUE(answer) << answer.error().text();
    return answer ? *answer : Json();
  }
  // Runs `method` as a page's own call would, on a context of its own.
  std::future<cps::Result<Json>> start(cps::Result<Json> (GateApp::*method)(const cps::Context&, const ui::EmptyRequest&)) {
    auto running = std::async(std::launch::async, [this, method, ctx = cps::Context::background().withCancel()] {
      return call(method, ctx);
    });
    app.entered.get_future().wait();
    return running;
  }
};

TEST_F(CancelOperation, WithNothingRunningCancelsNothing) {
  EXPECT_EQ(cancel(), (Json{{"cancelled", false}, {"operation", ""}}));
  EXPECT_EQ(app.eventCount(), 0u);
  const ui::Status status = app.snapshotStatus();
  EXPECT_FALSE(status.cancellable);
  EXPECT_EQ(status.cancelNote, "");
}

TEST_F(CancelOperation, StopsTheRunningOperationAsItsOwnCancelWould) {
  app.setLastError(Error::plain("上一次失败"));
  auto reading = start(&GateApp::readUntilCancelled);
  EXPECT_TRUE(app.snapshotStatus().cancellable);

  EXPECT_EQ(cancel(), (Json{{"cancelled", true}, {"operation", "读取信道"}}));
  auto result = reading.get();
  ASSERT_FALSE(result) << "a cancelled read never answers as if it had finished";
  EXPECT_TRUE(result.error().is(cps::ErrorKind::DialogCancelled));
  EXPECT_EQ(ui::AppAccess::lastError(app), "上一次失败");
  EXPECT_FALSE(ui::AppAccess::busy(app));
  EXPECT_EQ(app.busyEvents(), (std::vector<Json>{busyEvent(true, "读取信道"), busyEvent(false, "")}));
  ASSERT_EQ(app.eventsNamed("journal").size(), 1u);
  EXPECT_EQ(app.eventsNamed("journal")[0]["level"], "warning");
  EXPECT_EQ(app.eventsNamed("journal")[0]["message"], "已请求取消“读取信道”，当前数据块完成后停止");

  EXPECT_EQ(cancel(), (Json{{"cancelled", false}, {"operation", ""}})) << "the gate is open again";
  EXPECT_TRUE(call(&GateApp::succeed));
}

TEST_F(CancelOperation, NamingAnOperationLeavesAnotherOneRunning) {
  auto reading = start(&GateApp::readUntilCancelled);
  EXPECT_EQ(cancel(Json{{"operation", "写开机图"}}), (Json{{"cancelled", false}, {"operation", "读取信道"}}))
      << "the operation the page saw has ended and another has begun";
  EXPECT_TRUE(ui::AppAccess::busy(app));
  EXPECT_TRUE(app.eventsNamed("journal").empty());
  EXPECT_EQ(cancel(Json{{"operation", "读取信道"}})["cancelled"], true);
  EXPECT_TRUE(reading.get().error().is(cps::ErrorKind::DialogCancelled));
}

TEST_F(CancelOperation, RefusesAnOperationThatRunsToItsEnd) {
  auto writing = start(&GateApp::writeToEnd);
  app.release.set_value();
  app.written.get_future().wait();
  const ui::Status status = app.snapshotStatus();
  EXPECT_TRUE(status.busy);
  EXPECT_FALSE(status.cancellable);
  EXPECT_EQ(status.cancelNote, "写入开始后不能取消");
  EXPECT_EQ(app.eventsNamed("uncancellable"),
            (std::vector<Json>{Json{{"operation", "写开机图"}, {"cancelNote", "写入开始后不能取消"}}}));

  EXPECT_EQ(cancel(), (Json{{"cancelled", false}, {"operation", "写开机图"}, {"reason", "写入开始后不能取消"}}));
  app.finishWrite.set_value();
  auto result = writing.get();
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(*result, "written");
  EXPECT_EQ(app.writes, 2);
  EXPECT_TRUE(app.eventsNamed("journal").empty()) << "nothing was asked to stop";
  EXPECT_EQ(app.snapshotStatus().cancelNote, "") << "the next operation may be cancelled again";
}

TEST_F(CancelOperation, ACancelBeforeTheWriteBeginsStopsItUnwritten) {
  auto writing = start(&GateApp::writeToEnd);
  EXPECT_EQ(cancel()["cancelled"], true);
  app.release.set_value();
  auto result = writing.get();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is(cps::ErrorKind::DialogCancelled));
  EXPECT_EQ(app.writes, 0);
  EXPECT_TRUE(app.eventsNamed("uncancellable").empty());
}

}  // namespace
