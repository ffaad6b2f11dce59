#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "cps/core/context.hpp"
#include "cps/core/error.hpp"
#include "ui/core/json.hpp"
#include "ui/core/shell.hpp"

namespace shell {

// The largest request text any shell accepts: well above the largest real request
// (a grid edit of every channel), far below what would strain memory once parsed.
inline constexpr std::size_t kMaxRequestBytes = 4u << 20;
// Nesting deeper than this is refused while parsing; real requests nest a few levels.
inline constexpr int kMaxJsonDepth = 64;

// One call from the page: {id, call, args}.
struct CallMessage {
  ui::Json id;
  std::string call;
  ui::Json args;
};

// Reads {id, call, args}; `id` is an integer, `args` may be missing (null).
cps::Result<CallMessage> parseCallMessage(const ui::Json& message);

// {id, result} or {id, error: {name, code, message}}.
ui::Json callReply(const ui::Json& id, const cps::Result<ui::Json>& result);
// {event, payload}
ui::Json eventMessage(std::string_view event, const ui::Json& payload);
// Compact JSON text in plain ASCII; invalid UTF-8 inside strings is replaced rather
// than refused, so any value can be sent.
std::string jsonText(const ui::Json& value);
// Wipes the text of every string in `value` (requests may carry passwords).
void wipeStrings(ui::Json& value);

// Parses JSON text; a syntax error or nesting deeper than kMaxJsonDepth becomes an
// invalid_request error whose message starts with `refusal`, each shell's own word.
cps::Result<ui::Json> parseJsonText(std::string_view text, std::string_view refusal = "桥接消息无效：");

// Runs bridge calls, each under a cancellable child of the shell's context, so that
// the page can cancel one call by its id and the shell can cancel them all.
class BridgeCalls {
 public:
  // Starts the thread that runs one call; tests put one in that fails.
  using ThreadStarter = std::function<std::thread(std::function<void()> body)>;
  static std::thread startThread(std::function<void()> body);

  BridgeCalls(const ui::CommandTable& commands, cps::Context shellContext, ThreadStarter start = startThread);
  // Cancels every call and waits for those started by runAsync.
  ~BridgeCalls();
  BridgeCalls(const BridgeCalls&) = delete;
  BridgeCalls& operator=(const BridgeCalls&) = delete;

  // Runs the call on this thread and returns its reply. The call's arguments are wiped
  // once the command has run, here and in runAsync.
  ui::Json run(CallMessage call);
  // Runs the call on a thread of its own and hands the reply to `deliver` there. When no
  // thread can be started, the error reply is handed over at once, on this thread.
  void runAsync(CallMessage call, std::function<void(const ui::Json& reply)> deliver);

  // Cancels the running calls with this id. A cancel may overtake its call when the
  // two travel separately; it is then kept for a moment and applied when the call
  // starts. Ids other than integers match no call and are not kept.
  void cancel(const ui::Json& id);
  void cancelAll();
  // True while no call runs.
  bool idle() const;
  // Blocks until no call runs; false when none was running.
  bool waitUntilIdle();

 private:
  struct Task {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };

  cps::Context enter(const std::string& key, std::uint64_t& ticket);
  void leave(std::uint64_t ticket);
  cps::Result<ui::Json> invoke(const cps::Context& ctx, const CallMessage& call) const;
  void reapFinishedTasks();
  void startTask(std::function<void()> body, std::shared_ptr<std::atomic<bool>> finished);

  const ui::CommandTable& commands_;
  const cps::Context shellContext_;
  const ThreadStarter start_;

  mutable std::mutex mu_;
  std::condition_variable idled_;
  struct Running {
    std::string key;
    cps::Context ctx;
  };
  std::map<std::uint64_t, Running> running_;
  std::uint64_t nextTicket_ = 0;
  struct EarlyCancel {
    std::string key;
    cps::Clock::time_point at;
  };
  std::deque<EarlyCancel> earlyCancels_;
  std::list<Task> tasks_;
};

}  // namespace shell
