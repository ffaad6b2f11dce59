#include "shell/bridge_calls.hpp"

#include <algorithm>
#include <exception>

#include "cps/core/format.hpp"
#include "cps/core/secret.hpp"
#include "cps/platform/startup.hpp"

namespace shell {

namespace {
// A cancel that overtakes its call arrives within moments of it. Kept longer, a late
// cancel for a finished call could hit a later call that reuses the id (a reloaded
// page counts from the start again).
constexpr std::size_t kEarlyCancelMemory = 64;
constexpr auto kEarlyCancelLifetime = std::chrono::seconds(3);

cps::Error invalidMessage() { return cps::Error::bridge(cps::ErrorCode::InvalidRequest, "桥接消息无效：需要整数 id 与 call"); }

struct TooDeep {};
}  // namespace

cps::Result<CallMessage> parseCallMessage(const ui::Json& message) {
  if (!message.is_object()) return cps::fail(invalidMessage());
  auto id = message.find("id");
  auto call = message.find("call");
  if (id == message.end() || !id->is_number_integer()) return cps::fail(invalidMessage());
  if (call == message.end() || !call->is_string() || call->get_ref<const std::string&>().empty()) {
    return cps::fail(invalidMessage());
  }
  auto args = message.find("args");
  return CallMessage{*id, call->get<std::string>(), args == message.end() ? ui::Json() : *args};
}

ui::Json callReply(const ui::Json& id, const cps::Result<ui::Json>& result) {
  if (result) return ui::Json{{"id", id}, {"result", *result}};
  return ui::Json{{"id", id}, {"error", ui::bridgeErrorJson(result.error())}};
}

ui::Json eventMessage(std::string_view event, const ui::Json& payload) {
  return ui::Json{{"event", event}, {"payload", payload}};
}

std::string jsonText(const ui::Json& value) { return value.dump(-1, ' ', true, ui::Json::error_handler_t::replace); }

void wipeStrings(ui::Json& value) {
  if (value.is_string()) return cps::wipe(value.get_ref<std::string&>());
  if (value.is_structured()) {
    for (auto& item : value) wipeStrings(item);
  }
}

cps::Result<ui::Json> parseJsonText(std::string_view text, std::string_view refusal) {
  // Copying, printing or comparing a value recurses once per level; the parser itself
  // does not, so this is where depth can be refused safely.
  auto limitDepth = [](int depth, ui::Json::parse_event_t event, ui::Json&) {
    if (depth >= kMaxJsonDepth &&
        (event == ui::Json::parse_event_t::object_start || event == ui::Json::parse_event_t::array_start)) {
      throw TooDeep{};
    }
    return true;
  };
  try {
    return ui::Json::parse(text, limitDepth);
  } catch (const TooDeep&) {
    return cps::fail(
        cps::Error::bridge(cps::ErrorCode::InvalidRequest, cps::formatMessage("%s嵌套超过 %d 层", refusal, kMaxJsonDepth)));
  } catch (const ui::Json::exception&) {
    // The library's text names its own internals, not what the sender did wrong.
    return cps::fail(cps::Error::bridge(cps::ErrorCode::InvalidRequest, cps::formatMessage("%s不是 JSON", refusal)));
  }
}

std::thread BridgeCalls::startThread(std::function<void()> body) {
  return std::thread([body = std::move(body)] {
    cps::ThreadCrashStack crashStack;
    body();
  });
}

BridgeCalls::BridgeCalls(const ui::CommandTable& commands, cps::Context shellContext, ThreadStarter start)
    : commands_(commands), shellContext_(std::move(shellContext)), start_(std::move(start)) {}

BridgeCalls::~BridgeCalls() {
  cancelAll();
  std::list<Task> tasks;
  {
    std::lock_guard lock(mu_);
    tasks.swap(tasks_);
  }
  for (Task& task : tasks) task.thread.join();
}

cps::Context BridgeCalls::enter(const std::string& key, std::uint64_t& ticket) {
  cps::Context ctx = shellContext_.withCancel();
  std::lock_guard lock(mu_);
  ticket = nextTicket_++;
  running_.emplace(ticket, Running{key, ctx});
  const auto now = cps::Clock::now();
  std::erase_if(earlyCancels_, [now](const EarlyCancel& c) { return now - c.at > kEarlyCancelLifetime; });
  auto early = std::find_if(earlyCancels_.begin(), earlyCancels_.end(), [&](const EarlyCancel& c) { return c.key == key; });
  if (early != earlyCancels_.end()) {
    earlyCancels_.erase(early);
    ctx.cancel();
  }
  return ctx;
}

void BridgeCalls::leave(std::uint64_t ticket) {
  std::lock_guard lock(mu_);
  running_.erase(ticket);
  if (running_.empty()) idled_.notify_all();
}

cps::Result<ui::Json> BridgeCalls::invoke(const cps::Context& ctx, const CallMessage& call) const {
  auto handler = commands_.find(call.call);
  if (handler == commands_.end()) {
    return cps::fail(cps::Error::bridge(cps::ErrorCode::UnknownCommand, cps::formatMessage("未知命令：%s", call.call)));
  }
  // A handler that lets an exception escape must not take the shell down with it.
  try {
    return handler->second(ctx, call.args);
  } catch (const std::exception& e) {
    return cps::fail(cps::Error::plain(e.what()));
  }
}

ui::Json BridgeCalls::run(CallMessage call) {
  std::uint64_t ticket = 0;
  cps::Context ctx = enter(call.id.dump(), ticket);
  auto result = invoke(ctx, call);
  wipeStrings(call.args);
  leave(ticket);
  return callReply(call.id, result);
}

void BridgeCalls::runAsync(CallMessage call, std::function<void(const ui::Json& reply)> deliver) {
  reapFinishedTasks();
  // Registered before the thread starts, so that a cancel sent right after the call
  // finds it.
  std::uint64_t ticket = 0;
  cps::Context ctx = enter(call.id.dump(), ticket);
  const ui::Json id = call.id;
  try {
    auto finished = std::make_shared<std::atomic<bool>>(false);
    startTask(
        [this, ctx, ticket, finished, call = std::move(call), deliver]() mutable {
          auto result = invoke(ctx, call);
          wipeStrings(call.args);
          leave(ticket);
          deliver(callReply(call.id, result));
          finished->store(true);
        },
        finished);
  } catch (const std::exception& e) {
    leave(ticket);
    deliver(callReply(id, cps::fail(cps::errorf("无法为命令启动线程：%s", e.what()))));
  }
}

void BridgeCalls::startTask(std::function<void()> body, std::shared_ptr<std::atomic<bool>> finished) {
  std::lock_guard lock(mu_);
  // The task's place is made first: a thread that has started must always be joined.
  Task& task = tasks_.emplace_back(Task{{}, std::move(finished)});
  try {
    task.thread = start_(std::move(body));
  } catch (...) {
    tasks_.pop_back();
    throw;
  }
}

void BridgeCalls::reapFinishedTasks() {
  std::list<Task> done;
  {
    std::lock_guard lock(mu_);
    for (auto it = tasks_.begin(); it != tasks_.end();) {
      auto next = std::next(it);
      if (it->finished->load()) done.splice(done.end(), tasks_, it);
      it = next;
    }
  }
  for (Task& task : done) task.thread.join();
}

void BridgeCalls::cancel(const ui::Json& id) {
  if (!id.is_number_integer()) return;
  const std::string key = id.dump();
  std::lock_guard lock(mu_);
  bool found = false;
  for (auto& [ticket, running] : running_) {
    if (running.key == key) {
      running.ctx.cancel();
      found = true;
    }
  }
  if (found) return;
  earlyCancels_.push_back(EarlyCancel{key, cps::Clock::now()});
  if (earlyCancels_.size() > kEarlyCancelMemory) earlyCancels_.pop_front();
}

void BridgeCalls::cancelAll() {
  std::lock_guard lock(mu_);
  for (auto& [ticket, running] : running_) running.ctx.cancel();
}

bool BridgeCalls::idle() const {
  std::lock_guard lock(mu_);
  return running_.empty();
}

bool BridgeCalls::waitUntilIdle() {
  std::unique_lock lock(mu_);
  if (running_.empty()) return false;
  idled_.wait(lock, [this] { return running_.empty(); });
  return true;
}

}  // namespace shell
