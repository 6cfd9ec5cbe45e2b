/*
 * Exercises Sessions through its public calls: token format and independence, the fixed 24-hour
 * lifetime at its exact boundary, gc removing only expired entries, and a failing random source
 * leaving the map empty. FakeClock replaces steady_clock so that time moves only when a test adds
 * to it.
 */
#include "master/sessions.h"

#include <gtest/gtest.h>

#include <regex>

namespace quarn::master {
namespace {

using namespace std::chrono_literals;

// A monotonic clock that moves only when told.
struct FakeClock {
  // Starts well past the clock's epoch. The lambda captures this, so the FakeClock must outlive
  // the Sessions that uses it.
  std::chrono::steady_clock::time_point t{std::chrono::hours(1000)};
  Sessions::Clock fn() {
    return [this] { return t; };
  }
};

TEST(SessionsTest, TokensAre64HexAndIndependent) {
  Sessions s;
  auto a = s.create(), b = s.create();
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_TRUE(std::regex_match(a.value(), std::regex("[0-9a-f]{64}")));
  EXPECT_NE(a.value(), b.value());
  EXPECT_TRUE(s.valid(a.value()));
  EXPECT_TRUE(s.valid(b.value()));
  s.destroy(a.value());
  EXPECT_FALSE(s.valid(a.value()));
  EXPECT_TRUE(s.valid(b.value()));
  s.destroy("not-there");
  EXPECT_FALSE(s.valid(""));
}

TEST(SessionsTest, FixedLifetimeOf24Hours) {
  FakeClock clock;
  Sessions s(clock.fn());
  std::string token = s.create().value();
  clock.t += 23h;
  EXPECT_TRUE(s.valid(token));  // a check does not extend the lifetime
  clock.t += 1h;
  EXPECT_TRUE(s.valid(token));  // exactly at expiry: not yet in the past
  clock.t += 1s;
  EXPECT_FALSE(s.valid(token));
  EXPECT_EQ(s.size(), 0u);  // found expired, removed
}

TEST(SessionsTest, PurgeRemovesOnlyExpired) {
  FakeClock clock;
  Sessions s(clock.fn());
  std::string old = s.create().value();
  clock.t += 12h;
  std::string young = s.create().value();
  // The clock is now 24h 1s after old was made and 12h 1s after young, so only old is past its
  // expiry.
  clock.t += 12h + 1s;
  s.gc();
  EXPECT_EQ(s.size(), 1u);
  EXPECT_TRUE(s.valid(young));
  EXPECT_FALSE(s.valid(old));
}

TEST(SessionsTest, RandomFailureCreatesNothing) {
  Sessions s(std::chrono::steady_clock::now,
             [](unsigned char*, size_t) { return Status::Error("entropy gone"); });
  auto token = s.create();
  ASSERT_FALSE(token.ok());
  EXPECT_EQ(token.status().message(), "entropy gone");
  EXPECT_EQ(s.size(), 0u);
}

}  // namespace
}  // namespace quarn::master
