/*
 * Tests two groups of JSON helpers: pathID, which parses the "id" path value into a signed 64-bit
 * integer, and the writers, which set the status, body and content type of a response.
 */
#include "master/json_helpers.h"

#include <gtest/gtest.h>

namespace quarn::master {
namespace {

// The table shows that pathID accepts an optional sign and leading zeros and covers the full int64
// range, while it rejects overflow, empty text, surrounding spaces, exponents and hex prefixes.
TEST(PathIDTest, ParsesSigned64BitDecimal) {
  struct Case {
    const char* text;
    bool ok;
    int64_t value;
  } cases[] = {
      {"7", true, 7},
      {"+7", true, 7},
      {"-3", true, -3},
      {"007", true, 7},
      {"9223372036854775807", true, 9223372036854775807LL},
      {"-9223372036854775808", true, -9223372036854775807LL - 1},
      {"9223372036854775808", false, 0},
      {"", false, 0},
      {"abc", false, 0},
      {" 7", false, 0},
      {"7 ", false, 0},
      {"1e3", false, 0},
      {"+", false, 0},
      {"0x10", false, 0},
  };
  for (const auto& c : cases) {
    http::Request r;
    r.pathValues["id"] = c.text;
    auto id = pathID(r);
    EXPECT_EQ(id.ok(), c.ok) << c.text;
    if (c.ok && id.ok()) {
      EXPECT_EQ(id.value(), c.value) << c.text;
    }
  }
}

TEST(WriteJSONTest, EscapesAndNewline) {
  http::Response w;
  writeErr(w, 500, "<b>&</b>");
  EXPECT_EQ(w.status, 500);
  EXPECT_EQ(w.body, "{\"error\":\"\\u003cb\\u003e\\u0026\\u003c/b\\u003e\"}\n");
  EXPECT_EQ(w.headers.get("Content-Type"), "application/json; charset=utf-8");
}

TEST(WriteJSONTest, UnencodableValueLeavesBodyEmpty) {
  http::Response w;
  json::Value v = json::Value::object();
  v["x"] = std::numeric_limits<double>::quiet_NaN();
  // A NaN cannot be encoded as JSON, yet the status is still set; only the body stays empty.
  writeJSON(w, 200, v);
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.body, "");
}

}  // namespace
}  // namespace quarn::master
