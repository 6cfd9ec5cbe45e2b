#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace quarn {

// Writes one line to standard error: the local date and time as
// "YYYY/MM/DD HH:MM:SS ", the message, and a newline if it has none.
// The line goes out in a single write so concurrent lines never interleave.
void logLine(std::string_view message);

// The "YYYY/MM/DD HH:MM:SS " prefix for a wall-clock time, in local time.
std::string logPrefix(std::time_t t);

}  // namespace quarn
