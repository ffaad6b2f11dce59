#include "shell/browser_shell.hpp"

#include <httplib.h>

#include <atomic>
#include <thread>

#include "cps/core/format.hpp"
#include "cps/core/log.hpp"
#include "cps/core/secret.hpp"
#include "cps/platform/memory.hpp"
#include "shell/assets.hpp"
#include "shell/bridge_calls.hpp"
#include "shell/browser_events.hpp"
#include "shell/browser_files.hpp"
#include "shell/browser_gate.hpp"
#include "shell/browser_guard.hpp"
#include "shell/browser_launch.hpp"
#include "shell/browser_tickets.hpp"

namespace shell {

namespace {

using httplib::Request;
using httplib::Response;

// httplib serves a connection on one worker until it closes, and event streams and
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
constexpr auto kStreamEndWait = std::chrono::seconds(2);
constexpr auto kStopPoll = std::chrono::milliseconds(50);

const char* const kJsonType = "application/json; charset=utf-8";

void sendJson(Response& res, int status, const ui::Json& body) {
  res.status = status;
  res.set_content(jsonText(body), kJsonType);
}

void sendError(Response& res, int status, const cps::Error& error) {
  sendJson(res, status, {{"error", ui::bridgeErrorJson(error)}});
}

void sendUnknownRequest(Response& res) {
  sendError(res, 404, cps::Error::bridge("unknown_request", "没有等待此回答的文件请求"));
}

// Refuses a body larger than any real request before it is read; uploads have their own limits.
bool bodyTooLarge(const Request& req) {
  if (req.path == "/api/upload") return false;
  if (req.has_header("Transfer-Encoding")) return true;
  return req.get_header_value<std::uint64_t>("Content-Length") > kMaxRequestBytes;
}

// The page sends the name URI-encoded. httplib has decoded every header value once as
// it parsed it, and get_header_value would stop at the first NUL: the value is read
// whole and not decoded again (a name with "%25" in it would lose it).
std::string uploadedFileName(const Request& req) {
  auto header = req.headers.find("X-File-Name");
  return header == req.headers.end() ? std::string() : header->second;
}

// `filename` for old clients (ASCII only), `filename*` with the real name.
std::string attachmentDisposition(const std::string& name) {
  std::string ascii;
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    ascii += (u < 0x20 || u >= 0x7f || c == '"' || c == '\\') ? '_' : c;
  }
  return "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + httplib::detail::encode_query_param(name);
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
    return cps::Error::bridge("dialog_unavailable", "浏览器界面通过页面选择文件，没有本机文件对话框");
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

  void route(httplib::Server& server) {
    server.set_pre_routing_handler([this](const Request& req, Response& res) { return admit(req, res); });
    server.Get("/api/events", [this](const Request&, Response& res) { streamEvents(res); });
    server.Get(R"(/api/download/([0-9a-f]+)/[^/]*)", [this](const Request& req, Response& res) { download(req, res); });
    server.Get(R"(/api/.*)", [](const Request&, Response& res) { res.status = 404; });
    server.Get(R"(/.*)", [](const Request& req, Response& res) { serveAsset(req, res); });
    server.Post("/api/ticket", [this](const Request&, Response& res) { issueTicket(res); });
    server.Post("/api/call", [this](const Request& req, Response& res, const httplib::ContentReader& body) {
      call(req, res, body);
    });
    server.Post("/api/cancel", [this](const Request& req, Response& res) { cancel(req, res); });
    server.Post("/api/upload", [this](const Request& req, Response& res, const httplib::ContentReader& body) {
      upload(req, res, body);
    });
    server.Post("/api/save", [this](const Request& req, Response& res) { save(req, res); });
    server.Post("/api/downloaded", [this](const Request& req, Response& res) { downloaded(req, res); });
  }

  // Ends event streams and waiting file requests, then the calls themselves; returns once
  // the streams have sent their last chunk, so that shutting the server down cuts none.
  void stop() {
    events_->close();
    files_->close();
    calls_.cancelAll();
    (void)events_->waitReleased(kStreamEndWait);
  }

