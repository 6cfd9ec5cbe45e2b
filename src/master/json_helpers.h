#pragma once

#include <cstdint>
#include <string_view>

#include "common/status.h"
#include "platform/http/request.h"
#include "platform/json/codec.h"

namespace quarn::master {

// Answers status and the value as compact JSON plus a newline, with
// Content-Type "application/json; charset=utf-8". If the value cannot be
// encoded, the status stands and the body stays empty.
template <class T>
void writeJSON(http::Response& w, int status, const T& value) {
  w.headers.set("Content-Type", "application/json; charset=utf-8");
  w.status = status;
  std::string text;
  if (!json::appendTo(text, value)) return;
  w.body = std::move(text);
  w.body.push_back('\n');
}

// {"error": message}
void writeErr(http::Response& w, int status, std::string_view message);

// 200 and the value.
template <class T>
void writeOK(http::Response& w, const T& value) {
  writeJSON(w, 200, value);
}

// {"ok":"1"}, the answer of a success without data.
json::Value okValue();

// The first JSON value of the body, or why there is none.
Status decodeBody(const http::Request& r, json::Value* out);
// The 400 answer of an undecodable body (which also closes a cut-off one).
void answerBadBody(http::Response& w, const http::Request& r, const Status& why);

// Decodes the request body into target. On failure it has answered 400
// "请求体 JSON 无效: <reason>" and returns false; the caller stops.
template <class T>
bool readJSON(http::Response& w, const http::Request& r, T& target) {
  json::Value value;
  Status st = decodeBody(r, &value);
  if (st.ok()) st = json::fromValue(value, target);
  if (st.ok()) return true;
  answerBadBody(w, r, st);
  return false;
}

// The path value "id" as a base-10 signed 64-bit integer.
Result<int64_t> pathID(const http::Request& r);

// pathID for a handler: on failure it has answered 400 {"error":"无效 id"}
// and returns false; the caller stops.
bool readPathID(http::Response& w, const http::Request& r, int64_t* id);

// Base-10 signed 64-bit parse: optional sign, digits only, in range.
Result<int64_t> parseInt64(std::string_view text);

}  // namespace quarn::master
