#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "common/random.h"
#include "common/status.h"

namespace quarn::master {

// Administrator sessions, in memory only. A session lasts 24 h from its
// creation on the monotonic clock (wall-clock changes do not matter), and a
// check never extends it.
class Sessions {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::hours kLifetime{24};

  explicit Sessions(Clock clock = std::chrono::steady_clock::now,
                    RandomSource random = secureRandomBytes);

  // A new token: 32 random bytes as 64 lowercase hex digits.
  Result<std::string> create();
  // Whether the token is live; an expired one is removed on the way.
  bool valid(const std::string& token);
  void destroy(const std::string& token);
  // Removes every expired entry.
  void gc();
  size_t size();

 private:
  Clock clock_;
  RandomSource random_;
  std::mutex mu_;
  std::unordered_map<std::string, std::chrono::steady_clock::time_point> items_;
};

}  // namespace quarn::master
