/*
 * Runs small commands against a recording application to pin down how the busy gate admits one
 * gated command, refuses a second, reports progress and is cancelled. A test binds a command row
 * to the application and calls it with JSON; the handler's outcome then shows in the returned
 * result, the recorded events and the stored last error. Commands that must be caught midway run
 * on another thread and step through promises shared with the test, so the order of setting and
 * waiting on them decides what is being tested.
 */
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
#include "ui/commands/bindings.hpp"
#include "ui/core/handler.hpp"

namespace {

using cps::Error;
using ui::Json;

struct NumberRequest {
  int number = 0;
  // Ties the JSON key to an int member: {"number": 12} decodes to 12, while the text "12" is
  // refused as invalid_args rather than converted.
  static constexpr auto fields() { return std::tuple{ui::field("number", &NumberRequest::number)}; }
};

// An application that records its events, for a few commands of its own, each behind
// the gate of its row as the real commands are.
class GateApp : public ui::App {
 public:
  // Replaces the event sink with one that captures this, so events land in this object's own list
  // and the application has to stay where it was built.
  GateApp() : App("test") {
    configure([this](ui::Dependencies& uses) {
      uses.events = [this](std::string_view event, const Json& payload) -> cps::Result<void> {
        // Events arrive on whichever thread runs the command, while the test thread reads the
        // list, so both sides take this lock.
        std::lock_guard lock(eventsMu);
        sent.push_back({std::string(event), payload});
        return {};
      };
    });
  }

  // Gives back a copy made under the lock, oldest first, so a test can compare it while commands
  // still run.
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

  // Handshakes between a handler and the test: the handler sets entered and written, the test sets
  // release and finishWrite. A promise can be set once and hand out its future once, so one
  // application serves a single run of a command that uses them.
  std::promise<void> entered;
  std::promise<void> release;
  std::promise<void> written;
  std::promise<void> finishWrite;
  // Atomic because the command's thread increments it and the test thread reads it.
  std::atomic<int> writes{0};

 private:
  std::mutex eventsMu;
  std::vector<std::pair<std::string, Json>> sent;
};

// The cast is unchecked, so the rows whose handlers call this must be bound to a GateApp.
GateApp& gateApp(ui::Operation& op) { return static_cast<GateApp&>(op.app()); }

// Keeps the gate taken until the test sets release. It does not look at its context, so a test
// that omits release would wait forever.
cps::Result<Json> hold(ui::Operation& op, const ui::EmptyRequest&) {
  gateApp(op).entered.set_value();
  gateApp(op).release.get_future().wait();
  return Json("held");
}
cps::Result<Json> succeed(ui::Operation&, const ui::EmptyRequest&) { return Json(1); }
// The coded error is wrapped with %w; the last error later shows the inner text plus a warning
// about the device, without the outer prefix.
cps::Result<Json> failWrite(ui::Operation&, const ui::EmptyRequest&) {
  return cps::fail(cps::errorf("写入：%w", Error::coded("partial_write", "写入中断", true)));
}
// Wraps the cancellation, so it must be recognised through the outer error to be kept out of the
// last error.
cps::Result<Json> cancelInside(ui::Operation&, const ui::EmptyRequest&) {
  return cps::fail(cps::errorf("等待：%w", Error::cancelled()));
}
cps::Result<Json> cancelDialog(ui::Operation&, const ui::EmptyRequest&) { return cps::fail(Error::dialogCancelled()); }
cps::Result<Json> echoNumber(ui::Operation&, const NumberRequest& req) { return Json(req.number); }
// A read that goes on until its call is cancelled.
cps::Result<Json> readUntilCancelled(ui::Operation& op, const ui::EmptyRequest&) {
  // Signals before sleeping, so a test that waited for it knows the gate is held when it cancels.
  gateApp(op).entered.set_value();
  // Cancelling the context ends the sleep with an error that is returned from here; the 30 seconds
  // merely bound a run that nobody cancels.
  CPS_TRY(op.context().sleepFor(std::chrono::seconds(30)));
  return Json("read");
}
// A write that runs to its end once begun; `writes` counts the blocks it wrote.
cps::Result<Json> writeToEnd(ui::Operation& op, const ui::EmptyRequest&) {
  GateApp& app = gateApp(op);
  app.entered.set_value();
  app.release.get_future().wait();
  // The dividing line of the write: a cancel before it makes the call fail with no block written,
  // one after it is refused. The result stays in scope until the handler returns, covering both
  // blocks.
  CPS_ASSIGN_OR_RETURN(auto&& held, op.runToEnd("写入开始后不能取消"));
  ++app.writes;
  app.written.set_value();
  app.finishWrite.get_future().wait();
  // Checks the context again after the pause, so a cancel that had wrongly got through would leave
  // writes at 1 instead of 2.
  CPS_TRY(held.err());
  ++app.writes;
  return Json("written");
}
// Takes the application and a context instead of an operation, and its row is plain, so its
// failure leaves the last error alone.
cps::Result<Json> plainFailure(ui::App&, const cps::Context&, const ui::EmptyRequest&) {
  return cps::fail(Error::plain("只读命令失败"));
}

// The third argument is the operation name that the busy event, the refusal text and the cancel
// answer carry.
const ui::CommandRow kHold = ui::gated("hold", hold, "长操作");
const ui::CommandRow kSucceed = ui::gated("succeed", succeed, "读取信道");
const ui::CommandRow kFail = ui::gated("fail", failWrite, "写入测试");
const ui::CommandRow kCancelInside = ui::gated("cancelInside", cancelInside, "等待电台");
const ui::CommandRow kCancelDialog = ui::gated("cancelDialog", cancelDialog, "载入备份");
const ui::CommandRow kEchoNumber = ui::gated("echoNumber", echoNumber, "回显");
const ui::CommandRow kReadUntilCancelled = ui::gated("readUntilCancelled", readUntilCancelled, "读取信道");
const ui::CommandRow kWriteToEnd = ui::gated("writeToEnd", writeToEnd, "写开机图");
const ui::CommandRow kPlainFailure = ui::plain("plainFailure", plainFailure);

Json busyEvent(bool busy, std::string operation) { return Json{{"busy", busy}, {"operation", operation}}; }

class BusyGate : public testing::Test {
 protected:
  // Runs the command on the calling thread, so a handler that waits for the test has to be started
  // through std::async.
  cps::Result<Json> call(const ui::CommandRow& row, const cps::Context& ctx = cps::Context::background()) {
    return row.bind(app)(ctx, Json::object());
  }

