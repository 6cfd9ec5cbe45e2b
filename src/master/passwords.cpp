/*
 * Hashes and verifies passwords with bcrypt through the crypt library's reentrant crypt_rn and
 * crypt_gensalt_rn. Both paths reject NUL bytes. Verification recomputes the hash using the stored
 * hash as the setting and compares the two in constant time.
 */
#include "master/passwords.h"

#include <crypt.h>
#include <openssl/crypto.h>

#include <memory>

namespace quarn::master {

namespace {

constexpr size_t kMaxPasswordBytes = 72;
// The length of a whole bcrypt hash: a four-character prefix, a two-digit cost and "$", followed
// by 53 characters of salt and digest.
constexpr size_t kHashLength = 60;

bool looksLikeBcrypt(const std::string& hash) {
  if (hash.size() != kHashLength) return false;
  return hash.compare(0, 4, "$2a$") == 0 || hash.compare(0, 4, "$2b$") == 0 ||
         hash.compare(0, 4, "$2y$") == 0;
}

}  // namespace

Result<std::string> hashPassword(const std::string& password) {
  if (password.size() > kMaxPasswordBytes) {
    return Status::Error("bcrypt: password length exceeds 72 bytes");
  }
  if (password.find('\0') != std::string::npos) {
    return Status::Error("bcrypt: password contains a NUL byte");
  }
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  // Passing nullptr and 0 as random bytes makes the library gather its own randomness for the
  // salt.
  if (crypt_gensalt_rn("$2b$", 10, nullptr, 0, setting, sizeof setting) == nullptr) {
    return Status::Error("bcrypt: cannot generate a salt");
  }
  auto data = std::make_unique<crypt_data>();
  const char* hash = crypt_rn(password.c_str(), setting, data.get(), sizeof *data);
  // crypt_rn reports failure either with null or with a string starting with "*".
  if (hash == nullptr || hash[0] == '*') return Status::Error("bcrypt: hashing failed");
  return std::string(hash);
}

bool checkPassword(const std::string& hash, const std::string& password) {
  if (!looksLikeBcrypt(hash)) return false;
  if (password.find('\0') != std::string::npos) return false;
  auto data = std::make_unique<crypt_data>();
  // Using the stored hash as the setting reuses its prefix, cost and salt, so an equal result
  // means the password matches.
  const char* computed = crypt_rn(password.c_str(), hash.c_str(), data.get(), sizeof *data);
  if (computed == nullptr) return false;
  std::string result(computed);
  if (result.size() != hash.size()) return false;
  // CRYPTO_memcmp takes the same time wherever the bytes differ.
  return CRYPTO_memcmp(result.data(), hash.data(), hash.size()) == 0;
}

}  // namespace quarn::master
