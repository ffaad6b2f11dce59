#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "cps/core/digest.hpp"
#include "shell/browser_shell.hpp"
#include "ui/core/app.hpp"

namespace {

using ui::Json;
using namespace std::chrono_literals;

// An ostream whose text another thread can wait for.
class WatchedStream : public std::streambuf {
 public:
  std::string waitForLine(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    changed_.wait_for(lock, timeout, [&] { return text_.find('\n') != std::string::npos; });
    return text_;
  }
  std::string text() {
    std::lock_guard lock(mu_);
    return text_;
  }

 protected:
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) {
      std::lock_guard lock(mu_);
      text_ += static_cast<char>(c);
    }
    changed_.notify_all();
    return c;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::string text_;
};

// Collects the messages of one event stream until told to stop.
class EventReader {
 public:
  EventReader(int port, const std::string& token) : client_("127.0.0.1", port) {
    client_.set_read_timeout(30s);
    thread_ = std::thread([this, token] {
      auto res = client_.Get(("/api/events?token=" + token).c_str(), [&](const char* data, std::size_t size) {
        std::lock_guard lock(mu_);
        buffer_.append(data, size);
        for (auto end = buffer_.find("\n\n"); end != std::string::npos; end = buffer_.find("\n\n")) {
          std::string block = buffer_.substr(0, end);
          buffer_.erase(0, end + 2);
          if (block.starts_with("data: ")) messages_.push_back(Json::parse(block.substr(6)));
        }
        changed_.notify_all();
        return true;
      });
      std::lock_guard lock(mu_);
      status_ = res ? res->status : -1;
      ended_ = true;
      changed_.notify_all();
    });
  }
  ~EventReader() {
    client_.stop();
    thread_.join();
  }

  // The first message of this event name, waiting up to `timeout`.
  std::optional<Json> waitFor(const std::string& event, std::chrono::milliseconds timeout = 5000ms) {
    std::unique_lock lock(mu_);
    std::optional<Json> found;
    changed_.wait_for(lock, timeout, [&] {
      auto match = std::find_if(messages_.begin(), messages_.end(),
                                [&](const Json& m) { return m.value("event", "") == event; });
      if (match != messages_.end()) found = *match;
      return found.has_value() || ended_;
    });
    return found;
  }
  bool waitEnded(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, timeout, [&] { return ended_; });
  }
  int status() {
    std::lock_guard lock(mu_);
    return status_;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::string buffer_;
  std::vector<Json> messages_;
  bool ended_ = false;
  int status_ = 0;
  httplib::Client client_;
  std::thread thread_;
};

class BrowserShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    commands_.emplace("echo", [this](const cps::Context&, const Json& args) -> cps::Result<Json> {
      ++echoCalls_;
      return args;
    });
    commands_.emplace("slow", [](const cps::Context& ctx, const Json&) -> cps::Result<Json> {
      auto waited = ctx.sleepFor(20s);
      if (!waited) return cps::fail(ui::bridgeError(waited.error()));
      return Json("finished");
    });
    commands_.emplace("open", [this](const cps::Context& ctx, const Json& args) -> cps::Result<Json> {
      const std::size_t limit = args.is_object() ? args.value("limit", 8) : 8;
      auto file = app_.files->ReadFile(ctx, "选择文件", {"测试 (*.bin)", "*.bin;*.BIN"}, limit);
      if (!file) return cps::fail(ui::bridgeError(file.error()));
      return Json{{"path", file->path}, {"text", std::string(file->bytes.begin(), file->bytes.end())}};
    });
    commands_.emplace("save", [this](const cps::Context& ctx, const Json& args) -> cps::Result<Json> {
      auto target = app_.files->SaveFile(ctx, "保存文件", "默认.bin", {"测试 (*.bin)", "*.bin"}, false);
      if (!target) return cps::fail(ui::bridgeError(target.error()));
      const std::string text = args.value("text", "");
      auto written = target->write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
      if (!written) return cps::fail(ui::bridgeError(written.error()));
      return Json{{"path", target->path}};
    });

    std::ostream* out = &urlOut_;
    shellThread_ = std::thread([this, out] {
      shell::BrowserShellOptions options;
      options.openBrowser = false;
      options.urlOut = out;
      shellResult_ = shell::runBrowserShell(app_, commands_, ctx_, options);
    });
    std::string line = urlBuffer_.waitForLine(10s);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, std::regex(R"(url: http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{32})\n)")))
        << line;
    port_ = std::stoi(m[1]);
    token_ = m[2];
  }

  void TearDown() override {
    ctx_.cancel();
    shellThread_.join();
    EXPECT_TRUE(shellResult_.has_value());
  }

  httplib::Client client() {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(30s);
    return c;
  }
  httplib::Headers apiHeaders() const { return {{"X-Talvex-Token", token_}}; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  httplib::Result post(const std::string& path, const Json& body, httplib::Headers headers = {}) {
    if (headers.empty()) headers = apiHeaders();
    return client().Post(path.c_str(), headers, body.dump(), "application/json");
  }
  Json callJson(const Json& message) {
    auto res = post("/api/call", message);
    EXPECT_TRUE(res);
    if (!res) return nullptr;
    EXPECT_EQ(res->status, 200) << res->body;
    return Json::parse(res->body);
  }

  ui::App app_{"test"};
  ui::CommandTable commands_;
  std::atomic<int> echoCalls_{0};
  cps::Context ctx_ = cps::Context::background().withCancel();
  WatchedStream urlBuffer_;
  std::ostream urlOut_{&urlBuffer_};
  std::thread shellThread_;
  cps::Result<void> shellResult_;
  int port_ = 0;
  std::string token_;
};

