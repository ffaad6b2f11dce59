#include "shell/browser_shell.hpp"

#include <atomic>
#include <cstdlib>
#include <optional>
#include <regex>
#include <thread>

#include "cps/core/format.hpp"
#include "cps/core/log.hpp"
#include "cps/core/secret.hpp"
#include "cps/platform/memory.hpp"
#include "shell/assets.hpp"
#include "shell/bridge_calls.hpp"
#include "shell/browser_events.hpp"
#include "shell/browser_files.hpp"
#include "shell/browser_guard.hpp"
#include "shell/browser_http.hpp"
#include "shell/browser_launch.hpp"
#include "shell/browser_tickets.hpp"
#include "shell/browser_url.hpp"

namespace shell {

namespace {

// A connection is served on one worker until it closes, and event streams and
// commands that wait (for a radio, or for the page to upload a file) hold theirs for
// long; a browser keeps up to six connections per host besides its event streams.
constexpr std::size_t kWorkerThreads = 32;
// Above the largest file a command reads; each upload is held to its own limit, every
// other request to kMaxRequestBytes.
constexpr std::size_t kMaxPayload = 64u << 20;
// Event-stream tickets: the page asks for one right before it opens a stream.
constexpr std::size_t kOutstandingTickets = 16;
constexpr auto kTicketLifetime = std::chrono::seconds(30);
constexpr std::size_t kDownloadChunk = 64u << 10;
constexpr auto kKeepAliveInterval = std::chrono::seconds(15);
constexpr std::string_view kStreamOpened = ": open\n\n";
constexpr std::string_view kEventsPath = "/api/events";
constexpr std::string_view kUploadPath = "/api/upload";
constexpr std::string_view kDownloadPrefix = "/api/download/";
constexpr auto kStreamEndWait = std::chrono::seconds(2);
constexpr auto kStopPoll = std::chrono::milliseconds(50);

const char* const kJsonType = "application/json; charset=utf-8";

HttpReply statusReply(int status) {
  HttpReply reply;
  reply.status = status;
  return reply;
}

HttpReply jsonReply(int status, const ui::Json& body) {
  HttpReply reply = statusReply(status);
  reply.contentType = kJsonType;
  reply.body = jsonText(body);
  return reply;
}

HttpReply errorReply(int status, const cps::Error& error) {
  return jsonReply(status, {{"error", ui::bridgeErrorJson(error)}});
}

HttpReply unknownRequest() {
  return errorReply(404, cps::Error::bridge(cps::ErrorCode::UnknownRequest, "没有等待此回答的文件请求"));
}

// As a number, 0 when missing or not one.
std::uint64_t headerNumber(const HttpRequest& req, std::string_view name) {
  const std::string value = req.header(name).value_or("");
  return std::strtoull(value.c_str(), nullptr, 10);
}

std::string paramText(const HttpRequest& req, std::string_view name) { return req.param(name).value_or(""); }

// A small body read whole; the head has held it to kMaxRequestBytes.
std::string bodyText(HttpRequest& req) {
  std::string text;
  req.readBody([&](const char* data, std::size_t size) {
    text.append(data, size);
    return true;
  });
  return text;
}

// Refuses a body larger than any real request before it is read; uploads have their own limits.
bool bodyTooLarge(const HttpRequest& req) {
  if (req.path() == kUploadPath) return false;
  if (req.header("Transfer-Encoding")) return true;
  return headerNumber(req, "Content-Length") > kMaxRequestBytes;
}

// `filename` for old clients (ASCII only), `filename*` with the real name.
std::string attachmentDisposition(const std::string& name) {
  std::string ascii;
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    ascii += (u < 0x20 || u >= 0x7f || c == '"' || c == '\\') ? '_' : c;
  }
  return "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + encodeUrlComponent(name);
}

// Every answer carries these, refusals included.
HttpReply withPageHeaders(HttpReply reply) {
  reply.headers.emplace_back("Cache-Control", "no-store");
  reply.headers.emplace_back("X-Content-Type-Options", "nosniff");
  reply.headers.emplace_back("Referrer-Policy", "no-referrer");
  return reply;
}

// The application's view of the page as a window. There is no native window: the
// browser tab has its own frame, so dragging is the browser's business.
class BrowserWindow : public ui::Shell {
 public:
  BrowserWindow(std::shared_ptr<EventHub> events, double titleBarHeight)
      : events_(std::move(events)), titleBarHeight_(titleBarHeight) {}

