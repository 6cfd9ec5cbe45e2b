#pragma once

#include <string>

#include "common/status.h"

namespace quarn::master {

// bcrypt at cost 10 in the standard 60-character text form. Passwords over
// 72 bytes are refused (bcrypt would silently ignore the rest), and so are
// passwords with a NUL byte (the C interface would silently cut them there).
Result<std::string> hashPassword(const std::string& password);

// True only when the password matches a bcrypt hash ($2a$, $2b$ or $2y$);
// a malformed hash is a mismatch.
bool checkPassword(const std::string& hash, const std::string& password);

}  // namespace quarn::master
