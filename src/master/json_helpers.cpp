/*
 * Shared JSON helpers for the master's handlers. writeErr wraps a message in an error object,
 * decodeBody and answerBadBody turn a request body into a value or a 400 answer, and readPathID
 * answers 400 for a bad path id. parseInt64 is the strict base-10 parser behind them. Its "out of
 * range" error text is searched for by parseSiteID.
 */
#include "master/json_helpers.h"

#include <charconv>

namespace quarn::master {

void writeErr(http::Response& w, int status, std::string_view message) {
  json::Value v = json::Value::object();
  v["error"] = std::string(message);
  writeJSON(w, status, v);
}

json::Value okValue() {
  json::Value v = json::Value::object();
  // The value is the string "1", not a number or boolean.
  v["ok"] = "1";
  return v;
}

Status decodeBody(const http::Request& r, json::Value* out) {
  auto value = json::decodeFirst(r.body);
  if (value.ok()) {
    *out = std::move(value).value();
    return Status::OK();
  }
  // A cut-off body fails where the cut was, whatever the text looked like.
  if (r.bodyTooLarge) return Status::Error("http: request body too large");
  return value.status();
}

void answerBadBody(http::Response& w, const http::Request& r, const Status& why) {
  // A cut-off body also ends the connection.
  if (r.bodyTooLarge) w.closeConnection = true;
  writeErr(w, 400, "请求体 JSON 无效: " + why.message());
}

Result<int64_t> parseInt64(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  const Status invalid =
      Status::Error("strconv.ParseInt: parsing \"" + std::string(text) + "\": invalid syntax");
  // Empty text and a lone sign are both invalid syntax.
  if (digits.empty()) return invalid;
  for (char c : digits) {
    // Only ASCII digits pass, so spaces, "0x" and inner signs are rejected. The '+' was stripped
    // above because from_chars does not take it.
    if (c < '0' || c > '9') return invalid;
  }
  // Parse with the sign attached so the most negative value fits.
  std::string signedDigits = (negative ? "-" : "") + std::string(digits);
  int64_t v = 0;
  auto res = std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), v);
  // Kept distinct from invalid syntax: parseSiteID searches for this wording to pin overlong
  // filters at a limit.
  if (res.ec == std::errc::result_out_of_range) {
    return Status::Error("strconv.ParseInt: parsing \"" + std::string(text) +
                         "\": value out of range");
  }
  if (res.ec != std::errc() || res.ptr != signedDigits.data() + signedDigits.size()) {
    return invalid;
  }
  return v;
}

Result<int64_t> pathID(const http::Request& r) { return parseInt64(r.pathValue("id")); }

bool readPathID(http::Response& w, const http::Request& r, int64_t* id) {
  auto parsed = pathID(r);
  if (!parsed.ok()) {
    // Any parse failure, whether syntax or range, gets the same answer.
    writeErr(w, 400, "无效 id");
    return false;
  }
  *id = parsed.value();
  return true;
}

}  // namespace quarn::master
