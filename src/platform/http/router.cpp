/*
 * Matches requests against registered method-and-path routes. handle() parses each pattern once
 * into segments. serve() checks the path is clean, tests every route against the split request
 * path, then runs the most specific match, answers 405 with an Allow list, or answers 404. When
 * moreSpecific ranks two routes equal, the earlier one is kept unless only the later one names the
 * request method exactly.
 */
#include "platform/http/router.h"

#include <algorithm>
#include <cassert>
#include <set>

#include "platform/http/clean_path.h"

namespace quarn::http {

namespace {

// Splits "/a/b/" into {"a", "b", ""}; the root "/" gives {""}.
std::vector<std::string> splitSegments(std::string_view path) {
  std::vector<std::string> out;
  if (!path.empty() && path[0] == '/') path.remove_prefix(1);
  for (;;) {
    size_t slash = path.find('/');
    out.emplace_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

// Only GET gets an HTML body; HEAD gets the matching Content-Type, and other methods get just the
// Location.
void redirect(const Request& r, Response& w, const std::string& location) {
  w.headers.set("Location", location);
  w.status = 301;
  if (r.method == "GET" || r.method == "HEAD") {
    w.headers.set("Content-Type", "text/html; charset=utf-8");
  }
  if (r.method == "GET") w.body = "<a href=\"" + location + "\">Moved Permanently</a>.\n\n";
}

}  // namespace

void Router::handle(const std::string& method, const std::string& pattern, Handler handler) {
  assert(!pattern.empty() && pattern[0] == '/');
  Route route;
  route.method = method;
  route.handler = std::move(handler);
  std::vector<std::string> parts = splitSegments(pattern);
  // A trailing "" from splitSegments marks a subtree. The root "/" splits to {""} and so becomes a
  // subtree with no segments, which matches every path.
  if (parts.back().empty()) {
    route.subtree = true;
    parts.pop_back();
  }
  for (const std::string& p : parts) {
    Segment s;
    // Needs more than the two braces, so "{}" stays a literal segment.
    if (p.size() > 2 && p.front() == '{' && p.back() == '}') {
      s.wildcard = true;
      s.text = p.substr(1, p.size() - 2);
    } else {
      s.text = p;
    }
    route.segments.push_back(s);
  }
  routes_.push_back(std::move(route));
}

bool Router::matchPath(const Route& route, const std::vector<std::string>& segments,
                       std::map<std::string, std::string>* values) {
  // For the pattern "/dl/" (segments {"dl"}), the path "/dl" splits to {"dl"} and fails, while
  // "/dl/" gives {"dl", ""} and matches.
  if (route.subtree) {
    // "/a/" matches "/a/" and everything below; segments holds a trailing "".
    if (segments.size() < route.segments.size() + 1) return false;
  } else if (segments.size() != route.segments.size()) {
    return false;
  }
  for (size_t i = 0; i < route.segments.size(); ++i) {
    // Each segment is decoded on its own after splitting, so "a%2Fb" stays one segment with the
    // value "a/b"; a bad escape makes the route not match.
    auto decoded = percentDecode(segments[i], false);
    if (!decoded) return false;
    const Segment& s = route.segments[i];
    if (s.wildcard) {
      if (decoded->empty()) return false;
      if (values) (*values)[s.text] = *decoded;
    } else if (*decoded != s.text) {
      return false;
    }
  }
  return true;
}

bool Router::moreSpecific(const Route& a, const Route& b) {
  size_t n = std::min(a.segments.size(), b.segments.size());
  for (size_t i = 0; i < n; ++i) {
    bool aw = a.segments[i].wildcard, bw = b.segments[i].wildcard;
    // The first position where exactly one route has a wildcard decides. With no such position, a
    // non-subtree beats a subtree, then the longer pattern wins. "/api/sites/{id}" against "/"
    // compares no segments and wins by not being a subtree.
    if (aw != bw) return bw;  // a literal segment is more specific than a wildcard
  }
  if (a.subtree != b.subtree) return b.subtree;
  return a.segments.size() > b.segments.size();
}

void Router::serve(Request& r, Response& w) const {
  std::string clean = canonicalRequestPath(r.rawPath);
  // The comparison is against the still-encoded path, and the query is carried over unchanged.
  if (clean != r.rawPath) {
    std::string location = clean;
    if (!r.rawQuery.empty()) location += "?" + r.rawQuery;
    redirect(r, w, location);
    return;
  }
  std::vector<std::string> segments = splitSegments(clean);

  const Route* best = nullptr;
  std::set<std::string> allowed;
  for (const Route& route : routes_) {
    if (!matchPath(route, segments, nullptr)) continue;
    allowed.insert(route.method);
    // The Allow set counts every route whose path matches, whatever the request method.
    if (route.method == "GET") allowed.insert("HEAD");
    bool methodMatches = route.method == r.method || (route.method == "GET" && r.method == "HEAD");
    if (!methodMatches) continue;
    // An exact HEAD pattern beats a GET pattern serving HEAD.
    if (!best || moreSpecific(route, *best) ||
        (!moreSpecific(*best, route) && route.method == r.method && best->method != r.method)) {
      best = &route;
    }
  }
  if (best) {
    // The first pass gave no map, so wildcard values are filled in only for the winning route.
    matchPath(*best, segments, &r.pathValues);
    best->handler(r, w);
    return;
  }
  if (!allowed.empty()) {
    std::string allow;
    for (const std::string& m : allowed) {  // std::set keeps them sorted
      if (!allow.empty()) allow += ", ";
      allow += m;
    }
    w.headers.set("Allow", allow);
    writeTextError(w, 405, "Method Not Allowed");
    return;
  }
  writeTextError(w, 404, "404 page not found");
}

Handler Router::asHandler() const {
  return [this](Request& r, Response& w) { serve(r, w); };
}

}  // namespace quarn::http
