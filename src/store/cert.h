#pragma once

#include <cstdint>
#include <string>

#include "platform/json/codec.h"

namespace quarn::store {

// A TLS certificate chain and its private key under an administrator's name.
// The key never appears in JSON, in either direction.
struct Cert {
  int64_t id = 0;
  std::string name;
  std::string domains;  // host names joined with ","
  std::string cert;     // PEM chain; left out of the JSON when empty
  std::string key;      // PEM private key
  int64_t createdAt = 0;
};

}  // namespace quarn::store

namespace quarn::json {

template <>
struct Schema<store::Cert> {
  using T = store::Cert;
  static constexpr auto fields =
      std::make_tuple(field("id", &T::id), field("name", &T::name), field("domains", &T::domains),
                      field("cert", &T::cert, kOmitEmpty), field("created_at", &T::createdAt));
};

}  // namespace quarn::json
