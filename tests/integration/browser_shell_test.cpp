#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <iostream>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "cps/core/digest.hpp"
#include "shell/bridge_calls.hpp"
#include "shell/browser_gate.hpp"
#include "shell/browser_shell.hpp"
#include "ui/core/app.hpp"
#include "watched_stream.hpp"

namespace {

using testing_support::WatchedStream;
using ui::Json;
using namespace std::chrono_literals;

// A loopback connection to the shell driven byte by byte, as a hostile client would.
class RawConnection {
 public:
  explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  ~RawConnection() { ::close(fd_); }

  bool connected() const { return connected_; }
  // True once the shell has closed its side.
  bool closedByShell() const {
    pollfd ready{fd_, POLLIN | POLLRDHUP, 0};
    return ::poll(&ready, 1, 0) > 0 && (ready.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
  }
  // False once the shell has closed the connection.
  bool send(std::string_view text) { return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size()); }
  // What the shell sends until it closes the connection or `patience` passes.
  std::string receive(std::chrono::milliseconds patience) {
    std::string text;
    const auto end = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < end) {
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, 20) <= 0) continue;
      char chunk[4096];
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      text.append(chunk, static_cast<std::size_t>(n));
    }
    return text;
  }

 private:
  int fd_;
  bool connected_ = false;
};

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif

// The resident memory of this process (the shell runs in it), in bytes.
std::size_t residentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6)) * 1024;
  }
  return 0;
}

// Sends `head`, then `piece` after `piece` until the shell closes the
// connection or `total` went out; the bytes sent.
std::size_t floodUntilClosed(int port, const std::string& head, const std::string& piece, std::size_t total) {
  RawConnection c(port);
  if (!c.connected() || !c.send(head)) return 0;
  std::size_t sent = head.size();
  while (sent < total && c.send(piece)) sent += piece.size();
  return sent;
}

// A one-time event-stream ticket, as the page obtains it.
std::string eventTicket(int port, const std::string& token) {
  httplib::Client c("127.0.0.1", port);
  auto res = c.Post("/api/ticket", {{"X-Talvex-Token", token}}, "{}", "application/json");
  EXPECT_TRUE(res);
  if (!res) return {};
  EXPECT_EQ(res->status, 200) << res->body;
  return Json::parse(res->body).value("ticket", "");
}

// Collects the messages of one event stream until told to stop.
class EventReader {
 public:
  EventReader(int port, const std::string& token) : client_("127.0.0.1", port) {
    client_.set_read_timeout(30s);
    const std::string ticket = eventTicket(port, token);
    thread_ = std::thread([this, ticket] {
      auto res = client_.Get(("/api/events?ticket=" + ticket).c_str(), [&](const char* data, std::size_t size) {
        std::lock_guard lock(mu_);
        opened_ = true;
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
  // True once the shell has started the stream (it says so at once).
  bool waitOpened(std::chrono::milliseconds timeout = 5000ms) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, timeout, [&] { return opened_ || ended_; }) && opened_;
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
  bool opened_ = false;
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
      auto file = app_.dependencies().files->ReadFile(ctx, "选择文件", {"测试 (*.bin)", "*.bin;*.BIN"}, limit);
      if (!file) return cps::fail(ui::bridgeError(file.error()));
      return Json{{"path", file->path}, {"text", std::string(file->bytes.begin(), file->bytes.end())}};
    });
    commands_.emplace("save", [this](const cps::Context& ctx, const Json& args) -> cps::Result<Json> {
      auto target = app_.dependencies().files->SaveFile(ctx, "保存文件", "默认.bin", {"测试 (*.bin)", "*.bin"}, false);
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
      // Short, so that a download that is never acknowledged fails within the test.
      options.downloadPatience = 3s;
      shellResult_ = shell::runBrowserShell(app_, commands_, ctx_, options);
    });
    std::string line = urlBuffer_.waitForLine(10s);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, std::regex(R"(url: http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{32})\n)")))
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

// The page's own files are no secret; nothing that unlocks the bridge is in a cookie,
// since the browser would send it to every other server on this machine.
TEST_F(BrowserShellTest, PageFilesNeedNoSecretAndNoCookieIsSet) {
  for (const char* path : {"/", "/index.html", "/app.js"}) {
    auto res = client().Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 200) << path;
    EXPECT_FALSE(res->has_header("Set-Cookie")) << path;
    EXPECT_FALSE(res->has_header("Access-Control-Allow-Origin")) << path;
  }
  EXPECT_NE(client().Get("/")->body.find("<html"), std::string::npos);
  EXPECT_EQ(client().Get("/app.js")->get_header_value("Content-Type").rfind("text/javascript", 0), 0u);
  EXPECT_EQ(client().Get("/no-such-file.js")->status, 404);
  EXPECT_EQ(client().Get("/", {{"Host", "evil.example:" + std::to_string(port_)}})->status, 403);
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