TEST_F(BrowserShellTest, LaunchUrlServesThePageAndASessionCookieForItsFiles) {
  auto page = client().Get(("/?token=" + token_).c_str());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<html"), std::string::npos);
  const std::string cookie = page->get_header_value("Set-Cookie");
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
  EXPECT_FALSE(page->has_header("Access-Control-Allow-Origin"));

  const std::string pair = cookie.substr(0, cookie.find(';'));
  auto script = client().Get("/app.js", {{"Cookie", pair}});
  ASSERT_TRUE(script);
  EXPECT_EQ(script->status, 200);
  EXPECT_EQ(script->get_header_value("Content-Type").rfind("text/javascript", 0), 0u);

  auto missing = client().Get("/no-such-file.js", {{"Cookie", pair}});
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
}

TEST_F(BrowserShellTest, RequestsWithoutTheSecretOrFromElsewhereAreRefusedAndRunNothing) {
  const std::string port = std::to_string(port_);
  const std::string cookie = "talvex_token_" + port + "=" + token_;
  const Json echo = {{"id", 1}, {"call", "echo"}, {"args", {{"x", 1}}}};
  struct Case {
    const char* name;
    httplib::Headers headers;
  };
  const Case posts[] = {
      {"no secret", {}},
      {"wrong secret", {{"X-Talvex-Token", std::string(32, '0')}}},
      {"secret in a cookie only", {{"Cookie", cookie}}},
      {"foreign origin", {{"X-Talvex-Token", token_}, {"Origin", "http://evil.example"}}},
      {"origin on another port", {{"X-Talvex-Token", token_}, {"Origin", "http://127.0.0.1:1"}}},
      {"opaque origin", {{"X-Talvex-Token", token_}, {"Origin", "null"}}},
      {"rebound host name", {{"X-Talvex-Token", token_}, {"Host", "evil.example:" + port}}},
      {"host on another port", {{"X-Talvex-Token", token_}, {"Host", "127.0.0.1:1"}}},
  };
  for (const Case& c : posts) {
    httplib::Headers headers = c.headers;
    if (headers.empty()) headers.emplace("X-Nothing", "1");
    auto res = post("/api/call", echo, headers);
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, 403) << c.name;
    EXPECT_FALSE(res->has_header("Access-Control-Allow-Origin")) << c.name;
  }
  EXPECT_EQ(echoCalls_.load(), 0);

  const Case gets[] = {
      {"page without token", {}},
      {"page with the cookie only", {{"Cookie", cookie}}},
      {"script without cookie", {}},
  };
  const char* paths[] = {"/", "/index.html", "/app.js"};
  for (std::size_t i = 0; i < std::size(gets); ++i) {
    auto res = client().Get(paths[i], gets[i].headers);
    ASSERT_TRUE(res) << gets[i].name;
    EXPECT_EQ(res->status, 403) << gets[i].name;
  }
  // Short patience: a stream that was wrongly opened would never end.
  httplib::Client impatient("127.0.0.1", port_);
  impatient.set_read_timeout(2s);
  auto events = impatient.Get("/api/events", {{"Cookie", cookie}});
  ASSERT_TRUE(events);
  EXPECT_EQ(events->status, 403);

  // The page's own origin and either loopback name pass.
  EXPECT_EQ(post("/api/call", echo, {{"X-Talvex-Token", token_}, {"Origin", origin()}})->status, 200);
  EXPECT_EQ(post("/api/call", echo, {{"X-Talvex-Token", token_}, {"Host", "localhost:" + port}})->status, 200);
  EXPECT_EQ(echoCalls_.load(), 2);
}

