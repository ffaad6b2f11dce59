#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The HTTP transport under the browser shell, which is all that differs between the
// platforms: cpp-httplib behind the head gate on Linux (browser_http_posix.cpp),
// Boost.Beast on Windows (browser_http_win.cpp). One request per connection; the
// shell's handler decides every answer.
namespace shell {

// A request as the handler sees it. The path, the query's names and values and the
// header values come percent-decoded once, as cpp-httplib hands them out.
class HttpRequest {
 public:
  virtual ~HttpRequest() = default;

  virtual const std::string& method() const = 0;
  virtual const std::string& path() const = 0;
  // The first field of that name, whatever its case; whole, NULs included.
  virtual std::optional<std::string> header(std::string_view name) const = 0;
  // The first query parameter of that name.
  virtual std::optional<std::string> param(std::string_view name) const = 0;
  // Hands the body over piece by piece until `take` returns false; false when the body
  // did not come whole (or `take` stopped it). Read at most once.
  virtual bool readBody(const std::function<bool(const char* data, std::size_t size)>& take) = 0;
};

// An answer: a whole body, or one sent in pieces as `nextPiece` makes them.
struct HttpReply {
  // None is 200, or 206 where the transport cuts a whole body to the parts a Range
  // request asks for (cpp-httplib does, Beast does not).
  std::optional<int> status;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string contentType;
  std::string body;
  // Given the bytes sent so far, the next piece, or nothing once the body is complete.
  std::function<std::optional<std::string>(std::size_t sent)> nextPiece;
  // Told, once a piecewise body has ended, whether it was sent whole.
  std::function<void(bool whole)> ended;
};

using HttpHandler = std::function<HttpReply(HttpRequest&)>;
// Answers a request from its head alone, before any of its body is read, or lets it
// pass on to the handler.
using HttpScreen = std::function<std::optional<HttpReply>(const HttpRequest&)>;

struct HttpServerOptions {
  // Threads that serve requests at once.
  std::size_t workers = 32;
  // The largest body read at all.
  std::size_t maxPayload = 64u << 20;
  // Requests that hold their connection for long (event streams), by method and target
  // (path and query as sent); they are served on threads of their own.
  std::function<bool(std::string_view method, std::string_view target)> holdsConnection;
};

class HttpServer {
 public:
  virtual ~HttpServer() = default;
  // Binds `host` on a free port; the port, or -1.
  virtual int bindToAnyPort(const std::string& host) = 0;
  // Accepts and serves until shutdown(); false when listening failed.
  virtual bool run() = 0;
  // Ends run() and the requests in progress; returns once they have ended.
  virtual void shutdown() = 0;
};

std::unique_ptr<HttpServer> makeHttpServer(HttpScreen screen, HttpHandler handler, HttpServerOptions options);

}  // namespace shell
