/*
 * Keeps administrator session tokens in a mutex-guarded map from token to expiry time, read from
 * the injected clock. create stamps each new token with now plus kLifetime, and valid and gc both
 * drop entries whose expiry has passed. Every method takes the same lock, so callers on any thread
 * see one map.
 */
#include "master/sessions.h"

namespace quarn::master {

Sessions::Sessions(Clock clock, RandomSource random)
    : clock_(std::move(clock)), random_(std::move(random)) {}

Result<std::string> Sessions::create() {
  // Drawing first means a slow or failing random source holds no lock, and a failure leaves the
  // map untouched.
  auto token = randomHex(32, random_);  // drawn before the lock is taken
  if (!token.ok()) return token.status();
  std::lock_guard<std::mutex> lock(mu_);
  items_[token.value()] = clock_() + kLifetime;
  return token;
}

bool Sessions::valid(const std::string& token) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = items_.find(token);
  if (it == items_.end()) return false;
  // Only strictly later than the expiry fails, so a token is still valid at its exact expiry
  // instant, as with gc's < test.
  if (clock_() > it->second) {
    items_.erase(it);
    return false;
  }
  return true;
}

void Sessions::destroy(const std::string& token) {
  std::lock_guard<std::mutex> lock(mu_);
  items_.erase(token);
}

void Sessions::gc() {
  std::lock_guard<std::mutex> lock(mu_);
  auto t = clock_();
  for (auto it = items_.begin(); it != items_.end();) {
    if (it->second < t) {
      it = items_.erase(it);
    } else {
      ++it;
    }
  }
}

size_t Sessions::size() {
  std::lock_guard<std::mutex> lock(mu_);
  return items_.size();
}

}  // namespace quarn::master
