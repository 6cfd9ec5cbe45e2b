/*
 * Writes each message to standard error as one timestamped line, holding a process-wide lock for
 * the whole write so lines from different threads never interleave.
 */
#include "common/log.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace quarn {

std::string logPrefix(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &tm);
  return buf;
}

void logLine(std::string_view message) {
  std::string line = logPrefix(std::time(nullptr));
  line.append(message);
  // Adds a newline only when the message lacks one.
  if (line.empty() || line.back() != '\n') line.push_back('\n');

  static std::mutex mu;
  std::lock_guard<std::mutex> lock(mu);
  const char* p = line.data();
  size_t left = line.size();
  // Loops over partial writes and retries on EINTR.
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere else to report a broken standard error
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace quarn
