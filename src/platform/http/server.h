#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/status.h"
#include "platform/http/request.h"

namespace quarn::http {

struct ServerOptions {
  // Threads that run socket I/O and the handlers. Idle connections hold no
  // thread; a handler may block (on the store, on bcrypt) and holds one.
  int threads = 32;
};

// A plain HTTP/1.1 server: keep-alive, one request at a time per connection,
// any number of connections. No time-outs of its own.
class Server {
 public:
  explicit Server(Handler handler, ServerOptions options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens on "host:port" (":8080" is every local address).
  Status listen(const std::string& address);
  // The bound port (useful after listening on port 0).
  uint16_t port() const;
  // Accepts and serves until accepting fails for good, or stop() is called.
  Status serve();
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quarn::http
