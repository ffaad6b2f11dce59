/*
 * Tests the shell that serves the command table over lines of JSON. The fixture runs the shell on
 * a thread of its own with a small set of commands; a test sends request lines through a scripted
 * reader and takes the answers from a stream buffer that queues complete lines. A run ends when
 * the input ends or the application context is cancelled, and its result arrives in `runner`. The
 * FdLineReader tests work on pipes without a shell and cover line splitting, the length limit,
 * idle waiting and cancellation.
 */
#include "shell/stdio_shell.hpp"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "shell/line_buffer.hpp"
#include "ui/commands/bindings.hpp"

namespace {

using namespace std::chrono_literals;
using ui::Json;

// Upper bound for one output line to appear; a passing test goes on as soon as the line is there.
constexpr auto kPatience = 10s;

// Request lines that the test sends while the shell runs.
class ScriptedInput final : public shell::LineReader {
 public:
  void send(std::string line) {
    std::lock_guard lock(mu_);
    lines_.push_back(std::move(line));
    changed_.notify_all();
  }
  void end() {
    std::lock_guard lock(mu_);
    ended_ = true;
    changed_.notify_all();
  }
  cps::Result<std::optional<std::string>> readLine(const cps::Context& ctx) override {
    std::unique_lock lock(mu_);
    // Lines already queued are handed out before the end is reported, so a test may call `end`
    // right after its last `send`.
    while (lines_.empty() && !ended_) {
      CPS_TRY(ctx.err());
      // Nothing signals `changed_` when the context is cancelled, so the wait is cut into 5 ms
      // slices and the context checked between them.
      changed_.wait_for(lock, 5ms);
    }
    if (lines_.empty()) return std::nullopt;
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    return line;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<std::string> lines_;
  bool ended_ = false;
};

// The shell's output, line by line, as the automation tool reads it.
class OutputLines final : public std::streambuf {
 public:
  // The next line, parsed; null (and a test failure) when none comes.
  Json next() {
    std::unique_lock lock(mu_);
    if (!changed_.wait_for(lock, kPatience, [&] { return !lines_.empty(); })) {
      ADD_FAILURE() << "no output line";
      return Json();
    }
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    return Json::parse(line);
  }
  // Takes what is there without waiting, so an empty result proves silence only once the run has
  // ended.
  std::vector<std::string> rest() {
    std::lock_guard lock(mu_);
    std::vector<std::string> out(lines_.begin(), lines_.end());
    lines_.clear();
    return out;
  }

 protected:
  // No buffer is ever set, so each character written arrives here, and a line is queued only at
  // its newline. The lock covers one character, not a line: threads writing at the same time would
  // mix their text in `current_`, so the shell has to write its lines one at a time.
  int overflow(int c) override {
    std::lock_guard lock(mu_);
    if (c == '\n') {
      lines_.push_back(std::exchange(current_, {}));
      changed_.notify_all();
    } else if (c != traits_type::eof()) {
      current_ += static_cast<char>(c);
    }
    return c;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<std::string> lines_;
  std::string current_;
};

const ui::FileFilter kBackupFilter{"Talvex CPS 备份 (*.json)", "*.json;*.JSON"};

// Turns the outcome of a dialog into a command's answer; `bridgeError` gives the failure the form
// that the error lines show.
cps::Result<Json> dialogOutcome(cps::Result<std::string> path) {
  if (!path) return cps::fail(ui::bridgeError(path.error()));
  return Json(*path);
}

// The commands are registered before `start`, because the shell's thread uses the table from then
// on. `runner` is declared last and so destroyed first: a future from std::async waits for its
// task, which keeps the other members alive until the run is over. A test whose run never ends
// would therefore hang there.
class StdioShell : public testing::Test {
 protected:
  StdioShell() {
    commands["echo"] = [](const cps::Context&, const Json& args) -> cps::Result<Json> { return args; };
    commands["block"] = [this](const cps::Context&, const Json&) -> cps::Result<Json> {
      // Ignores its context, so only `release` lets this call finish and cancelling it has no
      // effect.
      released.wait();
      return Json("released");
    };
    commands["wait"] = [](const cps::Context& ctx, const Json&) -> cps::Result<Json> {
      // The hour is never slept out in these tests; the call ends through its context.
      auto slept = ctx.sleepFor(1h);
      if (!slept) return cps::fail(ui::bridgeError(slept.error()));
      return Json("woke");
    };
    commands["open"] = [this](const cps::Context& ctx, const Json&) -> cps::Result<Json> {
      CPS_ASSIGN_OR_RETURN(auto&& window, app.window());
      return dialogOutcome(window->openFileDialog(ctx, "选择 Talvex CPS 备份", kBackupFilter));
    };
    commands["save"] = [this](const cps::Context& ctx, const Json&) -> cps::Result<Json> {
      CPS_ASSIGN_OR_RETURN(auto&& window, app.window());
      return dialogOutcome(window->saveFileDialog(ctx, "保存电台备份", "talvex.json", kBackupFilter));
    };
    commands["notify"] = [this](const cps::Context&, const Json&) -> cps::Result<Json> {
      // Emitted before the command returns, so the event line comes ahead of the answer.
      app.logEvent("info", "进度");
      return Json("sent");
    };
    commands["window.info"] = ui::Bindings(app).at("window.info");
  }

