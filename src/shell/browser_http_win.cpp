// The browser shell's HTTP on Windows: Boost.Beast over Asio, header-only from
// Debian's Boost. One thread collects request heads within the limits of the Linux
// head gate; only a connection whose head is in takes a worker, which reads its body
// and writes its answer with blocking calls bounded by socket timeouts.
#include <boost/asio.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <winsock2.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>

#include "shell/browser_http.hpp"
#include "shell/browser_url.hpp"

namespace shell {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using ErrorCode = boost::system::error_code;

// As on Linux: a request head's size and time, the connections waiting for theirs,
// and how long a worker waits for a slow peer to send or take a piece.
constexpr std::size_t kMaxHeadBytes = 16u << 10;
constexpr auto kHeadTime = std::chrono::seconds(5);
constexpr std::size_t kMaxWaiting = 256;
constexpr DWORD kSocketTimeoutMillis = 5000;
constexpr std::size_t kBodyPiece = 64u << 10;

using Parser = http::request_parser<http::buffer_body>;

// A connection from its accept until its answer is out. Its timer bounds the time its
// head takes.
struct Connection {
  explicit Connection(tcp::socket accepted) : socket(std::move(accepted)), timer(socket.get_executor()) {
    parser.header_limit(kMaxHeadBytes);
    // The shell judges a declared length itself; readBody stops at the payload limit.
    parser.body_limit(boost::none);
  }
  tcp::socket socket;
  net::steady_timer timer;
  beast::flat_buffer buffer;
  Parser parser;
  // Its head came, its time ran out or it was closed: whichever of the head's read and
  // the timer comes second leaves it alone.
  bool settled = false;
};

std::string fieldText(beast::string_view text) { return std::string(text.data(), text.size()); }

class BeastRequest final : public HttpRequest {
 public:
  BeastRequest(Connection& connection, std::size_t maxPayload) : connection_(connection), maxPayload_(maxPayload) {
    const auto& head = connection.parser.get();
    method_ = fieldText(head.method_string());
    const std::string target = fieldText(head.target());
    const std::size_t query = target.find('?');
    path_ = decodeUrl(std::string_view(target).substr(0, query), false);
    if (query != std::string::npos) params_ = parseQuery(std::string_view(target).substr(query + 1));
  }

  const std::string& method() const override { return method_; }
  const std::string& path() const override { return path_; }
  std::optional<std::string> header(std::string_view name) const override {
    const auto& head = connection_.parser.get();
    auto found = head.find(beast::string_view(name.data(), name.size()));
    if (found == head.end()) return std::nullopt;
    return decodeUrl(std::string_view(found->value().data(), found->value().size()), false);
  }
  std::optional<std::string> param(std::string_view name) const override {
    auto found = params_.find(std::string(name));
    if (found == params_.end()) return std::nullopt;
    return found->second;
  }
  bool readBody(const std::function<bool(const char*, std::size_t)>& take) override {
    Parser& parser = connection_.parser;
    std::string piece(kBodyPiece, '\0');
    std::size_t total = 0;
    while (!parser.is_done()) {
      parser.get().body().data = piece.data();
      parser.get().body().size = piece.size();
      ErrorCode error;
      http::read(connection_.socket, connection_.buffer, parser, error);
      if (error == http::error::need_buffer) error = {};
      if (error) return false;
      const std::size_t got = piece.size() - parser.get().body().size;
      total += got;
      if (total > maxPayload_ || (got > 0 && !take(piece.data(), got))) return false;
    }
    return true;
  }

