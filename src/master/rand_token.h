#pragma once

#include <string>

#include "common/random.h"
#include "common/status.h"

namespace quarn::master {

// A node token: 24 secure random bytes as 48 lowercase hex digits.
Result<std::string> randToken(const RandomSource& source = secureRandomBytes);

}  // namespace quarn::master
