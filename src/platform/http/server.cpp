// Socket I/O of the HTTP server: the only file that includes Boost.Beast.

#include "platform/http/server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <ctime>
#include <optional>
#include <thread>
#include <vector>

#include "common/log.h"
#include "platform/http/file_server.h"

namespace quarn::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// Bodies a little over the limit are still read whole so the answer can be
// delivered before the connection closes; larger ones are cut off at once.
constexpr size_t kBodySlack = 256 * 1024;
// Caps the request line plus header fields at 1 MiB (1 << 20 bytes); above that, onHeader answers
// 431.
constexpr uint32_t kHeaderLimit = 1 << 20;

// Formats the current second as an HTTP date and reuses the per-thread string until the second
// changes.
std::string httpDate() {
  thread_local std::time_t cachedAt = 0;
  thread_local std::string cached;
  std::time_t t = std::time(nullptr);
  if (t != cachedAt) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    cached = buf;
    cachedAt = t;
  }
  return cached;
}

// IPv4 clients on a dual-stack socket arrive as v4-mapped IPv6 addresses. Converting them back
// gives "a.b.c.d:port", and only real IPv6 addresses get brackets.
std::string formatRemote(const tcp::endpoint& ep) {
  auto addr = ep.address();
  if (addr.is_v6() && addr.to_v6().is_v4_mapped()) {
    addr = asio::ip::make_address_v4(asio::ip::v4_mapped, addr.to_v6());
  }
  if (addr.is_v6()) return "[" + addr.to_string() + "]:" + std::to_string(ep.port());
  return addr.to_string() + ":" + std::to_string(ep.port());
}

// Splits "host:port" at the last colon; the host may be in brackets.
bool splitHostPort(const std::string& address, std::string* host, std::string* port) {
  // The last colon is used so that IPv6 hosts keep theirs: "[::1]:8080" gives host "::1" and port
  // "8080", and ":8080" gives an empty host. An address with no colon fails.
  size_t colon = address.rfind(':');
  if (colon == std::string::npos) return false;
  *host = address.substr(0, colon);
  *port = address.substr(colon + 1);
  if (host->size() >= 2 && host->front() == '[' && host->back() == ']') {
    *host = host->substr(1, host->size() - 2);
  }
  return true;
}

