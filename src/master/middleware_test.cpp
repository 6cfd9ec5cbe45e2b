/*
 * Checks the logging middleware by using a fake clock that the wrapped handler advances by a
 * chosen duration, then capturing what is written to stderr.
 */
#include "master/middleware.h"

#include <gtest/gtest.h>

#include <regex>

namespace quarn::master {
namespace {

using namespace std::chrono_literals;

std::string runLogged(const std::string& path, std::chrono::nanoseconds takes) {
  auto t = std::chrono::steady_clock::time_point{};
  auto clock = [&] { return t; };
  // The inner handler advances t, so clock() - start equals takes exactly; 1500us is logged as 2ms
  // and 400us as 0s.
  auto h = logMiddleware([&](http::Request&, http::Response&) { t += takes; }, clock);
  http::Request r;
  r.method = "GET";
  r.path = path;
  http::Response w;
  ::testing::internal::CaptureStderr();
  h(r, w);
  return ::testing::internal::GetCapturedStderr();
}

TEST(LogMiddlewareTest, OneLinePerRequestButHealthz) {
  std::string line = runLogged("/api/sites", 1500us);
  EXPECT_TRUE(std::regex_match(
      line, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} GET /api/sites 2ms\n)")))
      << line;
  EXPECT_EQ(runLogged("/healthz", 1ms), "");
  // Only the exact path "/healthz" is silent; the same path with a trailing slash is logged.
  EXPECT_NE(runLogged("/healthz/", 0ns), "");
  std::string fast = runLogged("/x", 400us);
  EXPECT_NE(fast.find("GET /x 0s\n"), std::string::npos) << fast;
}

}  // namespace
}  // namespace quarn::master
