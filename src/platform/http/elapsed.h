#pragma once

#include <chrono>
#include <string>

namespace quarn::http {

// An elapsed time rounded to the millisecond (halves away from zero) as the
// request log shows it: 0s, 12ms, 1.5s, 2m3.004s, 1h0m0s.
std::string formatElapsed(std::chrono::nanoseconds d);

}  // namespace quarn::http
