#pragma once

#include <chrono>
#include <functional>

#include "platform/http/request.h"

namespace quarn::master {

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

// Logs "METHOD /path elapsed" for every request but those for /healthz.
http::Handler logMiddleware(http::Handler next,
                            MonotonicClock clock = std::chrono::steady_clock::now);

// Forbids caching of the answer.
http::Handler noCache(http::Handler next);

}  // namespace quarn::master