  void emit(std::string_view event, const ui::Json& payload) override {
    events_->publish(jsonText(eventMessage(event, payload)));
  }
  cps::Result<std::string> openFileDialog(const cps::Context&, const std::string&, const ui::FileFilter&) override {
    return cps::fail(noNativeDialogs());
  }
  cps::Result<std::string> saveFileDialog(const cps::Context&, const std::string&, const std::string&,
                                          const ui::FileFilter&) override {
    return cps::fail(noNativeDialogs());
  }
  cps::Result<ui::TitleBarInfo> titleBar() override {
    ui::TitleBarInfo info;
    info.height = titleBarHeight_;
    return info;
  }
  cps::Result<void> setDragRegion(int, int) override { return {}; }

 private:
  static cps::Error noNativeDialogs() {
    return cps::Error::bridge(cps::ErrorCode::DialogUnavailable, "浏览器界面通过页面选择文件，没有本机文件对话框");
  }

  const std::shared_ptr<EventHub> events_;
  const double titleBarHeight_;
};

// The HTTP side of the browser shell: admission of requests, the page's files, the
// bridge calls, the event streams and the file exchange.
class BrowserServer {
 public:
  BrowserServer(const ui::CommandTable& commands, const cps::Context& ctx, RequestGuard guard,
                const BrowserShellOptions& options)
      : guard_(std::move(guard)),
        events_(std::make_shared<EventHub>()),
        files_(std::make_shared<BrowserFiles>(events_, options.downloadPatience, options.pageAbsence)),
        tickets_(kOutstandingTickets, kTicketLifetime),
        calls_(commands, ctx) {}

  std::shared_ptr<EventHub> events() const { return events_; }
  std::shared_ptr<BrowserFiles> files() const { return files_; }

  // A request refused from its head alone, or none.
  std::optional<HttpReply> screen(const HttpRequest& req) {
    if (!admitted(req)) {
      HttpReply reply = statusReply(403);
      reply.contentType = "text/plain; charset=utf-8";
      reply.body = "forbidden\n";
      return withPageHeaders(std::move(reply));
    }
    // A HEAD request would spend a download's key as its GET does.
    if (req.method() == "HEAD" && req.path().starts_with(kDownloadPrefix)) {
      HttpReply reply = statusReply(405);
      reply.headers.emplace_back("Allow", "GET");
      return withPageHeaders(std::move(reply));
    }
    if (bodyTooLarge(req)) {
      return withPageHeaders(errorReply(
          413, cps::Error::bridge(cps::ErrorCode::InvalidRequest, cps::formatMessage("请求超过 %d B 上限", kMaxRequestBytes))));
    }
    return std::nullopt;
  }

  HttpReply handle(HttpRequest& req) { return withPageHeaders(route(req)); }

  // Ends event streams and waiting file requests, then the calls themselves; returns once
  // the streams have sent their last chunk, so that shutting the server down cuts none.
  void stop() {
    events_->close();
    files_->close();
    calls_.cancelAll();
    (void)events_->waitReleased(kStreamEndWait);
  }

 private:
  HttpReply route(HttpRequest& req) {
    const std::string& path = req.path();
    if (req.method() == "GET" || req.method() == "HEAD") {
      static const std::regex downloadPath(R"(/api/download/([0-9a-f]+)/[^/]*)");
      std::smatch match;
      if (path == kEventsPath) return streamEvents();
      if (std::regex_match(path, match, downloadPath)) return download(match[1].str());
      if (path.starts_with("/api/")) return statusReply(404);
      return serveAsset(path);
    }
    if (req.method() != "POST") return statusReply(404);
    if (path == "/api/ticket") return issueTicket();
    if (path == "/api/call") return call(req);
    if (path == "/api/cancel") return cancel(req);
    if (path == kUploadPath) return upload(req);
    if (path == "/api/save") return save(req);
    if (path == "/api/downloaded") return downloaded(req);
    return statusReply(404);
  }

  bool admitted(const HttpRequest& req) {
    if (!guard_.hostAllowed(req.header("Host").value_or(""))) return false;
    const std::optional<std::string> origin = req.header("Origin");
    if (!guard_.originAllowed(origin ? std::optional<std::string_view>(*origin) : std::nullopt)) return false;
    return carriesSecret(req);
  }

  // Commands carry the secret in a header (a foreign page cannot set one without a
  // CORS preflight, which is never granted). An event stream carries a one-time
  // ticket that a command obtained; a download's address is its own one-time key.
  // The page's files are no secret and need nothing; no cookie is ever set.
  bool carriesSecret(const HttpRequest& req) {
    if (req.method() != "GET" && req.method() != "HEAD") {
      return guard_.secretMatches(req.header("X-Talvex-Token").value_or(""));
    }
    if (req.path() == kEventsPath) return tickets_.redeem(paramText(req, "ticket"));
    return true;
  }

  HttpReply issueTicket() {
    auto ticket = tickets_.issue();
    if (!ticket) return errorReply(500, cps::errorf("生成事件流凭据失败：%w", ticket.error()));
    return jsonReply(200, {{"ticket", *ticket}});
  }