 private:
  httplib::Server::HandlerResponse admit(const Request& req, Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    if (!admitted(req)) {
      res.status = 403;
      res.set_content("forbidden\n", "text/plain; charset=utf-8");
      return httplib::Server::HandlerResponse::Handled;
    }
    // httplib answers HEAD through the GET route, which would spend a download's key.
    if (req.method == "HEAD" && req.path.starts_with("/api/download/")) {
      res.status = 405;
      res.set_header("Allow", "GET");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (bodyTooLarge(req)) {
      sendError(res, 413, cps::Error::bridge("invalid_request", cps::formatMessage("请求超过 %d B 上限", kMaxRequestBytes)));
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  }

  bool admitted(const Request& req) {
    if (!guard_.hostAllowed(req.get_header_value("Host"))) return false;
    std::string origin = req.get_header_value("Origin");
    if (!guard_.originAllowed(req.has_header("Origin") ? std::optional<std::string_view>(origin) : std::nullopt)) {
      return false;
    }
    return carriesSecret(req);
  }

  // Commands carry the secret in a header (a foreign page cannot set one without a
  // CORS preflight, which is never granted). An event stream carries a one-time
  // ticket that a command obtained; a download's address is its own one-time key.
  // The page's files are no secret and need nothing; no cookie is ever set.
  bool carriesSecret(const Request& req) {
    if (req.method != "GET" && req.method != "HEAD") return guard_.secretMatches(req.get_header_value("X-Talvex-Token"));
    if (req.path == "/api/events") return tickets_.redeem(req.get_param_value("ticket"));
    return true;
  }

  void issueTicket(Response& res) {
    auto ticket = tickets_.issue();
    if (!ticket) return sendError(res, 500, cps::errorf("生成事件流凭据失败：%w", ticket.error()));
    sendJson(res, 200, {{"ticket", *ticket}});
  }

  static void serveAsset(const Request& req, Response& res) {
    const Asset* asset = findAsset(req.path);
    if (asset == nullptr) {
      res.status = 404;
      return;
    }
    res.set_content(asset->bytes.data(), asset->bytes.size(), std::string(asset->mime));
  }

  void streamEvents(Response& res) const {
    auto stream = events_->open();
    res.set_chunked_content_provider(
        "text/event-stream",
        [events = events_, stream](std::size_t offset, httplib::DataSink& sink) {
          // At once, so that the page knows its stream is open before any event.
          if (offset == 0) return sink.write(kStreamOpened.data(), kStreamOpened.size());
          auto message = stream->next(kKeepAliveInterval);
          if (!message && events->closed()) {
            sink.done();
            return true;
          }
          const std::string chunk = message ? "data: " + *message + "\n\n" : ": keep-alive\n\n";
          return sink.write(chunk.data(), chunk.size());
        },
        [events = events_, stream](bool) { events->release(stream); });
  }

  // The body is read into memory of its own that is wiped afterwards, as is the parsed
  // request: a call may carry a password.
  void call(const Request& req, Response& res, const httplib::ContentReader& body) {
    cps::WipedString text;
    text.reserve(req.get_header_value<std::uint64_t>("Content-Length"));
    body([&](const char* data, std::size_t size) {
      text.append(data, size);
      return text.size() <= kMaxRequestBytes;
    });
    auto json = parseJsonText(text);
    if (!json) return sendError(res, 400, json.error());
    auto message = parseCallMessage(*json);
    wipeStrings(*json);
    if (!message) return sendError(res, 400, message.error());
    const std::uint64_t transfers = files_->transfers();
    sendJson(res, 200, calls_.run(std::move(*message)));
    if (files_->transfers() != transfers) cps::returnFreedMemory();
  }

  void cancel(const Request& req, Response& res) {
    auto message = parseJsonText(req.body);
    if (!message || !message->is_object() || !(*message)["id"].is_number_integer()) {
      return sendError(res, 400, cps::Error::bridge("invalid_request", "桥接消息无效：需要整数 id"));
    }
    calls_.cancel((*message)["id"]);
    sendJson(res, 200, ui::Json::object());
  }

  void upload(const Request& req, Response& res, const httplib::ContentReader& body) {
    const std::string request = req.get_param_value("request");
    // The body is read whole in every case, so that the connection stays usable.
    const std::optional<std::size_t> limit = req.has_param("cancel") ? std::nullopt : files_->uploadLimit(request);
    const auto declared = req.get_header_value<std::uint64_t>("Content-Length");
    cps::Bytes bytes;
    // One buffer of the file's size, handed on to the command as it is.
    if (limit && declared <= *limit) bytes.reserve(declared);
    std::size_t total = 0;
    bool complete = body([&](const char* data, std::size_t size) {
      total += size;
      if (limit && total <= *limit) bytes.insert(bytes.end(), data, data + size);
      return true;
    });
    if (req.has_param("cancel")) return answered(res, files_->cancelRequest(request));
    if (!limit) return sendUnknownRequest(res);
    total = std::max<std::size_t>(total, declared);
    if (total > *limit) {
      auto tooLarge = cps::Error::plain(cps::formatMessage("文件为 %d B，超过本功能 %d B 上限", total, *limit));
      files_->failRequest(request, tooLarge);
      return sendError(res, 413, tooLarge);
    }
    if (!complete) return sendError(res, 400, cps::Error::plain("上传中断"));
    auto name = pageFileName(uploadedFileName(req));
    if (!name) {
      files_->failRequest(request, name.error());
      return sendError(res, 400, name.error());
    }
    answered(res, files_->answerUpload(request, *name, std::move(bytes)));
  }

  void save(const Request& req, Response& res) {
    const std::string request = req.get_param_value("request");
    if (req.has_param("cancel")) return answered(res, files_->cancelRequest(request));
    auto message = parseJsonText(req.body);
    if (!message || !message->is_object() || !(*message)["name"].is_string()) {
      return sendError(res, 400, cps::Error::bridge("invalid_request", "桥接消息无效：需要 name"));
    }
    auto name = pageFileName((*message)["name"].get<std::string>());
    if (!name) {
      files_->failRequest(request, name.error());
      return sendError(res, 400, name.error());
    }
    answered(res, files_->answerSave(request, *name));
  }

  // The whole file, whatever `Range` asks for: a chunked answer is one httplib does not
  // cut to ranges, and the status is set so that it does not report 206 either. The
  // command learns when the transfer breaks off; that it arrived, only from the page.
  void download(const Request& req, Response& res) const {
    const std::string key = req.matches[1].str();
    auto file = files_->takeDownload(key);
    if (!file) {
      res.status = 404;
      return;
    }
    res.status = 200;
    res.set_header("Content-Disposition", attachmentDisposition(file->name));
    res.set_chunked_content_provider(
        "application/octet-stream",
        [bytes = file->bytes](std::size_t offset, httplib::DataSink& sink) {
          if (offset >= bytes->size()) {
            sink.done();
            return true;
          }
          const std::size_t length = std::min(bytes->size() - offset, kDownloadChunk);
          return sink.write(reinterpret_cast<const char*>(bytes->data()) + offset, length);
        },
        [files = files_, key](bool success) { files->finishDownload(key, success); });
  }

  // The page's receipt of a download: {key, bytes, sha256} of what it holds.
  void downloaded(const Request& req, Response& res) {
    auto message = parseJsonText(req.body);
    if (!message || !message->is_object() || !(*message)["key"].is_string() ||
        !(*message)["bytes"].is_number_unsigned() || !(*message)["sha256"].is_string()) {
      return sendError(res, 400, cps::Error::bridge("invalid_request", "桥接消息无效：需要 key、bytes 与 sha256"));
    }
    switch (files_->acknowledgeDownload((*message)["key"], (*message)["bytes"], (*message)["sha256"])) {
      case BrowserFiles::Receipt::unknown:
        return sendError(res, 404, cps::Error::bridge("unknown_request", "没有等待此回执的下载"));
      case BrowserFiles::Receipt::mismatched:
        return sendError(res, 409, downloadBroken());
      case BrowserFiles::Receipt::matched:
        return sendJson(res, 200, ui::Json::object());
    }
  }

  static void answered(Response& res, bool known) {
    if (!known) return sendUnknownRequest(res);
    sendJson(res, 200, ui::Json::object());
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

  GatedServer server(kWorkerThreads, [](std::string_view head) { return head.starts_with("GET /api/events?"); });
  server.set_payload_max_length(kMaxPayload);
  const int port = server.bindToAnyPort("127.0.0.1");
  if (port < 0) return cps::fail(cps::Error::plain("浏览器界面无法在 127.0.0.1 上监听"));

  BrowserServer bridge(commands, ctx, RequestGuard(port, *secret), options);
  bridge.route(server);
  std::atomic<bool> listening{true};
  std::thread listener([&] {
    server.listenAfterBind();
    listening.store(false);
  });

  app.configure([&](ui::Dependencies& uses) { uses.files = bridge.files(); });
  app.Attach(std::make_shared<BrowserWindow>(bridge.events(), options.titleBarHeight));
  cps::logf("CPS 窗口初始化完成");

  // In the fragment, which the browser never sends: the page reads it and drops it.
  const std::string url = cps::formatMessage("http://127.0.0.1:%d/#token=%s", port, *secret);
  if (options.urlOut != nullptr) *options.urlOut << "url: " << url << std::endl;
  const std::optional<LaunchPage> launchPage = options.openBrowser ? openLaunchPage(url) : std::nullopt;

  while (listening.load() && ctx.sleepFor(kStopPoll)) {
  }
  const bool failed = !listening.load() && !ctx.done();
  bridge.stop();
  server.shutdown();
  listener.join();
  app.configure([&](ui::Dependencies& uses) { uses.files = nullptr; });
  if (failed) return cps::fail(cps::Error::plain("浏览器界面服务意外停止"));
  return {};
}

}  // namespace shell