  // Short patience: a stream that was wrongly opened would never end.
  httplib::Client impatient("127.0.0.1", port_);
  impatient.set_read_timeout(2s);
  const std::string made = std::string(32, 'a');
  struct Stream {
    const char* name;
    std::string target;
    httplib::Headers headers;
  };
  const Stream streams[] = {
      {"no ticket", "/api/events", {}},
      {"the secret in the address", "/api/events?token=" + token_, {}},
      {"the secret in a header", "/api/events", apiHeaders()},
      {"the secret in a cookie", "/api/events", {{"Cookie", cookie}}},
      {"a made-up ticket", "/api/events?ticket=" + made, {}},
  };
  for (const Stream& c : streams) {
    auto res = impatient.Get(c.target.c_str(), c.headers);
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, 403) << c.name;
  }
  EXPECT_EQ(client().Post("/api/ticket", "{}", "application/json")->status, 403);

  // The page's own origin and either loopback name pass.
  EXPECT_EQ(post("/api/call", echo, {{"X-Talvex-Token", token_}, {"Origin", origin()}})->status, 200);
  EXPECT_EQ(post("/api/call", echo, {{"X-Talvex-Token", token_}, {"Host", "localhost:" + port}})->status, 200);
  EXPECT_EQ(echoCalls_.load(), 2);
}

TEST_F(BrowserShellTest, CallsAnswerWithTheirResultOrABridgeError) {
  Json reply = callJson({{"id", 5}, {"call", "echo"}, {"args", {{"text", "中文"}}}});
  EXPECT_EQ(reply, (Json{{"id", 5}, {"result", {{"text", "中文"}}}}));

  reply = callJson({{"id", 6}, {"call", "noSuchCommand"}});
  EXPECT_EQ(reply["id"], 6);
  EXPECT_EQ(reply["error"]["code"], "unknown_command");
  EXPECT_EQ(reply["error"]["name"], "CPS");

  // Ids are integers: a text id could be any length, and early cancels are kept by id.
  const std::string invalid[] = {
      "{not json",
      R"({"id":"x","call":"echo"})",
      R"({"id":1.5,"call":"echo"})",
      R"({"id":1})",
      // Deeper than any request: copying or printing it would recurse level by level.
      R"({"id":1,"call":"echo","args":)" + std::string(100000, '[') + std::string(100000, ']') + "}",
  };
  for (const std::string& body : invalid) {
    auto bad = client().Post("/api/call", apiHeaders(), body, "application/json");
    ASSERT_TRUE(bad) << body.substr(0, 40);
    EXPECT_EQ(bad->status, 400) << body.substr(0, 40);
    EXPECT_EQ(Json::parse(bad->body)["error"]["code"], "invalid_request") << body.substr(0, 40);
  }
  const std::string badCancels[] = {
      R"({"id":"x"})",
      R"({"id":)" + std::string(100000, '[') + std::string(100000, ']') + "}",
  };
  for (const std::string& body : badCancels) {
    auto bad = client().Post("/api/cancel", apiHeaders(), body, "application/json");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
  }
  EXPECT_EQ(echoCalls_.load(), 1);
}