 private:
  Connection& connection_;
  const std::size_t maxPayload_;
  std::string method_;
  std::string path_;
  std::multimap<std::string, std::string> params_;
};

http::status statusOf(const HttpReply& reply) { return static_cast<http::status>(reply.status.value_or(200)); }

template <class Body>
void setHead(http::response<Body>& res, const HttpReply& reply) {
  for (const auto& [name, value] : reply.headers) res.insert(name, value);
  if (!reply.contentType.empty()) res.set(http::field::content_type, reply.contentType);
  res.set(http::field::connection, "close");
}

void writeWhole(tcp::socket& socket, HttpReply reply, bool headOnly) {
  ErrorCode error;
  if (headOnly) {
    http::response<http::empty_body> res{statusOf(reply), 11};
    setHead(res, reply);
    res.content_length(reply.body.size());
    http::response_serializer<http::empty_body> serializer{res};
    http::write_header(socket, serializer, error);
    return;
  }
  http::response<http::string_body> res{statusOf(reply), 11, std::move(reply.body)};
  setHead(res, reply);
  res.prepare_payload();
  http::write(socket, res, error);
}

// Chunked, as cpp-httplib sends a body made piece by piece; `ended` learns whether
// every piece and the last chunk went out.
void writePieces(tcp::socket& socket, HttpReply reply, bool headOnly) {
  http::response<http::empty_body> res{statusOf(reply), 11};
  setHead(res, reply);
  res.chunked(true);
  http::response_serializer<http::empty_body> serializer{res};
  ErrorCode error;
  http::write_header(socket, serializer, error);
  bool whole = !error;
  for (std::size_t sent = 0; whole && !headOnly;) {
    auto piece = reply.nextPiece(sent);
    if (!piece) {
      net::write(socket, http::make_chunk_last(), error);
      whole = !error;
      break;
    }
    if (piece->empty()) continue;
    net::write(socket, http::make_chunk(net::buffer(*piece)), error);
    whole = !error;
    sent += piece->size();
  }
  if (reply.ended) reply.ended(whole);
}

void setSocketTimeouts(tcp::socket& socket) {
  const DWORD millis = kSocketTimeoutMillis;
  const auto* value = reinterpret_cast<const char*>(&millis);
  (void)::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, value, sizeof millis);
  (void)::setsockopt(socket.native_handle(), SOL_SOCKET, SO_SNDTIMEO, value, sizeof millis);
}