  GateApp app;
};

TEST_F(BusyGate, SecondCommandIsRefusedWithTheRunningOperationsName) {
  auto holder = std::async(std::launch::async, [&] { return call(kHold); });
  // Without this wait the second command could reach the gate first and succeed.
  app.entered.get_future().wait();

  auto refused = call(kSucceed);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), "busy");
  EXPECT_EQ(refused.error().text(), "正在执行“长操作”，请等待完成或取消后再试");
  EXPECT_EQ(ui::AppAccess::operation(app), "长操作");
  EXPECT_TRUE(ui::AppAccess::busy(app));

  // Must come before holder.get(), since the holder is still waiting for it.
  app.release.set_value();
  auto held = holder.get();
  ASSERT_TRUE(held);
  EXPECT_EQ(*held, "held");
  EXPECT_FALSE(ui::AppAccess::busy(app));
  EXPECT_EQ(ui::AppAccess::operation(app), "");
  // A single pair: the refused command added no busy event of its own.
  EXPECT_EQ(app.busyEvents(), (std::vector<Json>{busyEvent(true, "长操作"), busyEvent(false, "")}));
}

TEST_F(BusyGate, RefusalBeforeTheNameIsStoredNamesAnotherOperation) {
  // Reproduces the moment between taking the gate and storing its name, when a refusal has to fall
  // back to a generic name.
  ui::AppAccess::takeGateWithoutName(app);
  auto refused = call(kSucceed);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "正在执行“另一项操作”，请等待完成或取消后再试");
  EXPECT_TRUE(app.busyEvents().empty());
}

TEST_F(BusyGate, EveryTrackedCommandEmitsOneBusyPair) {
  struct Case {
    const char* what;
    const ui::CommandRow& row;
    std::string operation;
  } cases[] = {
      {"success", kSucceed, "读取信道"},
      {"failure", kFail, "写入测试"},
      {"cancellation", kCancelInside, "等待电台"},
  };
  for (const Case& c : cases) {
    // A new application for each case, so the recorded events and the gate start clean.
    GateApp fresh;
    (void)c.row.bind(fresh)(cps::Context::background(), Json());
    EXPECT_EQ(fresh.busyEvents(), (std::vector<Json>{busyEvent(true, c.operation), busyEvent(false, "")})) << c.what;
    EXPECT_FALSE(ui::AppAccess::busy(fresh)) << c.what;
  }
}

TEST_F(BusyGate, CancelledContextNeverTakesTheGate) {
  // Plants an earlier failure, so the check at the end can tell an untouched last error from a
  // cleared one.
  app.setLastError(Error::plain("上一次失败"));
  cps::Context ctx = cps::Context::background().withCancel();
  ctx.cancel();

  auto result = call(kSucceed, ctx);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is(cps::ErrorKind::DialogCancelled));
  EXPECT_EQ(result.error().text(), "dialog canceled");
  EXPECT_TRUE(app.busyEvents().empty());
  EXPECT_FALSE(ui::AppAccess::busy(app));
  EXPECT_EQ(ui::AppAccess::lastError(app), "上一次失败");
}