  void start(shell::LineReader& in, shell::StdioOptions options = {}) {
    // The options are copied, but the reader is captured by reference and must outlive the run.
    runner = std::async(std::launch::async, [this, &in, options] {
      return shell::runStdioShell(app, commands, appCtx, in, out, options);
    });
  }
  void start(shell::StdioOptions options = {}) { start(input, std::move(options)); }

  // Waits 100 ms for the run to end, which also gives the shell time to handle what was just sent.
  bool stillRunning() { return runner.wait_for(100ms) == std::future_status::timeout; }

  ui::App app{"test"};
  ui::CommandTable commands;
  cps::Context appCtx = cps::Context::background().withCancel();
  ScriptedInput input;
  OutputLines lines;
  std::ostream out{&lines};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::future<cps::Result<void>> runner;
};

TEST_F(StdioShell, CallsRunConcurrentlyAndAnswerOutOfOrder) {
  start();
  input.send(R"({"id":1,"call":"block"})");
  input.send(R"({"id":2,"call":"echo","args":true})");
  // The second call is answered while the first is still blocked, so calls do not queue behind
  // each other.
  EXPECT_EQ(lines.next(), Json::parse(R"({"id":2,"result":true})"));
  release.set_value();
  EXPECT_EQ(lines.next(), Json::parse(R"({"id":1,"result":"released"})"));
  input.end();
  EXPECT_TRUE(runner.get());
}

TEST_F(StdioShell, ResultAndArgsTravelAsJson) {
  start();
  input.send(R"({"id":7,"call":"echo","args":{"id":"general","n":[1,2]}})");
  input.send(R"({"id":8,"call":"echo"})");
  std::vector<Json> answers{lines.next(), lines.next()};
  // The two calls run concurrently and may answer in either order, so the answers are sorted by id
  // first.
  std::sort(answers.begin(), answers.end(), [](const Json& a, const Json& b) { return a["id"] < b["id"]; });
  // Comparing the dumped text also pins the order of the keys, which comparing parsed values would
  // not.
  EXPECT_EQ(answers[0].dump(), R"({"id":7,"result":{"id":"general","n":[1,2]}})");
  EXPECT_EQ(answers[1].dump(), R"({"id":8,"result":null})");
  input.end();
  EXPECT_TRUE(runner.get());
}

TEST_F(StdioShell, CancelStopsThatCall) {
  start();
  input.send(R"({"id":3,"call":"wait"})");
  input.send(R"({"id":4,"call":"echo","args":"other"})");
  // This answer shows that the shell has read past the first line, so call 3 is known when the
  // cancel line arrives.
  EXPECT_EQ(lines.next()["id"], 4);
  input.send(R"({"cancel":3})");
  // The message speaks of a dialog even though this call opened none: a cancelled context yields
  // the same text either way.
  EXPECT_EQ(lines.next().dump(), R"({"id":3,"error":{"name":"CPS","code":"canceled","message":"dialog canceled"}})");
  input.end();
  EXPECT_TRUE(runner.get());
}

TEST_F(StdioShell, EventsBecomeEventLines) {
  start();
  input.send(R"({"id":1,"call":"notify"})");
  const auto event = lines.next();
  EXPECT_EQ(event["event"], "journal");
  EXPECT_EQ(event["payload"]["level"], "info");
  EXPECT_EQ(event["payload"]["message"], "进度");
  EXPECT_EQ(lines.next().dump(), R"({"id":1,"result":"sent"})");
  input.end();
  EXPECT_TRUE(runner.get());
}

TEST_F(StdioShell, OpenDialogIsAnsweredWithAPath) {
  start();
  input.send(R"({"id":1,"call":"open"})");
  // The raw strings need the delimiter `x` because the filter name is followed by `)"`, which
  // would end a plain one. An open dialog has no default name and sends an empty one.
  EXPECT_EQ(lines.next().dump(),
            R"x({"dialog":1,"kind":"open","title":"选择 Talvex CPS 备份","filterName":"Talvex CPS 备份 (*.json)",)x"
            R"x("patterns":"*.json;*.JSON","defaultName":""})x");
  input.send(R"({"dialog":1,"path":"/abs/backup.json"})");
  EXPECT_EQ(lines.next().dump(), R"({"id":1,"result":"/abs/backup.json"})");
  input.end();
  EXPECT_TRUE(runner.get());
}

TEST_F(StdioShell, SaveDialogIsCancelledByItsAnswer) {
  start();
  input.send(R"({"id":1,"call":"save"})");
  Json dialog = lines.next();
  EXPECT_EQ(dialog["kind"], "save");
  EXPECT_EQ(dialog["defaultName"], "talvex.json");
  input.send(R"({"dialog":)" + dialog["dialog"].dump() + R"(,"cancel":true})");
  EXPECT_EQ(lines.next()["error"]["code"], "canceled");
  input.end();
  EXPECT_TRUE(runner.get());
}

TEST_F(StdioShell, CancelledCallStopsWaitingForItsDialog) {
  start();
  input.send(R"({"id":5,"call":"open"})");
  EXPECT_EQ(lines.next()["dialog"], 1);
  input.send(R"({"cancel":5})");
  EXPECT_EQ(lines.next()["error"]["code"], "canceled");
  // The dialog has been given up, so this late answer must neither produce a line nor be taken for
  // an answer to the next dialog.
  input.send(R"({"dialog":1,"path":"/late"})");
  input.send(R"({"id":6,"call":"open"})");
  // Dialog numbers are not reused, which is what keeps the late answer apart from this dialog.
  EXPECT_EQ(lines.next()["dialog"], 2);
  input.send(R"({"dialog":2,"path":"/second"})");
  EXPECT_EQ(lines.next().dump(), R"({"id":6,"result":"/second"})");
  input.end();
  EXPECT_TRUE(runner.get());
  EXPECT_TRUE(lines.rest().empty());
}

// Each refusal in the shell's own words, whatever the JSON library would say.
TEST_F(StdioShell, BadLinesAreAnswered) {
  struct Case {
    const char* line;
    // The id echoed in the answer: the request's own when it is an integer, as with 10, and null
    // when it is missing or of another type, as with "x".
    Json id;
    const char* code;
    const char* message;
  } cases[] = {
      {"{not json", nullptr, "invalid_request", "请求无效：不是 JSON"},
      {"\"unterminated", nullptr, "invalid_request", "请求无效：不是 JSON"},
      {"\"\\ud800\"", nullptr, "invalid_request", "请求无效：不是 JSON"},
      {"[1,2]", nullptr, "invalid_request", "请求无效：应为 JSON 对象"},
      {R"({"id":9})", 9, "invalid_request", "请求无效：应含 call、cancel 或 dialog"},
      {R"({"id":"x","call":"echo"})", nullptr, "invalid_request", "请求无效：需要整数 id 与命令名 call"},
      {R"({"id":10,"call":5})", 10, "invalid_request", "请求无效：需要整数 id 与命令名 call"},
      {R"({"id":11,"call":"noSuchCommand"})", 11, "unknown_command", "未知命令：noSuchCommand"},
      {R"({"cancel":"x"})", nullptr, "invalid_request", "请求无效：cancel 应为调用编号"},
      {R"({"dialog":1})", nullptr, "invalid_request", R"(请求无效：dialog 答复应含编号及 path 或 "cancel":true)"},
  };
  start();
  for (const Case& c : cases) {
    input.send(c.line);
    Json answer = lines.next();
    EXPECT_EQ(answer["id"], c.id) << c.line;
    EXPECT_EQ(answer["error"]["name"], "CPS") << c.line;
    EXPECT_EQ(answer["error"]["code"], c.code) << c.line;
    EXPECT_EQ(answer["error"]["message"], c.message) << c.line;
  }
  // Empty lines, lines of mere whitespace and a cancel for an unknown call get no answer. The
  // check after the run relies on that.
  input.send("");
  input.send("  \r");
  input.send(R"({"cancel":99})");
  input.end();
  EXPECT_TRUE(runner.get());
  EXPECT_TRUE(lines.rest().empty());
}

// Too long or too deep, a request is answered and the shell reads on.
TEST_F(StdioShell, OverLongAndTooDeepLinesAreAnsweredAndSkipped) {
  // The first line has 201 bytes and exceeds the limit of 190. The second has 170, so it passes
  // that limit, but 70 arrays inside the object exceed the 64 levels allowed. The third is valid
  // and shows that reading went on.
  std::istringstream script(std::string(200, ' ') + "x\n" +
                            R"({"id":1,"call":"echo","args":)" + std::string(70, '[') + std::string(70, ']') + "}\n" +
                            R"({"id":2,"call":"echo","args":2})" + "\n");
  shell::StreamLineReader reader(script, 190);
  start(reader);
  // The script ends by itself, so the run can finish before any output is looked at; the lines
  // wait in the queue.
  EXPECT_TRUE(runner.get());
  Json tooLong = lines.next();
  EXPECT_EQ(tooLong["id"], nullptr);
  EXPECT_EQ(tooLong["error"]["code"], "invalid_request");
  EXPECT_EQ(tooLong["error"]["message"], "请求无效：请求行超过 190 B 上限");
  Json tooDeep = lines.next();
  EXPECT_EQ(tooDeep["error"]["code"], "invalid_request");
  EXPECT_EQ(tooDeep["error"]["message"], "请求无效：嵌套超过 64 层");
  EXPECT_EQ(lines.next().dump(), R"({"id":2,"result":2})");
}

TEST_F(StdioShell, UnknownCommandNamesIt) {
  start();
  input.send(R"({"id":1,"call":"readNothing"})");
  EXPECT_EQ(lines.next()["error"]["message"], "未知命令：readNothing");
  input.end();
  EXPECT_TRUE(runner.get());
}

TEST_F(StdioShell, WindowInfoHasNoTitleBar) {
  start();
  input.send(R"({"id":1,"call":"window.info"})");
  Json answer = lines.next();
  EXPECT_EQ(answer["result"]["height"], 0);
  EXPECT_EQ(answer["result"]["active"], true);
  input.end();
  EXPECT_TRUE(runner.get());
}

TEST_F(StdioShell, EndOfInputWaitsForRunningCalls) {
  start();
  input.send(R"({"id":1,"call":"block"})");
  input.end();
  // The input has ended, but the blocked call still owes its answer.
  EXPECT_TRUE(stillRunning());
  release.set_value();
  EXPECT_EQ(lines.next().dump(), R"({"id":1,"result":"released"})");
  EXPECT_TRUE(runner.get());
}

TEST_F(StdioShell, EndOfInputCancelsWaitingDialogs) {
  start();
  input.send(R"({"id":1,"call":"open"})");
  EXPECT_EQ(lines.next()["dialog"], 1);
  // No answer to the dialog can arrive after this, so waiting for the call as for any other would
  // never end.
  input.end();
  EXPECT_EQ(lines.next()["error"]["code"], "canceled");
  EXPECT_TRUE(runner.get());
}

TEST_F(StdioShell, RefusedCloseIsAskedAgainOnceCallsFinish) {
  // Atomic because the shell's thread counts while the test reads.
  std::atomic<int> asked{0};
  shell::StdioOptions options;
  // The first question gives 1 > 1 and refuses; the second gives 2 > 1 and allows.
  options.allowClose = [&] { return ++asked > 1; };
  start(options);
  input.send(R"({"id":1,"call":"block"})");
  input.end();
  // The wait inside also leaves time for the first question, which the next check counts.
  EXPECT_TRUE(stillRunning());
  EXPECT_EQ(asked, 1);
  release.set_value();
  EXPECT_EQ(lines.next()["id"], 1);
  EXPECT_TRUE(runner.get());
  EXPECT_EQ(asked, 2);
}

TEST_F(StdioShell, RefusalWithNothingRunningDoesNotHang) {
  std::atomic<int> asked{0};
  shell::StdioOptions options;
  options.allowClose = [&] {
    ++asked;
    return false;
  };
  start(options);
  input.end();
  // With no call left whose end could prompt another question, the run ends despite the refusal,
  // after asking once.
  EXPECT_TRUE(runner.get());
  EXPECT_EQ(asked, 1);
}

TEST_F(StdioShell, AppContextEndsTheRunAndItsCalls) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  // The write end stays open until the test is over, so the run cannot end through end of input,
  // only through the context.
  shell::FdLineReader reader(pipeFds[0]);
  start(reader);
  std::string call = "{\"id\":1,\"call\":\"wait\"}\n";
  ASSERT_EQ(::write(pipeFds[1], call.data(), call.size()), static_cast<ssize_t>(call.size()));
  // The call has started once the shell has read the next line's answer.
  std::string probe = "{\"id\":2,\"call\":\"echo\"}\n";
  ASSERT_EQ(::write(pipeFds[1], probe.data(), probe.size()), static_cast<ssize_t>(probe.size()));
  EXPECT_EQ(lines.next()["id"], 2);
  appCtx.cancel();
  EXPECT_EQ(lines.next().dump(), R"({"id":1,"error":{"name":"CPS","code":"canceled","message":"dialog canceled"}})");
  // Ending through the application context counts as success, not as an error of the run.
  EXPECT_TRUE(runner.get());
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

TEST_F(StdioShell, WindowIsClosedAfterTheRun) {
  std::istringstream script(R"({"id":1,"call":"echo","args":1})"
                            "\n");
  shell::StreamLineReader reader(script);
  start(reader);
  EXPECT_TRUE(runner.get());
  EXPECT_EQ(lines.next().dump(), R"({"id":1,"result":1})");

  // Once the run is over, the event must not reach the output; the final check finds no line.
  app.logEvent("info", "晚到的事件");
  auto window = app.window();
  ASSERT_TRUE(window);
  auto dialog = (*window)->openFileDialog(cps::Context::background(), "选择", kBackupFilter);
  ASSERT_FALSE(dialog);
  // The window object can still be obtained, but its dialogs are refused with the error for a
  // closed window instead of waiting for an answer.
  EXPECT_TRUE(ui::isWindowClosed(dialog.error()));
  EXPECT_TRUE(lines.rest().empty());
}

TEST(FdLineReader, SplitsLinesAcrossWritesAndKeepsTheLastUnterminated) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  shell::FdLineReader reader(pipeFds[0]);
  // Three complete lines and the start of a fourth. The carriage return stays part of its line,
  // and the empty line comes back as an empty string, distinct from the end of input.
  std::string text = "a\nb\r\n\nla";
  ASSERT_EQ(::write(pipeFds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  auto ctx = cps::Context::background();
  EXPECT_EQ(reader.readLine(ctx).value(), "a");
  EXPECT_EQ(reader.readLine(ctx).value(), "b\r");
  EXPECT_EQ(reader.readLine(ctx).value(), "");
  ASSERT_EQ(::write(pipeFds[1], "st", 2), 2);
  ::close(pipeFds[1]);
  // "la" was held back until "st" followed; closing the pipe then ends the line without a newline.
  EXPECT_EQ(reader.readLine(ctx).value(), "last");
  EXPECT_EQ(reader.readLine(ctx).value(), std::nullopt);
  ::close(pipeFds[0]);
}

// An over-long line is refused and skipped to its end, however it arrives; the lines
// around it come through whole.
TEST(FdLineReader, SkipsLinesOverItsLimitAndGoesOn) {
  struct Case {
    const char* name;
    std::vector<std::string> writes;
    std::vector<std::optional<std::string>> lines;  // nullopt: the over-long error
  };
  const std::string longLine(100, 'x');
  // With a limit of 16, a line of exactly 16 bytes passes. In the second case 4 + 100 + 100
  // characters form one line over three writes and must give one error, not three.
  const Case cases[] = {
      {"in one write", {"a\n" + longLine + "\nb\n"}, {"a", std::nullopt, "b"}},
      {"across writes", {"a\nxxxx", longLine, longLine + "\nb\n"}, {"a", std::nullopt, "b"}},
      {"at the limit", {std::string(16, 'y') + "\n"}, {std::string(16, 'y')}},
      {"unterminated at the end", {"a\n" + longLine}, {"a", std::nullopt}},
  };
  for (const Case& c : cases) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    shell::FdLineReader reader(pipeFds[0], 16);
    // Writing from another thread lets the reader meet the line in pieces, before its end has been
    // written.
    std::thread writer([&] {
      for (const std::string& text : c.writes) {
        ASSERT_EQ(::write(pipeFds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
      }
      ::close(pipeFds[1]);
    });
    auto ctx = cps::Context::background();
    for (const auto& expected : c.lines) {
      auto line = reader.readLine(ctx);
      if (expected) {
        ASSERT_TRUE(line) << c.name << ": " << line.error().text();
        EXPECT_EQ(*line, expected) << c.name;
      } else {
        ASSERT_FALSE(line) << c.name;
        EXPECT_TRUE(shell::isLineTooLong(line.error())) << c.name;
        EXPECT_EQ(line.error().text(), "请求无效：请求行超过 16 B 上限") << c.name;
      }
    }
    // After the listed lines comes the plain end of input, also when the last line was too long
    // and had no newline.
    EXPECT_EQ(reader.readLine(ctx).value(), std::nullopt) << c.name;
    writer.join();
    ::close(pipeFds[0]);
  }
}

// A pipe whose writer stays silent; both ends close with it.
class SilentInput {
 public:
  // The object keeps the write end open as well; were it closed, a reader would see the end of
  // input instead of waiting.
  SilentInput() { EXPECT_EQ(::pipe(fds_), 0); }
  ~SilentInput() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  int readEnd() const { return fds_[0]; }

 private:
  int fds_[2] = {-1, -1};
};

// Voluntary and involuntary context switches of one thread of this process so far.
long contextSwitches(pid_t thread) {
  std::ifstream status("/proc/self/task/" + std::to_string(thread) + "/status");
  long total = 0;
  for (std::string line; std::getline(status, line);) {
    // Matches from the start of the line, since the second name contains the first. The number
    // follows the colon after whitespace, which `stol` skips.
    if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:")) {
      total += std::stol(line.substr(line.find(':') + 1));
    }
  }
  return total;
}

// An idle automation tool leaves the shell waiting for input: that wait must not wake
// the thread to look at anything (a laptop's core would never sleep).
TEST(FdLineReader, WaitingForInputNeverWakesTheThread) {
  SilentInput input;
  shell::FdLineReader reader(input.readEnd());
  auto ctx = cps::Context::background().withCancel();
  std::promise<pid_t> reading;
  auto line = std::async(std::launch::async, [&] {
    // Published before the read starts, so the test knows which thread to watch.
    reading.set_value(::gettid());
    return reader.readLine(ctx);
  });
  const pid_t thread = reading.get_future().get();
  std::this_thread::sleep_for(100ms);  // into its wait
  // The counters are cumulative, so only the difference over the next 600 ms matters.
  const long before = contextSwitches(thread);
  std::this_thread::sleep_for(600ms);
  const long woken = contextSwitches(thread) - before;
  // Without this the reader would wait on and `line.get()` would block.
  ctx.cancel();
  EXPECT_FALSE(line.get());
  // A reader polling every 5 ms would show about 120 switches here; a single one is tolerated as
  // chance.
  EXPECT_LE(woken, 1) << "the waiting reader woke " << woken << " times in 600 ms";
}

TEST(FdLineReader, StopsWaitingAtTheContextsDeadline) {
  SilentInput input;
  shell::FdLineReader reader(input.readEnd());
  auto line = reader.readLine(cps::Context::background().withTimeout(50ms));
  ASSERT_FALSE(line);
  // A timeout is reported as its own kind of error, apart from the cancellation tested below.
  EXPECT_TRUE(line.error().is(cps::ErrorKind::Deadline)) << line.error().text();
}

TEST(FdLineReader, StopsWaitingWhenTheContextIsDone) {
  SilentInput input;
  shell::FdLineReader reader(input.readEnd());
  auto ctx = cps::Context::background().withCancel();
  auto reading = std::async(std::launch::async, [&] { return reader.readLine(ctx); });
  // May come before the reader has begun to wait or while it waits; both must end in the same
  // error.
  ctx.cancel();
  auto line = reading.get();
  ASSERT_FALSE(line);
  EXPECT_TRUE(line.error().is(cps::ErrorKind::Cancelled));
}

}  // namespace