TEST_F(BrowserShellTest, CallsAnswerWithTheirResultOrABridgeError) {
  Json reply = callJson({{"id", 5}, {"call", "echo"}, {"args", {{"text", "中文"}}}});
  EXPECT_EQ(reply, (Json{{"id", 5}, {"result", {{"text", "中文"}}}}));

  reply = callJson({{"id", "x"}, {"call", "noSuchCommand"}});
  EXPECT_EQ(reply["id"], "x");
  EXPECT_EQ(reply["error"]["code"], "unknown_command");
  EXPECT_EQ(reply["error"]["name"], "CPS");

  auto bad = client().Post("/api/call", apiHeaders(), "{not json", "application/json");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
  EXPECT_EQ(Json::parse(bad->body)["error"]["code"], "invalid_request");
}

TEST_F(BrowserShellTest, CancelEndsARunningCallAndOneThatArrivesFirst) {
  std::thread slow([&] {
    Json reply = callJson({{"id", 7}, {"call", "slow"}});
    EXPECT_EQ(reply["error"]["message"], "dialog canceled");
  });
  // The cancel may reach the shell before the call does; either way the call ends.
  std::this_thread::sleep_for(100ms);
  auto cancelled = post("/api/cancel", {{"id", 7}});
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->status, 200);
  slow.join();

  ASSERT_EQ(post("/api/cancel", {{"id", 8}})->status, 200);
  Json reply = callJson({{"id", 8}, {"call", "slow"}});
  EXPECT_EQ(reply["error"]["message"], "dialog canceled");

  // Other calls keep running while one waits.
  std::thread waiting([&] { callJson({{"id", 9}, {"call", "slow"}}); });
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(callJson({{"id", 10}, {"call", "echo"}, {"args", 1}})["result"], 1);
  post("/api/cancel", {{"id", 9}});
  waiting.join();
}

TEST_F(BrowserShellTest, EventStreamsDeliverEmittedEventsToEveryPage) {
  EventReader first(port_, token_);
  EventReader second(port_, token_);
  // Emitted until both streams are open: an event before that reaches no one.
  std::optional<Json> seenFirst;
  std::optional<Json> seenSecond;
  for (int i = 0; i < 100 && !(seenFirst && seenSecond); ++i) {
    (void)app_.emit("progress", {{"stage", "open"}, {"done", i}});
    seenFirst = first.waitFor("progress", 50ms);
    seenSecond = second.waitFor("progress", 50ms);
  }
  ASSERT_TRUE(seenFirst);
  ASSERT_TRUE(seenSecond);
  EXPECT_EQ((*seenFirst)["payload"]["stage"], "open");
  EXPECT_EQ((*seenSecond)["payload"]["stage"], "open");
}

TEST_F(BrowserShellTest, EventStreamsEndWhenTheShellStops) {
  EventReader events(port_, token_);
  std::optional<Json> seen;
  for (int i = 0; i < 100 && !seen; ++i) {
    (void)app_.emit("busy", {{"busy", false}});
    seen = events.waitFor("busy", 50ms);
  }
  ASSERT_TRUE(seen);
  ctx_.cancel();
  EXPECT_TRUE(events.waitEnded(5s));
  EXPECT_EQ(events.status(), 200);
}