// Bodies are refused by their declared size before any of them is read.
TEST_F(BrowserShellTest, BodiesLargerThanAnyRequestAreRefusedUnread) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\nConnection: close\r\nX-Talvex-Token: " + token_ + "\r\n";
  const std::string tooLong = "Content-Length: " + std::to_string(shell::kMaxRequestBytes + 1) + "\r\n";
  // A body of unknown length is no request of the page's either.
  const std::string chunked = "Transfer-Encoding: chunked\r\n";
  for (const char* path : {"/api/call", "/api/cancel", "/api/save?request=x", "/api/ticket"}) {
    for (const std::string& length : {tooLong, chunked}) {
      RawConnection c(port_);
      ASSERT_TRUE(c.send("POST " + std::string(path) + " HTTP/1.1\r\n" + host + length + "\r\n"));
      EXPECT_EQ(c.receive(5s).rfind("HTTP/1.1 413 ", 0), 0u) << path << " " << length;
    }
  }
  EXPECT_EQ(echoCalls_.load(), 0);
}

// 64 clients that each send a byte of their head every half second (and come back when
// pushed out) must not keep the page's own calls from being served.
TEST_F(BrowserShellTest, SlowClientsDoNotLockThePageOut) {
  constexpr int kSlowClients = 64;
  std::atomic<int> pushedOut{0};
  // Connected from several threads: a connect that meets a full accept queue waits for
  // the kernel's retry, a second.
  std::vector<std::unique_ptr<RawConnection>> slow(kSlowClients);
  std::vector<std::thread> connecting;
  for (int t = 0; t < 8; ++t) {
    connecting.emplace_back([&, t] {
      for (int i = t; i < kSlowClients; i += 8) slow[i] = std::make_unique<RawConnection>(port_);
    });
  }
  for (auto& thread : connecting) thread.join();
  std::jthread attacker([&](const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      for (auto& c : slow) {
        if (c->closedByShell() || !c->send("G")) {
          ++pushedOut;
          c = std::make_unique<RawConnection>(port_);
        }
      }
      std::this_thread::sleep_for(500ms);
    }
  });
  std::this_thread::sleep_for(1500ms);
  std::vector<double> millis;
  httplib::Client page("127.0.0.1", port_);
  page.set_read_timeout(5s);
  page.set_connection_timeout(5s);
  for (int i = 0; i < 20; ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto res = page.Post("/api/call", apiHeaders(), Json{{"id", i}, {"call", "echo"}, {"args", i}}.dump(), "application/json");
    millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    ASSERT_TRUE(res) << "call " << i << " was not served: " << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
  }
  attacker.request_stop();
  attacker.join();
  std::ranges::sort(millis);
  RecordProperty("page_call_median_ms", std::to_string(millis[millis.size() / 2]));
  RecordProperty("page_call_max_ms", std::to_string(millis.back()));
  std::cout << "page calls under " << kSlowClients << " slow clients: median " << millis[millis.size() / 2]
            << " ms, max " << millis.back() << " ms; slow clients pushed out " << pushedOut << " times\n";
}

// A page's head may come well after its connect (a browser on a busy machine, or a
// connection it opened ahead of need): slow clients that connect meanwhile do not close it.
TEST_F(BrowserShellTest, ARequestThatComesLateAfterItsConnectIsServedAmongSlowClients) {
  RawConnection page(port_);
  ASSERT_TRUE(page.connected());
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 96; ++i) slow.push_back(std::make_unique<RawConnection>(port_));
  for (auto& c : slow) (void)c->send("G");
  // Long enough for the shell to have taken every one of them in.
  std::this_thread::sleep_for(500ms);
  const std::string body = Json{{"id", 1}, {"call", "echo"}, {"args", 1}}.dump();
  ASSERT_TRUE(page.send("POST /api/call HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                        "\r\nX-Talvex-Token: " + token_ + "\r\nContent-Type: application/json\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body));
  const std::string answer = page.receive(10s);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << answer;
  EXPECT_EQ(echoCalls_.load(), 1);
  EXPECT_EQ(std::ranges::count_if(slow, [](const auto& c) { return c->closedByShell(); }), 0);
}

