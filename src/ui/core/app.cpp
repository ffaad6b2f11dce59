/*
 * Runs the busy gate, which lets one operation run at a time, and delivers events to the page.
 * begin takes the gate and finishBusy opens it; between them holdOperation can rule out cancelling
 * and cancelOperation can ask for it. `gateOrder` is taken before `mu`, and `mu` is released
 * before an event is emitted, because emit locks it again.
 */
#include "ui/core/app.hpp"

#include "cps/core/format.hpp"

namespace ui {

App::App(std::string v, Dependencies dependencies) : version(std::move(v)), deps_(std::move(dependencies)) {}

void App::configure(const std::function<void(Dependencies&)>& change) {
  std::lock_guard lock(mu);
  change(deps_);
}

Dependencies App::dependencies() const {
  std::lock_guard lock(mu);
  return deps_;
}

cps::Result<Operation> App::begin(const cps::Context& ctx, const std::string& operationName) {
  CPS_TRY(ctx.err());
  // Declared before `order` so that on the way out the lock is released first. Opening the gate
  // locks `gateOrder` again, and a std::mutex cannot be locked twice by the same thread.
  Operation guard(*this, ctx);
  std::lock_guard order(gateOrder);
  bool idle = false;
  if (!busy.compare_exchange_strong(idle, true)) {
    std::string running;
    {
      std::lock_guard lock(mu);
      running = operation;
    }
    return cps::fail(cps::Error::bridge(
        cps::ErrorCode::Busy, cps::formatMessage("正在执行“%s”，请等待完成或取消后再试", running.empty() ? "另一项操作" : running)));
  }
  // From here on whatever leaves this function, an exception included, opens the gate
  // again, after `order` is released.
  guard.app_ = this;
  {
    std::lock_guard lock(mu);
    operation = operationName;
    operationCall = ctx;
    guard.session_ = session_;
  }
  (void)emit("busy", Json{{"busy", true}, {"operation", operationName}});
  return guard;
}

void App::finishBusy() {
  std::lock_guard order(gateOrder);
  {
    std::lock_guard lock(mu);
    operation.clear();
    operationCall.reset();
    cancelNote.clear();
  }
  busy.store(false);
  (void)emit("busy", Json{{"busy", false}, {"operation", ""}});
  // Runs after `busy` is cleared, so a status sent from here shows the App idle.
  reportDATChange();
}

cps::Result<cps::Context> App::holdOperation(std::string reason) {
  std::lock_guard order(gateOrder);
  std::string name;
  {
    std::lock_guard lock(mu);
    // Decided under the same lock as cancelOperation: either the cancel came first and
    // the operation stops here, or it comes later and is refused.
    if (operationCall) {
      CPS_TRY(operationCall->err());
    }
    // From now on cancelOperation refuses and gives this text as its reason.
    cancelNote = reason;
    name = operation;
  }
  (void)emit("uncancellable", Json{{"operation", name}, {"cancelNote", reason}});
  return cps::Context::background();
}

Json App::cancelOperation(std::string_view seen) {
  Json answer{{"cancelled", false}};
  std::string stopped;
  {
    std::lock_guard lock(mu);
    answer["operation"] = operation;
    if (!busy.load() || !operationCall) return answer;
    // If the caller saw A running but B holds the gate by now, B is not cancelled.
    if (!seen.empty() && seen != operation) return answer;
    if (!cancelNote.empty()) {
      answer["reason"] = cancelNote;
      return answer;
    }
    operationCall->cancel();
    answer["cancelled"] = true;
    stopped = operation;
  }
  // Logged after `mu` is released, since logEvent emits and emit takes that lock.
  logEvent("warning", cps::formatMessage("已请求取消“%s”，当前数据块完成后停止", stopped));
  return answer;
}

void App::setLastError(const std::optional<cps::Error>& error) {
  std::lock_guard lock(mu);
  lastError = error ? error->text() : std::string();
}

cps::Result<void> App::emit(std::string_view event, const Json& payload) {
  Dependencies::EventSink sink;
  std::shared_ptr<Shell> target;
  {
    // Copied under the lock but called outside it, so a sink may ask for the status. It must not
    // start an operation from a `busy` event, which is emitted with `gateOrder` held.
    std::lock_guard lock(mu);
    sink = deps_.events;
    target = win;
  }
  // A sink replaces the window entirely. With neither, the event is dropped and counts as
  // delivered.
  if (sink) return sink(event, payload);
  if (target) target->emit(event, payload);
  return {};
}

void App::logEvent(std::string_view level, std::string_view message) {
  (void)emit("journal", Json(journal_.add(level, message)));
}

}  // namespace ui