  static HttpReply serveAsset(const std::string& path) {
    const Asset* asset = findAsset(path);
    if (asset == nullptr) return statusReply(404);
    HttpReply reply;
    reply.contentType = std::string(asset->mime);
    reply.body.assign(reinterpret_cast<const char*>(asset->bytes.data()), asset->bytes.size());
    return reply;
  }

  HttpReply streamEvents() const {
    auto stream = events_->open();
    HttpReply reply;
    reply.contentType = "text/event-stream";
    reply.nextPiece = [events = events_, stream](std::size_t sent) -> std::optional<std::string> {
      // At once, so that the page knows its stream is open before any event.
      if (sent == 0) return std::string(kStreamOpened);
      auto message = stream->next(kKeepAliveInterval);
      if (!message && events->closed()) return std::nullopt;
      return message ? "data: " + *message + "\n\n" : ": keep-alive\n\n";
    };
    reply.ended = [events = events_, stream](bool) { events->release(stream); };
    return reply;
  }

  // The body is read into memory of its own that is wiped afterwards, as is the parsed
  // request: a call may carry a password.
  HttpReply call(HttpRequest& req) {
    cps::WipedString text;
    text.reserve(headerNumber(req, "Content-Length"));
    req.readBody([&](const char* data, std::size_t size) {
      text.append(data, size);
      return text.size() <= kMaxRequestBytes;
    });
    auto json = parseJsonText(text);
    if (!json) return errorReply(400, json.error());
    auto message = parseCallMessage(*json);
    wipeStrings(*json);
    if (!message) return errorReply(400, message.error());
    const std::uint64_t transfers = files_->transfers();
    HttpReply reply = jsonReply(200, calls_.run(std::move(*message)));
    if (files_->transfers() != transfers) cps::returnFreedMemory();
    return reply;
  }

  HttpReply cancel(HttpRequest& req) {
    auto message = parseJsonText(bodyText(req));
    if (!message || !message->is_object() || !(*message)["id"].is_number_integer()) {
      return errorReply(400, cps::Error::bridge(cps::ErrorCode::InvalidRequest, "桥接消息无效：需要整数 id"));
    }
    calls_.cancel((*message)["id"]);
    return jsonReply(200, ui::Json::object());
  }

  // The page sends the name URI-encoded; the transport has decoded it once, and it is
  // not decoded again (a name with "%25" in it would lose it).
  HttpReply upload(HttpRequest& req) {
    const std::string request = paramText(req, "request");
    const bool cancelled = req.param("cancel").has_value();
    // The body is read whole in every case, so that the connection stays usable.
    const std::optional<std::size_t> limit = cancelled ? std::nullopt : files_->uploadLimit(request);
    const auto declared = headerNumber(req, "Content-Length");
    cps::Bytes bytes;
    // One buffer of the file's size, handed on to the command as it is.
    if (limit && declared <= *limit) bytes.reserve(declared);
    std::size_t total = 0;
    bool complete = req.readBody([&](const char* data, std::size_t size) {
      total += size;
      if (limit && total <= *limit) bytes.insert(bytes.end(), data, data + size);
      return true;
    });
    if (cancelled) return answered(files_->cancelRequest(request));
    if (!limit) return unknownRequest();
    total = std::max<std::size_t>(total, declared);
    if (total > *limit) {
      auto tooLarge = cps::Error::plain(cps::formatMessage("文件为 %d B，超过本功能 %d B 上限", total, *limit));
      files_->failRequest(request, tooLarge);
      return errorReply(413, tooLarge);
    }
    if (!complete) return errorReply(400, cps::Error::plain("上传中断"));
    auto name = pageFileName(req.header("X-File-Name").value_or(""));
    if (!name) {
      files_->failRequest(request, name.error());
      return errorReply(400, name.error());
    }
    return answered(files_->answerUpload(request, *name, std::move(bytes)));
  }

  HttpReply save(HttpRequest& req) {
    const std::string request = paramText(req, "request");
    if (req.param("cancel")) return answered(files_->cancelRequest(request));
    auto message = parseJsonText(bodyText(req));
    if (!message || !message->is_object() || !(*message)["name"].is_string()) {
      return errorReply(400, cps::Error::bridge(cps::ErrorCode::InvalidRequest, "桥接消息无效：需要 name"));
    }
    auto name = pageFileName((*message)["name"].get<std::string>());
    if (!name) {
      files_->failRequest(request, name.error());
      return errorReply(400, name.error());
    }
    return answered(files_->answerSave(request, *name));
  }