// Runs one connection's loop of reading, dispatching and writing. Every async callback captures a
// shared_ptr to the session, so it lives while some operation is pending and is destroyed once
// none is. The parser is rebuilt per request while buffer_ persists, so bytes already read for a
// following request carry over.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, std::shared_ptr<const Handler> handler)
      : socket_(std::move(socket)), handler_(std::move(handler)) {
    beast::error_code ec;
    auto ep = socket_.remote_endpoint(ec);
    if (!ec) remote_ = formatRemote(ep);
  }

  void start() { readHeader(); }

 private:
  void readHeader() {
    // Builds a fresh parser per request; the body limit includes the slack so that moderately
    // oversized bodies are still read whole.
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(kMaxBodyBytes + kBodySlack);
    bhttp::async_read_header(
        socket_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, size_t) { self->onHeader(ec); });
  }

  void onHeader(beast::error_code ec) {
    // A declared body length over the limit can be reported while the header is read; the request
    // is then dispatched with an empty body and bodyTooLarge set.
    if (ec == bhttp::error::body_limit) return dispatch(true);
    if (ec == bhttp::error::header_limit) return failRequest("431 Request Header Fields Too Large");
    // Peer closes and cancellation end the connection without an answer; any other parse error
    // gets 400.
    if (ec == bhttp::error::end_of_stream || ec == asio::error::eof ||
        ec == asio::error::connection_reset || ec == asio::error::operation_aborted) {
      return closeNow();
    }
    if (ec) return failRequest("400 Bad Request");

    auto& req = parser_->get();
    auto expect = req[bhttp::field::expect];
    // The interim 100 response is written only when the body is still unread and the client asked
    // for it; the body is read after that write completes.
    if (!parser_->is_done() && beast::iequals(expect, "100-continue")) {
      static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      asio::async_write(socket_, asio::buffer(kContinue),
                        [self = shared_from_this()](beast::error_code ec, size_t) {
                          if (ec) return self->closeNow();
                          self->readBody();
                        });
      return;
    }
    readBody();
  }

  void readBody() {
    if (parser_->is_done()) return dispatch(false);
    bhttp::async_read(socket_, buffer_, *parser_,
                      [self = shared_from_this()](beast::error_code ec, size_t) {
                        // A body past kMaxBodyBytes + kBodySlack aborts the read; dispatch(true)
                        // answers without a body, and the connection closes afterwards.
                        if (ec == bhttp::error::body_limit) return self->dispatch(true);
                        if (ec) return self->closeNow();
                        self->dispatch(false);
                      });
  }

  // Answers a request that could not be parsed, then closes.
  void failRequest(const std::string& status) {
    // The shared_ptr is captured by the callback so the text outlives the asynchronous write.
    auto text = std::make_shared<std::string>(
        "HTTP/1.1 " + status +
        "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n" + status);
    asio::async_write(
        socket_, asio::buffer(*text),
        [self = shared_from_this(), text](beast::error_code, size_t) { self->lingerThenClose(); });
  }

  void dispatch(bool cutOff) {
    auto& msg = parser_->get();
    Request r;
    r.method = std::string(msg.method_string());
    std::string_view target(msg.target().data(), msg.target().size());
    // Absolute form ("http://host/path") names the path after the authority.
    if (size_t scheme = target.find("://");
        scheme != std::string_view::npos && target.substr(0, 1) != "/") {
      size_t slash = target.find('/', scheme + 3);
      target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    }
    splitTarget(target, &r.rawPath, &r.rawQuery);
    auto decoded = percentDecode(r.rawPath, false);
    // A malformed escape in the path answers 400 and closes before any handler runs.
    if (!decoded) return failRequest("400 Bad Request");
    r.path = std::move(*decoded);
    for (const auto& f : msg) {
      // Fields are copied in wire order with repeated names kept, so Headers::values sees every
      // Cookie line.
      r.headers.add(std::string(f.name_string()), std::string(f.value()));
    }
    bool tooLarge = cutOff;
    if (!cutOff) {
      r.body = std::move(msg.body());
      // A body within the slack arrives whole but is cut to kMaxBodyBytes and flagged for the
      // handler.
      if (r.body.size() > kMaxBodyBytes) {
        r.body.resize(kMaxBodyBytes);
        tooLarge = true;
      }
    }
    r.bodyTooLarge = tooLarge;
    r.remoteAddr = remote_;
    // Read before the handler runs; the parsed message stays in parser_ until the next readHeader
    // replaces it.
    const bool keepAlive = msg.keep_alive();
    const unsigned version = msg.version();

    Response w;
    try {
      (*handler_)(r, w);
    } catch (const std::exception& e) {
      // A handler exception drops the connection without writing any response.
      logLine("http: panic serving " + remote_ + ": " + e.what());
      return closeNow();
    }
    // A cut-off body leaves unread bytes on the wire, so that connection is never kept alive.
    writeResponse(r, w, version, keepAlive && !w.closeConnection && !cutOff);
  }

  void writeResponse(const Request& r, Response& w, unsigned version, bool keepAlive) {
    res_ = {};
    // HTTP/1.0 clients get a 1.0 response; anything else is answered as 1.1.
    res_.version(version == 10 ? 10 : 11);
    res_.result(static_cast<unsigned>(w.status));
    for (const auto& [name, value] : w.headers.all()) res_.insert(name, value);
    if (!w.headers.has("Date")) res_.set(bhttp::field::date, httpDate());
    if (!w.body.empty() && !w.headers.has("Content-Type")) {
      res_.set(bhttp::field::content_type, detectContentType(w.body));
    }
    // 1xx, 204 and 304 answers get neither a body nor a computed Content-Length.
    const bool bodyAllowed = w.status >= 200 && w.status != 204 && w.status != 304;
    if (bodyAllowed && !w.headers.has("Content-Length")) {
      // Computed before HEAD drops the body, so a HEAD answer reports the length of the body the
      // handler wrote.
      res_.set(bhttp::field::content_length, std::to_string(w.body.size()));
    }
    if (r.method != "HEAD" && bodyAllowed) res_.body() = std::move(w.body);
    res_.keep_alive(keepAlive);
    // res_ is a member so it stays alive during the async write; the flag tells the completion
    // whether to read the next request or close.
    closeAfterWrite_ = !keepAlive;
    bhttp::async_write(socket_, res_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return self->closeNow();
      if (self->closeAfterWrite_) return self->lingerThenClose();
      self->readHeader();
    });
  }

  // Stops sending, gives the peer a moment to read the answer (closing with
  // unread input would reset the connection and may destroy it), then closes.
  void lingerThenClose() {
    beast::error_code ec;
    // Half-closing only the send side marks the end of the answer while reads can continue.
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    timer_.emplace(socket_.get_executor());
    timer_->expires_after(std::chrono::milliseconds(500));
    // After 500 ms the socket is closed whatever the drain is doing. The handler ignores its error
    // code, so cancelling the timer also closes the socket at once.
    timer_->async_wait([self = shared_from_this()](beast::error_code) { self->closeNow(); });
    drain();
  }

  // Reads and discards input until the peer closes or a read fails, then cancels the timer.
  void drain() {
    socket_.async_read_some(asio::buffer(scratch_),
                            [self = shared_from_this()](beast::error_code ec, size_t) {
                              if (ec) {
                                if (self->timer_) self->timer_->cancel();
                                return;
                              }
                              self->drain();
                            });
  }

  void closeNow() {
    beast::error_code ec;
    socket_.close(ec);
  }

  tcp::socket socket_;
  std::shared_ptr<const Handler> handler_;
  std::string remote_;
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  bhttp::response<bhttp::string_body> res_;
  bool closeAfterWrite_ = false;
  std::optional<asio::steady_timer> timer_;
  std::array<char, 16384> scratch_{};
};