TEST_F(BusyGate, ExpiredContextBecomesTimeout) {
  // The deadline has already passed, so the call fails without waiting. Unlike a cancelled
  // context, an expired one is stored as the last error.
  cps::Context ctx = cps::Context::background().withDeadline(cps::Clock::now() - std::chrono::seconds(1));
  auto result = call(kSucceed, ctx);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code(), "timeout");
  EXPECT_EQ(ui::AppAccess::lastError(app), "操作超时（context deadline exceeded）");
}

TEST_F(BusyGate, LastErrorFollowsTrackedOutcomes) {
  ASSERT_FALSE(call(kFail));
  const std::string stored = "写入中断。设备可能已被修改，请重新连接核对";
  EXPECT_EQ(ui::AppAccess::lastError(app), stored);

  // Neither kind of cancellation replaces the stored failure; a success, tried last, clears it.
  ASSERT_FALSE(call(kCancelInside));
  EXPECT_EQ(ui::AppAccess::lastError(app), stored);
  auto dialog = call(kCancelDialog);
  ASSERT_FALSE(dialog);
  EXPECT_TRUE(dialog.error().is(cps::ErrorKind::DialogCancelled));
  EXPECT_EQ(ui::AppAccess::lastError(app), stored);

  auto plain = kPlainFailure.bind(app)(cps::Context::background(), Json());
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().code(), "operation_failed");
  EXPECT_EQ(ui::AppAccess::lastError(app), stored);

  ASSERT_TRUE(call(kSucceed));
  EXPECT_EQ(ui::AppAccess::lastError(app), "");
}

TEST_F(BusyGate, ArgumentsThatDoNotDecodeNeverReachTheMethod) {
  auto command = kEchoNumber.bind(app);
  auto refused = command(cps::Context::background(), Json{{"number", "12"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), "invalid_args");
  EXPECT_TRUE(refused.error().text().starts_with("请求参数无效："));
  EXPECT_TRUE(app.busyEvents().empty());
  // Undecodable arguments are recorded as the last error even though the gate sent no busy event.
  EXPECT_EQ(ui::AppAccess::lastError(app), refused.error().text());

  // The unknown key is ignored, and the success clears the error left by the refused call.
  auto echoed = command(cps::Context::background(), Json{{"number", 12}, {"unknown", true}});
  ASSERT_TRUE(echoed);
  EXPECT_EQ(*echoed, 12);
  EXPECT_EQ(ui::AppAccess::lastError(app), "");
}

TEST_F(BusyGate, GuardFinishesOnceHoweverItIsMoved) {
  {
    auto gate = app.begin(cps::Context::background(), "移动");
    ASSERT_TRUE(gate);
    // Ownership goes from gate to first, to second and back to first. The emptied guards are
    // destroyed at the end of the block and must not finish the operation again.
    ui::Operation first = std::move(*gate);
    ui::Operation second = std::move(first);
    first = std::move(second);
    first.finish();
    // Checked inside the block to show that finish() opened the gate, not a destructor.
    EXPECT_FALSE(ui::AppAccess::busy(app));
  }
  EXPECT_EQ(app.busyEvents(), (std::vector<Json>{busyEvent(true, "移动"), busyEvent(false, "")}));
}

TEST_F(BusyGate, AnOperationReportsProgressAsTheProgressEvent) {
  auto op = app.begin(cps::Context::background(), "读取信道");
  ASSERT_TRUE(op);
  op->progress(cps::Progress{.Stage = "channels", .Done = 1, .Total = 3, .Message = "读取信道 1/3"});
  op->progressSink()(
      cps::Progress{.Stage = "resource-read", .Done = 2, .Total = 3, .Bytes = 256, .TotalBytes = 384, .Message = "读取"});
  const std::vector<Json> sent = app.eventsNamed("progress");
  ASSERT_EQ(sent.size(), 2u);
  // Comparing dumped text fixes the key order too, and shows that byte counts which were not set
  // are left out.
  EXPECT_EQ(sent[0].dump(), R"({"stage":"channels","done":1,"total":3,"message":"读取信道 1/3"})");
  EXPECT_EQ(sent[1].dump(),
            R"({"stage":"resource-read","done":2,"total":3,"bytes":256,"totalBytes":384,"message":"读取"})");
}

// Commands racing for the gate: whatever order they win in, the page must see the busy
// events alternate, or it shows idle while one runs.
TEST_F(BusyGate, BusyEventsAlternateWhileCommandsRace) {
  constexpr int kThreads = 8;
  constexpr int kCallsEach = 400;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kCallsEach; ++i) (void)call(kSucceed);
    });
  }
  for (auto& thread : threads) thread.join();

  auto events = app.busyEvents();
  ASSERT_FALSE(events.empty());
  int outOfOrder = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    // Even positions must be busy and odd ones idle: 0 true, 1 false, 2 true. How many of the 3200
    // calls win varies, so only the alternation is checked.
    if (events[i]["busy"] != (i % 2 == 0)) ++outOfOrder;
  }
  EXPECT_EQ(outOfOrder, 0) << "of " << events.size() << " busy events";
  EXPECT_FALSE(ui::AppAccess::busy(app));
}