  // The whole file, whatever `Range` asks for: the status is set, so that no transport
  // reports 206. The command learns when the transfer breaks off; that it arrived, only
  // from the page.
  HttpReply download(const std::string& key) const {
    auto file = files_->takeDownload(key);
    if (!file) return statusReply(404);
    HttpReply reply = statusReply(200);
    reply.headers.emplace_back("Content-Disposition", attachmentDisposition(file->name));
    reply.contentType = "application/octet-stream";
    reply.nextPiece = [bytes = file->bytes](std::size_t sent) -> std::optional<std::string> {
      if (sent >= bytes->size()) return std::nullopt;
      const std::size_t length = std::min(bytes->size() - sent, kDownloadChunk);
      return std::string(reinterpret_cast<const char*>(bytes->data()) + sent, length);
    };
    reply.ended = [files = files_, key](bool whole) { files->finishDownload(key, whole); };
    return reply;
  }

  // The page's receipt of a download: {key, bytes, sha256} of what it holds.
  HttpReply downloaded(HttpRequest& req) {
    auto message = parseJsonText(bodyText(req));
    if (!message || !message->is_object() || !(*message)["key"].is_string() ||
        !(*message)["bytes"].is_number_unsigned() || !(*message)["sha256"].is_string()) {
      return errorReply(400, cps::Error::bridge(cps::ErrorCode::InvalidRequest, "桥接消息无效：需要 key、bytes 与 sha256"));
    }
    switch (files_->acknowledgeDownload((*message)["key"], (*message)["bytes"], (*message)["sha256"])) {
      case BrowserFiles::Receipt::unknown:
        return errorReply(404, cps::Error::bridge(cps::ErrorCode::UnknownRequest, "没有等待此回执的下载"));
      case BrowserFiles::Receipt::mismatched:
        return errorReply(409, downloadBroken());
      case BrowserFiles::Receipt::matched:
        break;
    }
    return jsonReply(200, ui::Json::object());
  }

  static HttpReply answered(bool known) {
    if (!known) return unknownRequest();
    return jsonReply(200, ui::Json::object());
  }

  const RequestGuard guard_;
  const std::shared_ptr<EventHub> events_;
  const std::shared_ptr<BrowserFiles> files_;
  OneTimeTickets tickets_;
  BridgeCalls calls_;
};

// The browser is pointed at a private file that holds the secret, never at the secret.
std::optional<LaunchPage> openLaunchPage(const std::string& url) {
  auto page = LaunchPage::create(url);
  if (!page) {
    cps::logf("%v，请手动打开上面的地址", page.error());
    return std::nullopt;
  }
  if (auto opened = openInBrowser(page->path().string()); !opened) {
    cps::logf("%v，请手动打开上面的地址或 %s", opened.error(), page->path().string());
  }
  return std::move(*page);
}

}  // namespace

cps::Result<void> runBrowserShell(ui::App& app, const ui::CommandTable& commands, const cps::Context& ctx,
                                  const BrowserShellOptions& options) {
  auto secret = RequestGuard::newSecret();
  if (!secret) return cps::fail(cps::errorf("浏览器界面密钥生成失败：%w", secret.error()));

  // The server is made before the bridge, which needs its port, and accepts only once
  // the bridge is there.
  std::optional<BrowserServer> bridge;
  HttpServerOptions http{.workers = kWorkerThreads,
                         .maxPayload = kMaxPayload,
                         .holdsConnection = [](std::string_view method, std::string_view target) {
                           return method == "GET" && target.starts_with("/api/events?");
                         }};
  auto server = makeHttpServer([&](const HttpRequest& req) { return bridge->screen(req); },
                               [&](HttpRequest& req) { return bridge->handle(req); }, std::move(http));
  const int port = server->bindToAnyPort("127.0.0.1");
  if (port < 0) return cps::fail(cps::Error::plain("浏览器界面无法在 127.0.0.1 上监听"));

  bridge.emplace(commands, ctx, RequestGuard(port, *secret), options);
  std::atomic<bool> listening{true};
  std::thread listener([&] {
    server->run();
    listening.store(false);
  });

  app.configure([&](ui::Dependencies& uses) { uses.files = bridge->files(); });
  app.Attach(std::make_shared<BrowserWindow>(bridge->events(), options.titleBarHeight));
  cps::logf("CPS 窗口初始化完成");

  // In the fragment, which the browser never sends: the page reads it and drops it.
  const std::string url = cps::formatMessage("http://127.0.0.1:%d/#token=%s", port, *secret);
  if (options.urlOut != nullptr) *options.urlOut << "url: " << url << std::endl;
  const std::optional<LaunchPage> launchPage = options.openBrowser ? openLaunchPage(url) : std::nullopt;

  while (listening.load() && ctx.sleepFor(kStopPoll)) {
  }
  const bool failed = !listening.load() && !ctx.done();
  bridge->stop();
  server->shutdown();
  listener.join();
  app.configure([&](ui::Dependencies& uses) { uses.files = nullptr; });
  if (failed) return cps::fail(cps::Error::plain("浏览器界面服务意外停止"));
  return {};
}

}  // namespace shell