// These errors concern one connection or a passing resource shortage, so accept() retries after
// them instead of ending the server. ENFILE, EPROTO and EPERM are compared as raw errno values.
bool temporaryAcceptError(const beast::error_code& ec) {
  return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
         ec == asio::error::no_memory || ec == asio::error::connection_aborted ||
         ec == asio::error::try_again || ec.value() == ENFILE || ec.value() == EPROTO ||
         ec.value() == EPERM;
}

}  // namespace

struct Server::Impl {
  explicit Impl(Handler h, ServerOptions o)
      : handler(std::make_shared<const Handler>(std::move(h))), options(o) {}

  void accept() {
    // Each completion re-arms accept once, at once on success and after the timer on a temporary
    // error, so one accept is pending at a time.
    acceptor->async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (ec) {
        if (stopping) return;
        if (temporaryAcceptError(ec)) {
          // Out of descriptors or a connection gone before accept: wait and retry.
          retryDelay = retryDelay.count() == 0
                           ? std::chrono::milliseconds(5)
                           : std::min(retryDelay * 2, std::chrono::milliseconds(1000));
          logLine("http: Accept error: " + ec.message() + "; retrying in " +
                  std::to_string(retryDelay.count()) + "ms");
          retryTimer.emplace(ioc);
          retryTimer->expires_after(retryDelay);
          retryTimer->async_wait([this](beast::error_code) { accept(); });
          return;
        }
        // Any other error is stored for serve() to return, and the io_context is stopped.
        result = Status::Error("accept tcp " + listenAddress + ": " + ec.message());
        ioc.stop();
        return;
      }
      retryDelay = std::chrono::milliseconds(0);
      beast::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      socket.set_option(asio::socket_base::keep_alive(true), ignored);
      // The session keeps itself alive through its callbacks; the server holds no reference to it.
      std::make_shared<Session>(std::move(socket), handler)->start();
      accept();
    });
  }

  // One handler shared by all sessions; it is called concurrently from every thread that runs ioc.
  std::shared_ptr<const Handler> handler;
  ServerOptions options;
  asio::io_context ioc;
  std::optional<tcp::acceptor> acceptor;
  std::string listenAddress;
  std::optional<asio::steady_timer> retryTimer;
  std::chrono::milliseconds retryDelay{0};
  std::atomic<bool> stopping{false};
  Status result;
};