// Past the limit of connections waiting for their head, each newcomer closes the one
// that has waited longest (without an answer: it asked nothing yet).
TEST_F(BrowserShellTest, WaitingBeyondTheLimitClosesTheLongestWaiting) {
  RawConnection oldest(port_);
  ASSERT_TRUE(oldest.send("G"));
  std::vector<std::unique_ptr<RawConnection>> later;
  for (std::size_t i = 0; i < shell::HeadLimits{}.maxWaiting; ++i) later.push_back(std::make_unique<RawConnection>(port_));
  EXPECT_EQ(oldest.receive(3s), "");
  EXPECT_TRUE(oldest.closedByShell());
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(later.front()->closedByShell());
  EXPECT_FALSE(later.back()->closedByShell());
}

TEST_F(BrowserShellTest, HeadThatTakesTooLongIsAnsweredWithATimeout) {
  RawConnection slow(port_);
  ASSERT_TRUE(slow.send("GET / HTTP/1.1\r\n"));
  EXPECT_EQ(slow.receive(10s).rfind("HTTP/1.1 408 ", 0), 0u);
}

// A head without end (or a request line without a newline) is cut off at its limit:
// the shell's memory does not grow with what a client sends before it is admitted,
// nor with bodies that are refused.
TEST_F(BrowserShellTest, OversizedHeadsAndBodiesLeaveNoMemoryBehind) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\nX-Talvex-Token: " + token_ + "\r\n";
  struct Attempt {
    const char* name;
    std::string head;
    std::size_t total;
  };
  const Attempt attempts[] = {
      {"1 GiB of headers", "GET / HTTP/1.1\r\nX-Padding: ", 1u << 30},
      {"1 GiB request line", "GET /", 1u << 30},
      {"32 MiB call body", "POST /api/call HTTP/1.1\r\n" + host + "Content-Length: 33554432\r\n\r\n{\"id\":1,\"call\":\"echo\",\"args\":\"", 32u << 20},
      {"60 MiB cancel id", "POST /api/cancel HTTP/1.1\r\n" + host + "Content-Length: 62914570\r\n\r\n{\"id\":\"", 60u << 20},
  };
  const std::string piece(1u << 20, 'a');
  for (const Attempt& attempt : attempts) {
    const std::size_t before = residentBytes();
    std::size_t sent = 0;
    for (int i = 0; i < 100; ++i) sent = std::max(sent, floodUntilClosed(port_, attempt.head, piece, attempt.total));
    const std::size_t after = residentBytes();
    const double growthMiB = (double(after) - double(before)) / (1 << 20);
    std::cout << attempt.name << " ×100: at most " << sent / 1024 << " KiB sent each; resident " << after / (1 << 20)
              << " MiB after (" << growthMiB << " MiB growth)\n";
    RecordProperty(attempt.name, std::to_string(after));
    EXPECT_LT(sent, attempt.total) << attempt.name << ": the shell read it all";
    // ThreadSanitizer's shadow memory grows with every byte the threads touch.
    if (!kThreadSanitizer) {
      EXPECT_LT(growthMiB, 16.0) << attempt.name;
    }
  }
  EXPECT_EQ(echoCalls_.load(), 0);
  EXPECT_EQ(callJson({{"id", 2}, {"call", "echo"}, {"args", 2}})["result"], 2);
}

