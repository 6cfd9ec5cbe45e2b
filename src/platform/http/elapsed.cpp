/*
 * Formats durations for logs by rounding to whole milliseconds, then writing hours, minutes and
 * seconds with trailing fraction zeros removed.
 */
#include "platform/http/elapsed.h"

#include <cstdint>

namespace quarn::http {

std::string formatElapsed(std::chrono::nanoseconds d) {
  int64_t ns = d.count();
  bool negative = ns < 0;
  // Negating in unsigned arithmetic keeps even the most negative count representable.
  uint64_t abs = negative ? 0 - static_cast<uint64_t>(ns) : static_cast<uint64_t>(ns);
  uint64_t ms = (abs + 500000) / 1000000;  // halves go away from zero
  std::string sign = negative ? "-" : "";
  // Less than half a millisecond of either sign prints as "0s" with no sign.
  if (ms == 0) return "0s";
  if (ms < 1000) return sign + std::to_string(ms) + "ms";

  uint64_t hours = ms / 3600000;
  uint64_t minutes = (ms / 60000) % 60;
  uint64_t seconds = (ms / 1000) % 60;
  uint64_t millis = ms % 1000;

  std::string out = sign;
  if (hours > 0) out += std::to_string(hours) + "h";
  // Minutes are written whenever hours are, so exactly one hour gives "1h0m0s".
  if (hours > 0 || minutes > 0) out += std::to_string(minutes) + "m";
  out += std::to_string(seconds);
  if (millis > 0) {
    char frac[8];
    std::snprintf(frac, sizeof frac, ".%03u", static_cast<unsigned>(millis));
    std::string f = frac;
    while (f.back() == '0') f.pop_back();
    out += f;
  }
  out += "s";
  return out;
}

}  // namespace quarn::http
