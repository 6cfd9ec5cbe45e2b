#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "common/status.h"

namespace quarn {

// Fills a buffer from a random source; returns an error when the source fails.
using RandomSource = std::function<Status(unsigned char* out, size_t n)>;

// The cryptographically secure source (OpenSSL's DRBG).
Status secureRandomBytes(unsigned char* out, size_t n);

// n random bytes from the source as 2n lowercase hexadecimal digits.
Result<std::string> randomHex(size_t n, const RandomSource& source = secureRandomBytes);

std::string hexEncode(const unsigned char* data, size_t n);

}  // namespace quarn
