/*
 * Makes a node token: 24 bytes from the given source, hex-encoded.
 */
#include "master/rand_token.h"

namespace quarn::master {

Result<std::string> randToken(const RandomSource& source) { return randomHex(24, source); }

}  // namespace quarn::master
