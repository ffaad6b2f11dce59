/*
 * Runs the application over text lines: requests come in as JSON lines, and replies, events and
 * dialog questions go out the same way. runStdioShell attaches a StdioWindow, then reads on the
 * calling thread and hands the lines to Session, which starts or cancels a call or answers a
 * dialog. Whoever asks for a dialog blocks until the reading loop brings the answer, so a dialog
 * must not be asked on the reading thread. Output from different threads meets in OutputLines,
 * whose mutex keeps lines whole.
 */
#include "shell/stdio_shell.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>

#include "cps/core/secret.hpp"
#include "shell/bridge_calls.hpp"
#include "shell/line_buffer.hpp"

namespace shell {

namespace {

using ui::Json;

constexpr std::string_view kRefusal = "请求无效：";

cps::Error invalidRequest(std::string_view why) {
  return cps::Error::bridge(cps::ErrorCode::InvalidRequest, std::string(kRefusal) + std::string(why));
}

// Lines to the automation tool, each written whole; nothing is written once closed.
class OutputLines {
 public:
  explicit OutputLines(std::ostream& out) : out_(out) {}

  void write(const Json& line) {
    std::string text = jsonText(line);
    // The text is built before the lock is taken, so a large message does not hold up other
    // writers.
    std::lock_guard lock(mu_);
    if (closed_) return;
    out_ << text << '\n';
    out_.flush();
  }

  void close() {
    std::lock_guard lock(mu_);
    closed_ = true;
  }

 private:
  std::mutex mu_;
  std::ostream& out_;
  bool closed_ = false;
};

// File dialogs waiting for their answer line.
class PendingDialogs {
 public:
  // Registers the question, writes it and sleeps until answer or end fills its entry or ctx is
  // done. The entry is made before the line goes out, so even an immediate answer finds it, and
  // the lock is released while writing.
  cps::Result<std::string> ask(const cps::Context& ctx, OutputLines& out, std::string_view kind,
                               const std::string& title, const std::string& defaultName, const ui::FileFilter& filter) {
    std::int64_t id = 0;
    {
      std::lock_guard lock(mu_);
      if (ended_) return cps::fail(*ended_);
      id = next_++;
      waiting_.emplace(id, std::nullopt);
    }
    out.write(Json{{"dialog", id},
                   {"kind", kind},
                   {"title", title},
                   {"filterName", filter.name},
                   {"patterns", filter.patterns},
                   {"defaultName", defaultName}});
    std::unique_lock lock(mu_);
    // The iterator stays valid while the wait gives up the lock: other dialogs only add or remove
    // their own entries in the map.
    auto it = waiting_.find(id);
    auto waited = cps::waitFor(ctx, answered_, lock, [&] { return it->second.has_value(); });
    cps::Result<std::string> outcome = waited ? std::move(*it->second) : cps::fail(waited.error());
    waiting_.erase(it);
    return outcome;
  }

  // Answers for dialogs that no longer wait are ignored.
  void answer(std::int64_t id, cps::Result<std::string> outcome) {
    std::lock_guard lock(mu_);
    auto it = waiting_.find(id);
    // The first answer stands; a second one for the same id is dropped even if the asker has not
    // woken yet.
    if (it == waiting_.end() || it->second) return;
    it->second = std::move(outcome);
    answered_.notify_all();
  }

  // No answer can come any more: the waiting dialogs and every later one fail with `reason`.
  void end(const cps::Error& reason) {
    std::lock_guard lock(mu_);
    ended_ = reason;
    // Answers that have arrived but are not yet picked up are kept.
    for (auto& [id, outcome] : waiting_) {
      if (!outcome) outcome = cps::fail(reason);
    }
    answered_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable_any answered_;
  std::map<std::int64_t, std::optional<cps::Result<std::string>>> waiting_;
  std::int64_t next_ = 1;
  std::optional<cps::Error> ended_;
};

// The window the application sees: events and dialogs become lines; there is no title bar.
class StdioWindow final : public ui::Shell {
 public:
  explicit StdioWindow(std::ostream& out) : output_(out) {}

  void emit(std::string_view event, const Json& payload) override {
    output_.write(eventMessage(event, payload));
  }
  cps::Result<std::string> openFileDialog(const cps::Context& ctx, const std::string& title,
                                          const ui::FileFilter& filter) override {
    return dialogs_.ask(ctx, output_, "open", title, "", filter);
  }
  cps::Result<std::string> saveFileDialog(const cps::Context& ctx, const std::string& title,
                                          const std::string& defaultName, const ui::FileFilter& filter) override {
    return dialogs_.ask(ctx, output_, "save", title, defaultName, filter);
  }
  cps::Result<ui::TitleBarInfo> titleBar() override { return ui::TitleBarInfo{}; }
  cps::Result<void> setDragRegion(int, int) override { return {}; }

  OutputLines& output() { return output_; }
  PendingDialogs& dialogs() { return dialogs_; }

  void close() {
    dialogs_.end(ui::windowClosedError());
    output_.close();
  }

