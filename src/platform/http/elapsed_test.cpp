/*
 * One table of nanosecond counts and expected text covers the rounding edges and each format tier.
 */
#include "platform/http/elapsed.h"

#include <gtest/gtest.h>

namespace quarn::http {
namespace {

using std::chrono::nanoseconds;

// 999'499'999 and 999'500'000 straddle the switch to seconds: the second rounds to 1000 ms and
// prints "1s".
TEST(FormatElapsedTest, RoundsToMillisecondsAndFormats) {
  struct Case {
    int64_t ns;
    const char* text;
  } cases[] = {
      {0, "0s"},
      {400'000, "0s"},
      {499'999, "0s"},
      {500'000, "1ms"},  // halves round away from zero
      {1'500'000, "2ms"},
      {12'000'000, "12ms"},
      {999'499'999, "999ms"},
      {999'500'000, "1s"},
      {1'500'000'000, "1.5s"},
      {1'230'000'000, "1.23s"},
      {59'999'000'000, "59.999s"},
      {123'004'000'000, "2m3.004s"},
      {60'000'000'000, "1m0s"},
      {3'600'000'000'000, "1h0m0s"},
      {3'661'001'000'000, "1h1m1.001s"},
  };
  // The count labels each failing row.
  for (const auto& c : cases) {
    EXPECT_EQ(formatElapsed(nanoseconds(c.ns)), c.text) << c.ns;
  }
}

}  // namespace
}  // namespace quarn::http
