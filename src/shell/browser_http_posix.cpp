// The browser shell's HTTP on Linux: Debian's cpp-httplib, its connections passing the
// head gate first.
#include <httplib.h>

#include "shell/browser_gate.hpp"
#include "shell/browser_http.hpp"

namespace shell {

namespace {

// Every path, newlines included, reaches the shell's handler.
const char* const kAnyPath = R"([\s\S]*)";

// Holds references only, so it must not outlive the httplib callback that made it. A null reader
// means either that the body is already in the request or, for the screen, that none has been read
// yet; the screen gets a const HttpRequest and so cannot call readBody.
class HttplibRequest final : public HttpRequest {
 public:
  HttplibRequest(const httplib::Request& req, const httplib::ContentReader* body) : req_(req), body_(body) {}

  const std::string& method() const override { return req_.method; }
  const std::string& path() const override { return req_.path; }
  std::optional<std::string> header(std::string_view name) const override {
    auto found = req_.headers.find(std::string(name));
    if (found == req_.headers.end()) return std::nullopt;
    return found->second;
  }
  std::optional<std::string> param(std::string_view name) const override {
    auto found = req_.params.find(std::string(name));
    if (found == req_.params.end()) return std::nullopt;
    return found->second;
  }
  // Without a reader of its own, httplib has read the body into the request already.
  bool readBody(const std::function<bool(const char*, std::size_t)>& take) override {
    // An empty body still calls `take` once, with size 0.
    if (body_ == nullptr) return take(req_.body.data(), req_.body.size());
    return (*body_)([&](const char* data, std::size_t size) { return take(data, size); });
  }

 private:
  const httplib::Request& req_;
  const httplib::ContentReader* const body_;
};

// An unset status stays unset in `res`, which leaves the choice of 200 or 206 to httplib. When
// `nextPiece` is set, `body` is ignored.
void answer(HttpReply reply, httplib::Response& res) {
  if (reply.status) res.status = *reply.status;
  for (auto& [name, value] : reply.headers) res.set_header(name, value);
  if (reply.nextPiece) {
    // httplib calls these lambdas after the handler has returned, so they own what they need by
    // move, and `nextPiece` must not refer to the handler's HttpRequest.
    res.set_chunked_content_provider(
        reply.contentType,
        [next = std::move(reply.nextPiece)](std::size_t sent, httplib::DataSink& sink) {
          auto piece = next(sent);
          if (!piece) {
            sink.done();
            // True here means a normal end; false would make httplib treat the answer as broken
            // off.
            return true;
          }
          return sink.write(piece->data(), piece->size());
        },
        [ended = std::move(reply.ended)](bool whole) {
          if (ended) ended(whole);
        });
    return;
  }
  if (!reply.contentType.empty()) res.set_content(std::move(reply.body), reply.contentType);
}

// "METHOD TARGET HTTP/1.1" at the start of a head.
bool headHoldsConnection(const HttpServerOptions& options, std::string_view head) {
  if (!options.holdsConnection) return false;
  // The clamps turn a missing space into the end of the head, so that substr cannot throw. "GET
  // /events?a=1 HTTP/1.1" gives methodEnd 3 and target "/events?a=1"; a bare "GET" gives "GET" and
  // an empty target.
  const std::size_t methodEnd = std::min(head.find(' '), head.size());
  const std::string_view rest = head.substr(std::min(methodEnd + 1, head.size()));
  return options.holdsConnection(head.substr(0, methodEnd), rest.substr(0, rest.find_first_of(" \r\n")));
}

class HttplibServer final : public HttpServer {
 public:
  // The predicate keeps its own copy of the options, since it is called long after this
  // constructor's parameter is gone.
  HttplibServer(HttpScreen screen, HttpHandler handler, HttpServerOptions options)
      : server_(options.workers, [options](std::string_view head) { return headHoldsConnection(options, head); }) {
    server_.set_payload_max_length(options.maxPayload);
    // httplib runs this before it picks a route and before it reads the body. Handled ends the
    // request with the screen's reply; Unhandled lets it go on to the routes below.
    server_.set_pre_routing_handler([screen = std::move(screen)](const httplib::Request& req, httplib::Response& res) {
      auto reply = screen(HttplibRequest(req, nullptr));
      if (!reply) return httplib::Server::HandlerResponse::Unhandled;
      answer(std::move(*reply), res);
      return httplib::Server::HandlerResponse::Handled;
    });
    auto plain = [handler](const httplib::Request& req, httplib::Response& res) {
      HttplibRequest request(req, nullptr);
      answer(handler(request), res);
    };
    // Taking a ContentReader stops httplib from buffering the body first; the handler pulls it
    // through readBody instead.
    auto reading = [handler](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& body) {
      HttplibRequest request(req, &body);
      answer(handler(request), res);
    };
    // httplib sends HEAD requests to the Get routes too.
    server_.Get(kAnyPath, plain);
    server_.Options(kAnyPath, plain);
    server_.Post(kAnyPath, reading);
    server_.Put(kAnyPath, reading);
    server_.Patch(kAnyPath, reading);
    server_.Delete(kAnyPath, reading);
  }

  int bindToAnyPort(const std::string& host) override { return server_.bindToAnyPort(host); }
  // Needs a successful bindToAnyPort first.
  bool run() override { return server_.listenAfterBind(); }
  void shutdown() override { server_.shutdown(); }

 private:
  GatedServer server_;
};

}  // namespace

std::unique_ptr<HttpServer> makeHttpServer(HttpScreen screen, HttpHandler handler, HttpServerOptions options) {
  return std::make_unique<HttplibServer>(std::move(screen), std::move(handler), std::move(options));
}

}  // namespace shell