TEST_F(BrowserShellTest, EventStreamTicketsAreGoodForOneStream) {
  const std::string ticket = eventTicket(port_, token_);
  ASSERT_EQ(ticket.size(), 32u);
  EXPECT_NE(eventTicket(port_, token_), ticket);
  std::atomic<int> firstStatus{0};
  httplib::Client first("127.0.0.1", port_);
  std::thread opened([&] {
    auto res = first.Get(("/api/events?ticket=" + ticket).c_str(), [&](const char*, std::size_t) {
      firstStatus = 200;
      return false;
    });
  });
  for (int i = 0; i < 100 && firstStatus == 0; ++i) {
    (void)app_.emit("busy", {{"busy", false}});
    std::this_thread::sleep_for(20ms);
  }
  opened.join();
  EXPECT_EQ(firstStatus.load(), 200);
  httplib::Client again("127.0.0.1", port_);
  again.set_read_timeout(2s);
  EXPECT_EQ(again.Get(("/api/events?ticket=" + ticket).c_str())->status, 403);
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

// Open streams are a page's for as long as it shows; more of them than the shell has
// workers for short requests still leave the page's files and calls answered.
TEST_F(BrowserShellTest, ManyOpenEventStreamsLeaveThePageAndItsCallsServed) {
  std::vector<std::unique_ptr<EventReader>> streams;
  for (int i = 0; i < 48; ++i) {
    streams.push_back(std::make_unique<EventReader>(port_, token_));
    ASSERT_TRUE(streams.back()->waitOpened(10s)) << "stream " << i;
  }
  auto page = client().Get("/index.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(callJson({{"id", 1}, {"call", "echo"}, {"args", {{"n", 1}}}})["result"], Json({{"n", 1}}));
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
  // The page's receipt of what it fetched for a file.download event.
  httplib::Result acknowledge(const Json& offered, const std::string& received) {
    const cps::Bytes bytes(received.begin(), received.end());
    return post("/api/downloaded",
                {{"key", offered["payload"]["key"]}, {"bytes", bytes.size()}, {"sha256", cps::digestBytes(bytes)}});
  }
  // Starts a save of `text`, names it and returns the file.download event.
  Json offerDownload(int id, const std::string& text) {
    std::string request = startFileCall({{"id", id}, {"call", "save"}, {"args", {{"text", text}}}}, "file.save");
    EXPECT_EQ(post("/api/save?request=" + request, {{"name", "导出.dat"}})->status, 200);
    auto offered = events_->waitFor("file.download");
    EXPECT_TRUE(offered);
    return offered ? *offered : Json();
  }
  // A GET of `url` with `extra` header lines, as a raw client sends it.
  std::string rawGet(const std::string& method, const std::string& url, const std::string& extra = "") {
    RawConnection c(port_);
    EXPECT_TRUE(c.send(method + " " + url + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n" + extra +
                       "Connection: close\r\n\r\n"));
    return c.receive(5s);
  }
  httplib::Result upload(const std::string& request, const std::string& body, const std::string& suffix = "",
                         const std::string& name = httplib::detail::encode_query_param("固件.bin")) {
    httplib::Headers headers = apiHeaders();
    headers.emplace("X-File-Name", name);
    return client().Post(("/api/upload?request=" + request + suffix).c_str(), headers, body,
                         "application/octet-stream");
  }

  void SetUp() override {
    BrowserShellTest::SetUp();
    openEvents();
  }
  // A new event stream, so that waitFor finds the next request's events, not earlier ones.
  void openEvents() {
    events_.emplace(port_, token_);
    ASSERT_TRUE(events_->waitOpened());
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

// The command succeeds only once the page has fetched the file whole.
TEST_F(BrowserFilesTest, SavedFileIsDownloadedOnceBeforeTheCommandSucceeds) {
  std::string request = startFileCall({{"id", 5}, {"call", "save"}, {"args", {{"text", "backup bytes"}}}}, "file.save");
  auto asked = events_->waitFor("file.save");
  ASSERT_TRUE(asked);
  EXPECT_EQ((*asked)["payload"]["defaultName"], "默认.bin");

  auto named = post("/api/save?request=" + request, {{"name", "../电台备份.bin"}});
  ASSERT_TRUE(named);
  EXPECT_EQ(named->status, 200);

  auto offered = events_->waitFor("file.download");
  ASSERT_TRUE(offered);
  EXPECT_EQ((*offered)["payload"]["name"], "电台备份.bin");
  const std::string url = (*offered)["payload"]["url"];
  EXPECT_EQ(url.find(token_), std::string::npos);
  auto first = client().Get(url.c_str());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(first->body, "backup bytes");
  EXPECT_EQ(first->get_header_value("Content-Disposition").rfind("attachment;", 0), 0u);
  auto receipt = acknowledge(*offered, first->body);
  ASSERT_TRUE(receipt);
  EXPECT_EQ(receipt->status, 200) << receipt->body;
  Json reply = finishCall();
  EXPECT_EQ(reply["result"]["path"], "download:电台备份.bin");
  auto second = client().Get(url.c_str());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 404);
}

// Bytes handed to the socket are not a delivered file: a client that reads a little and
// goes fails the command, as does a receipt that does not match.
TEST_F(BrowserFilesTest, DownloadThatThePageDoesNotReceiveWholeFailsTheCommand) {
  const std::string dat(880640, 'd');
  Json offered = offerDownload(11, dat);
  {
    RawConnection c(port_);
    ASSERT_TRUE(c.send("GET " + offered["payload"]["url"].get<std::string>() + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                       std::to_string(port_) + "\r\n\r\n"));
    std::string got;
    while (got.size() < 300) {
      std::string more = c.receive(50ms);
      if (more.empty()) break;
      got += more;
    }
    ASSERT_GE(got.size(), 300u);
  }
  Json reply = finishCall();
  EXPECT_EQ(reply["error"]["message"], "浏览器下载中断，文件未保存") << reply;

  openEvents();
  offered = offerDownload(12, "4 KiB calibration");
  auto fetched = client().Get(offered["payload"]["url"].get<std::string>().c_str());
  ASSERT_TRUE(fetched);
  auto receipt = acknowledge(offered, fetched->body.substr(0, 10));
  ASSERT_TRUE(receipt);
  EXPECT_EQ(receipt->status, 409);
  reply = finishCall();
  EXPECT_EQ(reply["error"]["message"], "浏览器下载中断，文件未保存") << reply;
}

// A download is the whole file or nothing: `Range` is ignored, and a HEAD is refused
// without spending the key.
TEST_F(BrowserFilesTest, RangeAndHeadDoNotStandForADelivery) {
  const std::string text = "0123456789abcdefghij";
  Json offered = offerDownload(13, text);
  const std::string url = offered["payload"]["url"];
  EXPECT_EQ(rawGet("HEAD", url).rfind("HTTP/1.1 405 ", 0), 0u);
  const std::string ranged = rawGet("GET", url, "Range: bytes=0-9\r\n");
  EXPECT_EQ(ranged.rfind("HTTP/1.1 200 ", 0), 0u) << ranged.substr(0, 200);
  EXPECT_EQ(ranged.find("Content-Range"), std::string::npos);
  EXPECT_NE(ranged.find(text), std::string::npos) << "the whole file";
  ASSERT_EQ(acknowledge(offered, text)->status, 200);
  EXPECT_EQ(finishCall()["result"]["path"], "download:导出.dat");
}

TEST_F(BrowserFilesTest, FileNamesWithControlCharactersAreRefused) {
  std::string request = startFileCall({{"id", 14}, {"call", "open"}}, "file.open");
  auto res = upload(request, "12345678", "", "a%00b%0A.dat");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  const std::string refused = "文件名含控制字符（如换行或 NUL），请改名后再试";
  EXPECT_EQ(Json::parse(res->body)["error"]["message"], refused);
  EXPECT_EQ(finishCall()["error"]["message"], refused);

  // Decoded once: a percent sign in a name stays.
  openEvents();
  request = startFileCall({{"id", 18}, {"call", "open"}}, "file.open");
  ASSERT_EQ(upload(request, "12345678", "", httplib::detail::encode_query_param("100%.bin"))->status, 200);
  EXPECT_EQ(finishCall()["result"]["path"], "upload:100%.bin");

  openEvents();
  request = startFileCall({{"id", 15}, {"call", "save"}, {"args", {{"text", "x"}}}}, "file.save");
  res = post("/api/save?request=" + request, {{"name", std::string("a\0b.bin", 7)}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(finishCall()["error"]["message"], refused);
}

// Without an event stream no page can be asked: the command fails instead of holding
// the busy gate until someone cancels it.
TEST_F(BrowserShellTest, FileCommandFailsWhenNoPageIsConnected) {
  EXPECT_EQ(callJson({{"id", 16}, {"call", "open"}})["error"]["message"], "浏览器页面未连接，无法选择文件");
  EXPECT_EQ(callJson({{"id", 17}, {"call", "save"}})["error"]["message"], "浏览器页面未连接，无法选择文件");
}

// Runs the shell with a stand-in `xdg-open` first on PATH that records what it was given.
class BrowserLaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() / ("talvex-launch-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "bin");
    std::filesystem::create_directories(root_ / "runtime");
    std::filesystem::permissions(root_ / "runtime", std::filesystem::perms::owner_all);
    std::ofstream(root_ / "bin" / "xdg-open") << "#!/bin/sh\n"
                                              << "cd '" << root_.string() << "'\n"
                                              << "printf '%s\\n' \"$0\" \"$@\" > argv.tmp\n"
                                              << "env > env\n"
                                              << "stat -c %a \"$1\" > mode\n"
                                              << "cat \"$1\" > page\n"
                                              << "mv argv.tmp argv\n";
    std::filesystem::permissions(root_ / "bin" / "xdg-open", std::filesystem::perms::owner_all);
    saved_ = {{"PATH", getenv("PATH")}, {"XDG_RUNTIME_DIR", getenv("XDG_RUNTIME_DIR")}};
    ::setenv("PATH", ((root_ / "bin").string() + ":" + (saved_["PATH"] ? *saved_["PATH"] : "/usr/bin:/bin")).c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
  }
  void TearDown() override {
    for (auto& [name, value] : saved_) value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    std::filesystem::remove_all(root_);
  }
  static std::optional<std::string> getenv(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  }
  std::string recorded(const char* name) const {
    std::ifstream in(root_ / name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path root_;
  std::map<std::string, std::optional<std::string>> saved_;
};

// Every local user can read a process's command line; the secret goes through a file
// only this user can read.
TEST_F(BrowserLaunchTest, BrowserIsOpenedOnAPrivatePageAndTheSecretIsOnNoCommandLine) {
  ui::App app{"test"};
  ui::CommandTable commands;
  cps::Context ctx = cps::Context::background().withCancel();
  WatchedStream urlBuffer;
  std::ostream urlOut(&urlBuffer);
  cps::Result<void> result;
  std::thread shellThread([&] {
    shell::BrowserShellOptions options;
    options.urlOut = &urlOut;
    result = shell::runBrowserShell(app, commands, ctx, options);
  });
  const std::string line = urlBuffer.waitForLine(10s);
  const std::string url = line.substr(5, line.size() - 6);
  const std::string secret = url.substr(url.find("#token=") + 7);
  ASSERT_EQ(secret.size(), 32u) << line;
  for (int i = 0; i < 500 && !std::filesystem::exists(root_ / "argv"); ++i) std::this_thread::sleep_for(10ms);
  const std::string argv = recorded("argv");
  const std::filesystem::path page = root_ / "runtime" / "talvex-cps" / ("launch-" + std::to_string(::getpid()) + ".html");
  EXPECT_EQ(argv, (root_ / "bin" / "xdg-open").string() + "\n" + page.string() + "\n");
  EXPECT_EQ(argv.find(secret), std::string::npos);
  EXPECT_EQ(recorded("env").find(secret), std::string::npos);
  EXPECT_EQ(recorded("mode"), "600\n");
  EXPECT_NE(recorded("page").find("content=\"0;url=" + url + "\""), std::string::npos) << recorded("page");

  ctx.cancel();
  shellThread.join();
  EXPECT_TRUE(result);
  EXPECT_FALSE(std::filesystem::exists(page)) << "the launch page goes with the shell";
}

}  // namespace
