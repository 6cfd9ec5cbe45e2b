/*
 * Wraps HTTP handlers in two ways: one times each request with an injectable monotonic clock and
 * logs its method, path and elapsed time, and the other sets a header forbidding caching before
 * the wrapped handler runs.
 */
#include "master/middleware.h"

#include "common/log.h"
#include "platform/http/elapsed.h"

namespace quarn::master {

http::Handler logMiddleware(http::Handler next, MonotonicClock clock) {
  return [next = std::move(next), clock = std::move(clock)](http::Request& r, http::Response& w) {
    auto start = clock();
    next(r, w);
    if (r.path == "/healthz") return;
    logLine(r.method + " " + r.path + " " + http::formatElapsed(clock() - start));
  };
}

http::Handler noCache(http::Handler next) {
  return [next = std::move(next)](http::Request& r, http::Response& w) {
    w.headers.set("Cache-Control", "no-cache, no-store, must-revalidate");
    next(r, w);
  };
}

}  // namespace quarn::master