void closeConnection(tcp::socket& socket) {
  ErrorCode ignored;
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

// A status with nothing else, for a head that broke a limit.
void refuseHead(tcp::socket& socket, http::status status) {
  http::response<http::empty_body> res{status, 11};
  res.set(http::field::connection, "close");
  res.content_length(0);
  ErrorCode ignored;
  http::write(socket, res, ignored);
}

// Runs tasks on a fixed set of threads, and those that hold a connection for long on
// threads of their own up to a limit, beyond which they queue like the others.
class Workers {
 public:
  explicit Workers(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) threads_.emplace_back([this] { work(); });
  }
  ~Workers() { stop(); }

  void enqueue(std::function<void()> task) {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(task));
    changed_.notify_one();
  }
  void start(std::function<void()> task, bool holdsConnection) {
    {
      std::lock_guard lock(mu_);
      if (holdsConnection && long_ < kMaxWaiting) {
        ++long_;
        std::thread([this, task = std::move(task)]() mutable {
          task();
          task = nullptr;  // its connection goes before the server's io_context may
          std::lock_guard lock(mu_);
          --long_;
          changed_.notify_all();
        }).detach();
        return;
      }
    }
    enqueue(std::move(task));
  }
  // Lets the queued tasks and those on their own threads finish, then ends the threads.
  void stop() {
    {
      std::unique_lock lock(mu_);
      changed_.wait(lock, [this] { return long_ == 0; });
      stopping_ = true;
      changed_.notify_all();
    }
    for (auto& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
    threads_.clear();
  }

 private:
  void work() {
    while (true) {
      std::function<void()> task;
      {
        std::unique_lock lock(mu_);
        changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task();
    }
  }

  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::size_t long_ = 0;
  bool stopping_ = false;
};

using ExclusiveAddressUse = net::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;

// Errors of accept that say the listening socket itself is unusable.
bool listenerFailed(const ErrorCode& error) {
  return error == net::error::bad_descriptor || error == net::error::invalid_argument ||
         error == net::error::not_socket || error == net::error::fault;
}

class BeastServer final : public HttpServer {
 public:
  BeastServer(HttpScreen screen, HttpHandler handler, HttpServerOptions options)
      : screen_(std::move(screen)),
        handler_(std::move(handler)),
        options_(std::move(options)),
        workers_(options_.workers),
        acceptor_(io_) {}
  ~BeastServer() override { shutdown(); }

  int bindToAnyPort(const std::string& host) override {
    ErrorCode error;
    const auto address = net::ip::make_address(host, error);
    if (error) return -1;
    const tcp::endpoint endpoint(address, 0);
    acceptor_.open(endpoint.protocol(), error);
    // No other program may bind the port beside us and take the page's requests.
    if (!error) acceptor_.set_option(ExclusiveAddressUse(true), error);
    if (!error) acceptor_.bind(endpoint, error);
    if (!error) acceptor_.listen(net::socket_base::max_listen_connections, error);
    if (error) return -1;
    return acceptor_.local_endpoint(error).port();
  }

  bool run() override {
    {
      std::lock_guard lock(mu_);
      if (stopped_) return true;
      running_ = true;
    }
    acceptNext();
    io_.run();
    std::lock_guard lock(mu_);
    running_ = false;
    ended_.notify_all();
    return !listenerFailed_;
  }

  void shutdown() override {
    {
      std::unique_lock lock(mu_);
      if (stopped_) return;
      stopped_ = true;
      net::post(io_, [this] { closeAll(); });
      ended_.wait(lock, [this] { return !running_; });
    }
    workers_.stop();
  }

 private:
  void acceptNext() {
    acceptor_.async_accept([this](const ErrorCode& error, tcp::socket socket) {
      if (!acceptor_.is_open() || error == net::error::operation_aborted) return;
      if (listenerFailed(error)) {
        listenerFailed_ = true;
        return closeAll();
      }
      if (!error) admit(std::make_shared<Connection>(std::move(socket)));
      acceptNext();
    });
  }

  using Place = std::list<std::shared_ptr<Connection>>::iterator;

  // Beyond the limit, the longest waiting connection makes room for the newcomer.
  void admit(const std::shared_ptr<Connection>& connection) {
    if (waiting_.size() >= kMaxWaiting) {
      forget(waiting_.front());
      waiting_.pop_front();
    }
    const Place place = waiting_.insert(waiting_.end(), connection);
    connection->timer.expires_after(kHeadTime);
    connection->timer.async_wait([this, connection, place](const ErrorCode& error) {
      if (error || connection->settled) return;
      waiting_.erase(place);
      refuseHead(connection->socket, http::status::request_timeout);
      forget(connection);
    });
    http::async_read_header(connection->socket, connection->buffer, connection->parser,
                            [this, connection, place](const ErrorCode& error, std::size_t) {
                              if (connection->settled) return;
                              waiting_.erase(place);
                              headRead(connection, error);
                            });
  }

  static void forget(const std::shared_ptr<Connection>& connection) {
    connection->settled = true;
    connection->timer.cancel();
    closeConnection(connection->socket);
  }

  void headRead(const std::shared_ptr<Connection>& connection, const ErrorCode& error) {
    connection->settled = true;
    connection->timer.cancel();
    if (error == http::error::header_limit) refuseHead(connection->socket, http::status::request_header_fields_too_large);
    if (error) return closeConnection(connection->socket);
    const auto& head = connection->parser.get();
    const bool holds = options_.holdsConnection &&
                       options_.holdsConnection(fieldText(head.method_string()), fieldText(head.target()));
    workers_.start([this, connection] { serve(*connection); }, holds);
  }

  void serve(Connection& connection) {
    setSocketTimeouts(connection.socket);
    BeastRequest request(connection, options_.maxPayload);
    std::optional<HttpReply> reply = screen_(request);
    if (!reply) reply = handler_(request);
    const bool headOnly = request.method() == "HEAD";
    if (reply->nextPiece) {
      writePieces(connection.socket, std::move(*reply), headOnly);
    } else {
      writeWhole(connection.socket, std::move(*reply), headOnly);
    }
    closeConnection(connection.socket);
  }

  // On the accepting thread: no new connection, none left waiting for its head.
  void closeAll() {
    ErrorCode ignored;
    acceptor_.close(ignored);
    for (auto& connection : waiting_) forget(connection);
    waiting_.clear();
  }

  const HttpScreen screen_;
  const HttpHandler handler_;
  const HttpServerOptions options_;
  Workers workers_;
  net::io_context io_;
  tcp::acceptor acceptor_;
  std::list<std::shared_ptr<Connection>> waiting_;  // oldest first; touched on the accepting thread only
  bool listenerFailed_ = false;

  std::mutex mu_;
  std::condition_variable ended_;
  bool running_ = false;
  bool stopped_ = false;
};

}  // namespace

std::unique_ptr<HttpServer> makeHttpServer(HttpScreen screen, HttpHandler handler, HttpServerOptions options) {
  return std::make_unique<BeastServer>(std::move(screen), std::move(handler), std::move(options));
}

}  // namespace shell