 private:
  OutputLines output_;
  PendingDialogs dialogs_;
};

// Null for a missing member and for values such as "3" or 3.0. The pointer leads into message and
// is valid only as long as it.
const Json* integerMember(const Json& message, std::string_view key) {
  auto it = message.find(key);
  return it != message.end() && it->is_number_integer() ? &*it : nullptr;
}

// One run: the request lines in, the calls they start.
class Session {
 public:
  Session(const ui::CommandTable& commands, const cps::Context& appCtx, StdioWindow& window)
      : window_(window), calls_(commands, appCtx) {}

  // The parsed request is wiped once handled: it may carry a password.
  void handle(std::string_view line) {
    // Lines ending in "\r\n" arrive with the '\r' still on them.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos) return;
    auto message = parseJsonText(line, kRefusal);
    if (!message) return refuse(nullptr, message.error());
    dispatch(*message);
    wipeStrings(*message);
  }

  // A line the reader could not take.
  void refuseLine(const cps::Error& error) { refuse(nullptr, error); }

  // Waits until no call runs; false when none was running.
  bool waitUntilIdle() { return calls_.waitUntilIdle(); }

 private:
  // The order of the checks decides: {"dialog":2,"cancel":true} declines dialog 2 and must not
  // reach cancelCall, so dialog is looked for before cancel.
  void dispatch(const Json& message) {
    if (!message.is_object()) return refuse(nullptr, invalidRequest("应为 JSON 对象"));
    if (message.contains("call")) return startCall(message);
    if (message.contains("dialog")) return answerDialog(message);
    if (message.contains("cancel")) return cancelCall(message);
    const Json* id = integerMember(message, "id");
    refuse(id ? *id : Json(), invalidRequest("应含 call、cancel 或 dialog"));
  }

  void refuse(const Json& id, const cps::Error& error) { window_.output().write(callReply(id, cps::fail(error))); }

  void startCall(const Json& message) {
    const Json* id = integerMember(message, "id");
    auto call = parseCallMessage(message);
    // The refusal carries the id when it is an integer, so the sender can match it to the request,
    // and null otherwise.
    if (id == nullptr || !call) return refuse(id ? *id : Json(), invalidRequest("需要整数 id 与命令名 call"));
    // The callback uses this, so the session must outlive the calls it starts.
    calls_.runAsync(std::move(*call), [this](const Json& reply) { window_.output().write(reply); });
  }

  void cancelCall(const Json& message) {
    const Json* id = integerMember(message, "cancel");
    if (id == nullptr) return refuse(nullptr, invalidRequest("cancel 应为调用编号"));
    calls_.cancel(*id);
  }

  void answerDialog(const Json& message) {
    const Json* id = integerMember(message, "dialog");
    auto path = message.find("path");
    // Only the JSON value true cancels, and then no path is needed; with false or no cancel, path
    // must be a string.
    bool cancelled = message.value("cancel", Json()) == true;
    if (id == nullptr || (!cancelled && (path == message.end() || !path->is_string()))) {
      return refuse(nullptr, invalidRequest("dialog 答复应含编号及 path 或 \"cancel\":true"));
    }
    if (cancelled) return window_.dialogs().answer(id->get<std::int64_t>(), cps::fail(cps::Error::dialogCancelled()));
    window_.dialogs().answer(id->get<std::int64_t>(), path->get<std::string>());
  }

  StdioWindow& window_;
  BridgeCalls calls_;
};

// The end of the input is a window close: while the application refuses it, wait for the
// running calls and ask again.
void closeWhenAllowed(Session& session, const std::function<bool()>& allowClose) {
  if (!allowClose) return;
  // A refusal with no call running ends the loop as well, since waitUntilIdle is then false;
  // asking again without a wait would spin.
  while (!allowClose() && session.waitUntilIdle()) {
  }
}

}  // namespace

cps::Result<void> runStdioShell(ui::App& app, const ui::CommandTable& commands, const cps::Context& appCtx,
                                LineReader& in, std::ostream& out, const StdioOptions& options) {
  auto window = std::make_shared<StdioWindow>(out);
  app.Attach(window);
  cps::Result<void> outcome;
  {
    Session session(commands, appCtx, *window);
    while (true) {
      auto line = in.readLine(appCtx);
      if (!line && isLineTooLong(line.error())) {
        session.refuseLine(line.error());
        continue;
      }
      if (!line) {
        // A read that fails because appCtx is done is a normal end, so the outcome stays a
        // success.
        if (!appCtx.done()) outcome = cps::fail(line.error());
        break;
      }
      if (!*line) break;
      session.handle(**line);
      cps::wipe(**line);
    }
    // Answers come only through the input, so the dialogs are ended first; a call still waiting in
    // one would otherwise keep waitUntilIdle from returning.
    window->dialogs().end(cps::Error::dialogCancelled());
    if (!appCtx.done()) closeWhenAllowed(session, options.allowClose);
    session.waitUntilIdle();
  }  // the calls' threads are joined here, after their last answers
  // Output closes last, so the replies of calls that finish above still go out.
  window->close();
  return outcome;
}

}  // namespace shell