TEST_F(BusyGate, GateOpensAgainWhenTakingItThrows) {
  bool failNext = true;
  // A copy of the recording sink, taken before it is replaced, so later events can still be
  // recorded.
  auto record = app.dependencies().events;
  app.configure([&](ui::Dependencies& uses) {
    uses.events = [&](std::string_view event, const Json& payload) -> cps::Result<void> {
      // Throws for the first event alone, which is the busy event sent while the gate is being
      // taken; the later command then runs normally.
      if (std::exchange(failNext, false)) throw std::runtime_error("the shell's emit failed");
      return record(event, payload);
    };
  });
  EXPECT_THROW((void)app.begin(cps::Context::background(), "抛出"), std::runtime_error);
  EXPECT_FALSE(ui::AppAccess::busy(app));
  EXPECT_EQ(ui::AppAccess::operation(app), "");

  auto next = call(kSucceed);
  EXPECT_TRUE(next) << next.error().text();
}

// ---- cancelOperation: stopping the operation that holds the gate from any call ----

class CancelOperation : public BusyGate {
 protected:
  // Looks the command up by name among the bindings. It answers while another command holds the
  // gate, and null arguments mean whichever operation is running.
  Json cancel(const Json& args = Json()) {
    auto answer = ui::Bindings(app).at("cancelOperation")(cps::Context::background(), args);
    EXPECT_TRUE(answer) << answer.error().text();
    return answer ? *answer : Json();
  }
  // Runs `method` as a page's own call would, on a context of its own.
  std::future<cps::Result<Json>> start(const ui::CommandRow& row) {
    auto running = std::async(std::launch::async, [this, &row, ctx = cps::Context::background().withCancel()] {
      return call(row, ctx);
    });
    // Returns once the handler is inside the gate, so a following cancel has something to stop. It
    // uses up the entered future, hence one start per test.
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
  auto reading = start(kReadUntilCancelled);
  EXPECT_TRUE(app.snapshotStatus().cancellable);

  EXPECT_EQ(cancel(), (Json{{"cancelled", true}, {"operation", "读取信道"}}));
  // The cancel answer says the stop was requested; the outcome of the read itself arrives here.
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
  EXPECT_TRUE(call(kSucceed));
}

TEST_F(CancelOperation, NamingAnOperationLeavesAnotherOneRunning) {
  auto reading = start(kReadUntilCancelled);
  // A name that does not match cancels nothing, and the answer carries the operation actually
  // running.
  EXPECT_EQ(cancel(Json{{"operation", "写开机图"}}), (Json{{"cancelled", false}, {"operation", "读取信道"}}))
      << "the operation the page saw has ended and another has begun";
  EXPECT_TRUE(ui::AppAccess::busy(app));
  EXPECT_TRUE(app.eventsNamed("journal").empty());
  EXPECT_EQ(cancel(Json{{"operation", "读取信道"}})["cancelled"], true);
  EXPECT_TRUE(reading.get().error().is(cps::ErrorKind::DialogCancelled));
}

TEST_F(CancelOperation, RefusesAnOperationThatRunsToItsEnd) {
  auto writing = start(kWriteToEnd);
  app.release.set_value();
  // Waits until the first block is written, so the status below is read after runToEnd took effect
  // and while the handler is paused before its second block.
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
  // Both blocks were written, so the refused cancel did not reach the write's context.
  EXPECT_EQ(app.writes, 2);
  EXPECT_TRUE(app.eventsNamed("journal").empty()) << "nothing was asked to stop";
  EXPECT_EQ(app.snapshotStatus().cancelNote, "") << "the next operation may be cancelled again";
}

TEST_F(CancelOperation, ACancelBeforeTheWriteBeginsStopsItUnwritten) {
  auto writing = start(kWriteToEnd);
  // The cancel comes before release, while the handler has yet to reach runToEnd; swapping the two
  // would let the write begin.
  EXPECT_EQ(cancel()["cancelled"], true);
  app.release.set_value();
  auto result = writing.get();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is(cps::ErrorKind::DialogCancelled));
  EXPECT_EQ(app.writes, 0);
  EXPECT_TRUE(app.eventsNamed("uncancellable").empty());
}

}  // namespace
