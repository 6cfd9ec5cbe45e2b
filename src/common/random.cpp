/*
 * Supplies random bytes from OpenSSL and turns them into lowercase hex, passing failures back as
 * Status values.
 */
#include "common/random.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <climits>
#include <vector>

namespace quarn {

Status secureRandomBytes(unsigned char* out, size_t n) {
  // RAND_bytes takes an int count, so larger requests are refused rather than truncated.
  if (n > static_cast<size_t>(INT_MAX)) return Status::Error("random: request too large");
  if (RAND_bytes(out, static_cast<int>(n)) != 1) {
    char buf[256];
    ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
    return Status::Error(std::string("random: ") + buf);
  }
  return Status::OK();
}

std::string hexEncode(const unsigned char* data, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    // The high nibble comes first: byte 0x3f gives "3f".
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 0xf]);
  }
  return out;
}

Result<std::string> randomHex(size_t n, const RandomSource& source) {
  std::vector<unsigned char> bytes(n);
  Status st = source(bytes.data(), n);
  // A failing source's error is returned and no hex is produced.
  if (!st.ok()) return st;
  return hexEncode(bytes.data(), n);
}

}  // namespace quarn
