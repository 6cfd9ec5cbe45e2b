/*
 * Parses the parts of a request that handlers read: percent-decoding, splitting a target into path
 * and query, and looking up query parameters and cookies from the raw text, plus a shared
 * plain-text error writer. Nothing is cached, so each lookup rescans the query string or the
 * Cookie headers.
 */
#include "platform/http/request.h"

#include "common/strings.h"

namespace quarn::http {

namespace {

// Returns the digit's value 0 to 15, or -1 for any other character, which percentDecode treats as
// a malformed escape.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> percentDecode(std::string_view s, bool plusIsSpace) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      // An escape needs two characters after the '%'. For "a%4" (size 3, '%' at 1), 1 + 2 >= 3, so
      // the input is rejected rather than read past its end.
      if (i + 2 >= s.size()) return std::nullopt;
      int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      // For "%2F", hi=2 and lo=15 give 47, a '/'; i then skips both hex digits.
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

void splitTarget(std::string_view target, std::string* rawPath, std::string* rawQuery) {
  size_t q = target.find('?');
  *rawPath = std::string(target.substr(0, q));
  *rawQuery = q == std::string_view::npos ? "" : std::string(target.substr(q + 1));
}

std::string Request::pathValue(const std::string& name) const {
  auto it = pathValues.find(name);
  return it == pathValues.end() ? "" : it->second;
}

std::string Request::queryValue(std::string_view name) const {
  std::string_view q = rawQuery;
  while (!q.empty()) {
    size_t amp = q.find('&');
    std::string_view pair = q.substr(0, amp);
    q = amp == std::string_view::npos ? std::string_view() : q.substr(amp + 1);
    // Empty pairs from "a=1&&b=2" are skipped, and so is any pair containing a semicolon, so
    // "x=1;y=2" yields no value for x.
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    size_t eq = pair.find('=');
    auto key = percentDecode(pair.substr(0, eq), true);
    if (!key || *key != name) continue;
    // A bare key such as "debug" in "?debug" matches with an empty value, which looks the same as
    // an absent one.
    if (eq == std::string_view::npos) return "";
    auto value = percentDecode(pair.substr(eq + 1), true);
    if (!value) continue;
    return *value;
  }
  return "";
}

std::optional<std::string> Request::cookie(std::string_view name) const {
  // Searches every Cookie header line in arrival order and returns the first pair whose trimmed
  // name matches.
  for (const std::string& line : headers.values("Cookie")) {
    std::string_view rest = line;
    while (!rest.empty()) {
      size_t semi = rest.find(';');
      std::string_view part = trimSpace(rest.substr(0, semi));
      rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
      size_t eq = part.find('=');
      if (eq == std::string_view::npos) continue;
      if (trimSpace(part.substr(0, eq)) != name) continue;
      std::string_view value = part.substr(eq + 1);
      // Surrounding double quotes are stripped, so c="abc" gives abc.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      return std::string(value);
    }
  }
  return std::nullopt;
}

void writeTextError(Response& w, int status, std::string_view message) {
  // Dropping a handler's Content-Length lets the server compute it from the error body.
  w.headers.remove("Content-Length");
  w.headers.set("Content-Type", "text/plain; charset=utf-8");
  w.headers.set("X-Content-Type-Options", "nosniff");
  w.status = status;
  w.body.assign(message);
  w.body.push_back('\n');
}

}  // namespace quarn::http
