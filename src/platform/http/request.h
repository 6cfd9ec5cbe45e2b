#pragma once

#include <any>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/headers.h"

namespace quarn::http {

// Request bodies are read up to this many bytes; a longer body is cut and
// flagged, and the connection closes after the answer.
constexpr size_t kMaxBodyBytes = 4 * 1024 * 1024;

struct Request {
  std::string method;
  std::string rawPath;   // the path as sent, still percent-encoded
  std::string path;      // the decoded path
  std::string rawQuery;  // after "?", undecoded
  Headers headers;
  std::string body;
  bool bodyTooLarge = false;
  std::string remoteAddr;  // "ip:port", IPv6 in brackets

  // Values of the route pattern's named wildcards, set by the router.
  std::map<std::string, std::string> pathValues;
  // Values that guards attach for the handlers behind them.
  std::map<std::string, std::any> context;

  std::string pathValue(const std::string& name) const;
  // The first value of a query parameter, decoded; "" when absent.
  std::string queryValue(std::string_view name) const;
  // The value of the first cookie with that name.
  std::optional<std::string> cookie(std::string_view name) const;
};

struct Response {
  int status = 200;
  Headers headers;
  std::string body;
  bool closeConnection = false;

  void write(std::string_view data) { body.append(data); }
};

using Handler = std::function<void(Request&, Response&)>;

// Answers a plain-text error: the message and a newline.
void writeTextError(Response& w, int status, std::string_view message);

// Decodes %XX escapes; with plusIsSpace also "+" (query strings).
// Returns nullopt for a malformed escape.
std::optional<std::string> percentDecode(std::string_view s, bool plusIsSpace);

// Splits "a/b?c" into the path and the query.
void splitTarget(std::string_view target, std::string* rawPath, std::string* rawQuery);

}  // namespace quarn::http