class BrowserFilesTest : public BrowserShellTest {
 protected:
  // Starts `call` and returns the file request it raised, as the page sees it.
  std::string startFileCall(const Json& call, const std::string& event) {
    callThread_ = std::thread([this, call] { callReply_ = callJson(call); });
    auto request = events_->waitFor(event);
    EXPECT_TRUE(request);
    return request ? (*request)["payload"]["request"].get<std::string>() : std::string();
  }
  Json finishCall() {
    callThread_.join();
    return callReply_;
  }
  httplib::Result upload(const std::string& request, const std::string& body, const std::string& suffix = "") {
    httplib::Headers headers = apiHeaders();
    headers.emplace("X-File-Name", httplib::detail::encode_query_param("固件.bin"));
    return client().Post(("/api/upload?request=" + request + suffix).c_str(), headers, body,
                         "application/octet-stream");
  }

  void SetUp() override {
    BrowserShellTest::SetUp();
    events_.emplace(port_, token_);
  }
  void TearDown() override {
    events_.reset();
    BrowserShellTest::TearDown();
    // A test that failed half-way leaves its call waiting; stopping the shell ended it.
    if (callThread_.joinable()) callThread_.join();
  }

  std::optional<EventReader> events_;
  std::thread callThread_;
  Json callReply_;
};

TEST_F(BrowserFilesTest, UploadAnswersTheOpenRequestWithinItsLimit) {
  std::string request = startFileCall({{"id", 1}, {"call", "open"}, {"args", {{"limit", 8}}}}, "file.open");
  auto asked = events_->waitFor("file.open");
  ASSERT_TRUE(asked);
  EXPECT_EQ((*asked)["payload"]["limit"], 8);
  EXPECT_EQ((*asked)["payload"]["patterns"], "*.bin;*.BIN");
  EXPECT_EQ((*asked)["payload"]["filterName"], "测试 (*.bin)");

  // A page opened (or reloaded) while the request waits is asked again.
  EventReader late(port_, token_);
  auto replayed = late.waitFor("file.open");
  ASSERT_TRUE(replayed);
  EXPECT_EQ((*replayed)["payload"]["request"], request);

  auto res = upload(request, "12345678");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body;
  Json reply = finishCall();
  EXPECT_EQ(reply["result"]["text"], "12345678");
  EXPECT_EQ(reply["result"]["path"], "upload:固件.bin");

  EXPECT_EQ(upload(request, "again")->status, 404);
}

TEST_F(BrowserFilesTest, UploadOverTheLimitIsRefusedAndFailsTheCommand) {
  std::string request = startFileCall({{"id", 2}, {"call", "open"}, {"args", {{"limit", 8}}}}, "file.open");
  auto res = upload(request, "123456789");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 413);
  Json reply = finishCall();
  EXPECT_EQ(reply["error"]["code"], "operation_failed");
  EXPECT_EQ(reply["error"]["message"], "文件为 9 B，超过本功能 8 B 上限");
}

TEST_F(BrowserFilesTest, CancelledPickerIsASilentCancellation) {
  std::string request = startFileCall({{"id", 3}, {"call", "open"}}, "file.open");
  auto res = upload(request, "", "&cancel=1");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(finishCall()["error"]["message"], "dialog canceled");
}

TEST_F(BrowserFilesTest, CancelledCallEndsItsWaitForAFile) {
  startFileCall({{"id", 4}, {"call", "open"}}, "file.open");
  post("/api/cancel", {{"id", 4}});
  EXPECT_EQ(finishCall()["error"]["message"], "dialog canceled");
}

TEST_F(BrowserFilesTest, SavedFileIsDownloadedOnce) {
  std::string request = startFileCall({{"id", 5}, {"call", "save"}, {"args", {{"text", "backup bytes"}}}}, "file.save");
  auto asked = events_->waitFor("file.save");
  ASSERT_TRUE(asked);
  EXPECT_EQ((*asked)["payload"]["defaultName"], "默认.bin");

  auto named = post("/api/save?request=" + request, {{"name", "../电台备份.bin"}});
  ASSERT_TRUE(named);
  EXPECT_EQ(named->status, 200);
  Json reply = finishCall();
  EXPECT_EQ(reply["result"]["path"], "download:电台备份.bin");

  auto offered = events_->waitFor("file.download");
  ASSERT_TRUE(offered);
  EXPECT_EQ((*offered)["payload"]["name"], "电台备份.bin");
  const std::string url = (*offered)["payload"]["url"];
  auto first = client().Get(url.c_str());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(first->body, "backup bytes");
  EXPECT_EQ(first->get_header_value("Content-Disposition").rfind("attachment;", 0), 0u);
  auto second = client().Get(url.c_str());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 404);
}

}  // namespace
