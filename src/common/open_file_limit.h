#pragma once

namespace quarn {

// Raises the soft limit on open descriptors to the hard limit: every edge node
// (or simulated one) holds a long-lived connection.
void raiseOpenFileLimit();

}  // namespace quarn