Server::Server(Handler handler, ServerOptions options)
    : impl_(std::make_unique<Impl>(std::move(handler), options)) {}

Server::~Server() { stop(); }

Status Server::listen(const std::string& address) {
  impl_->listenAddress = address;
  const std::string prefix = "listen tcp " + address + ": ";
  std::string host, port;
  if (!splitHostPort(address, &host, &port)) {
    return Status::Error(prefix + "address " + address + ": missing port in address");
  }
  std::vector<tcp::endpoint> candidates;
  beast::error_code ec;
  // An empty host listens on every address. The port is resolved once, then a dual-stack IPv6
  // socket is tried first and plain IPv4 second.
  if (host.empty()) {
    tcp::resolver resolver(impl_->ioc);
    auto results = resolver.resolve("::", port, tcp::resolver::passive, ec);
    if (ec) return Status::Error(prefix + "unknown port " + port);
    uint16_t p = results.begin()->endpoint().port();
    candidates.emplace_back(tcp::v6(), p);
    candidates.emplace_back(tcp::v4(), p);
  } else {
    tcp::resolver resolver(impl_->ioc);
    auto results = resolver.resolve(host, port, ec);
    if (ec) return Status::Error(prefix + ec.message());
    for (const auto& entry : results) candidates.push_back(entry.endpoint());
  }
  std::string lastError = "no address";
  for (const tcp::endpoint& ep : candidates) {
    tcp::acceptor acc(impl_->ioc);
    acc.open(ep.protocol(), ec);
    if (ec) {
      lastError = "socket: " + ec.message();
      continue;
    }
    acc.set_option(asio::socket_base::reuse_address(true), ec);
    if (ep.protocol() == tcp::v6() && host.empty()) {
      // Clearing v6-only lets the IPv6 socket also accept IPv4 clients as v4-mapped addresses.
      acc.set_option(asio::ip::v6_only(false), ec);
    }
    acc.bind(ep, ec);
    if (ec) {
      lastError = "bind: " + ec.message();
      // An address in use is final; other failures (no IPv6) try the next form.
      if (ec == asio::error::address_in_use || ec == asio::error::access_denied) break;
      continue;
    }
    acc.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      lastError = "listen: " + ec.message();
      continue;
    }
    // The first candidate that binds and listens is kept; later ones are not tried.
    impl_->acceptor.emplace(std::move(acc));
    return Status::OK();
  }
  return Status::Error(prefix + lastError);
}

uint16_t Server::port() const {
  if (!impl_->acceptor) return 0;
  beast::error_code ec;
  return impl_->acceptor->local_endpoint(ec).port();
}

Status Server::serve() {
  if (!impl_->acceptor) return Status::Error("http: server is not listening");
  impl_->accept();
  std::vector<std::thread> threads;
  // The calling thread is the last of options.threads runners, so threads = 1, or any lower value,
  // runs everything on the caller.
  for (int i = 1; i < impl_->options.threads; ++i) {
    threads.emplace_back([this] { impl_->ioc.run(); });
  }
  impl_->ioc.run();
  impl_->ioc.stop();
  for (auto& t : threads) t.join();
  // A requested stop counts as success; otherwise the stored accept error is returned, or a
  // generic error if run() ran out of work.
  if (impl_->stopping) return Status::OK();
  return impl_->result.ok() ? Status::Error("http: server stopped") : impl_->result;
}

void Server::stop() {
  // exchange lets only the first call post; the acceptor is closed on an I/O thread rather than on
  // the caller's thread.
  if (impl_->stopping.exchange(true)) return;
  asio::post(impl_->ioc, [this] {
    beast::error_code ec;
    if (impl_->acceptor) impl_->acceptor->close(ec);
    impl_->ioc.stop();
  });
}

}  // namespace quarn::http
