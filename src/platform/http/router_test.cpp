/*
 * Tests the router against a fixed route table in which each handler writes its tag and any path
 * values, so the body shows which route ran. The local serve() builds a request the way the server
 * does, splitting the target and decoding the path, and returns the response for checking.
 */
#include "platform/http/router.h"

#include <gtest/gtest.h>

namespace quarn::http {
namespace {

// Path values are appended in the map's key order, giving bodies such as "get id=7".
Handler tag(const std::string& name) {
  return [name](Request& r, Response& w) {
    w.body = name;
    for (const auto& [k, v] : r.pathValues) w.body += " " + k + "=" + v;
  };
}

Response serve(const Router& router, const std::string& method, const std::string& target) {
  Request r;
  r.method = method;
  splitTarget(target, &r.rawPath, &r.rawQuery);
  // Falls back to the raw path when decoding fails; the router reads only method, rawPath and
  // rawQuery.
  r.path = percentDecode(r.rawPath, false).value_or(r.rawPath);
  Response w;
  router.serve(r, w);
  return w;
}

class RouterTest : public ::testing::Test {
 protected:
  // The catch-all GET "/" route means every path matches some route, so unknown paths reach
  // "files" or get 405, never 404.
  void SetUp() override {
    router.handle("GET", "/api/sites", tag("list"));
    router.handle("POST", "/api/sites", tag("create"));
    router.handle("GET", "/api/sites/{id}", tag("get"));
    router.handle("PUT", "/api/sites/{id}", tag("update"));
    router.handle("POST", "/api/sites/{id}/acme-issue", tag("issue"));
    router.handle("GET", "/api/admin/me", tag("me"));
    router.handle("GET", "/healthz", tag("health"));
    router.handle("GET", "/", tag("files"));
  }
  Router router;
};

TEST_F(RouterTest, MostSpecificPatternWins) {
  struct Case {
    const char* method;
    const char* target;
    const char* body;
  } cases[] = {
      {"GET", "/api/sites", "list"},
      {"POST", "/api/sites", "create"},
      {"GET", "/api/sites/7", "get id=7"},
      {"GET", "/api/sites/%37", "get id=7"},      // wildcards are percent-decoded
      {"GET", "/api/sites/a%2Fb", "get id=a/b"},  // an encoded slash stays in its segment
      {"PUT", "/api/sites/+7", "update id=+7"},
      {"POST", "/api/sites/3/acme-issue", "issue id=3"},
      {"GET", "/api/sites/", "files"},  // a wildcard never matches an empty segment
      {"GET", "/api/sites/1/2", "files"},
      {"GET", "/api/other", "files"},
      {"GET", "/", "files"},
      {"GET", "/healthz?x=1", "health"},
  };
  // "/api/sites/1/2" has one segment too many for every specific pattern, so only the "/" subtree
  // takes it. "PUT /api/sites/+7" shows that '+' is not a space in paths.
  for (const auto& c : cases) {
    Response w = serve(router, c.method, c.target);
    EXPECT_EQ(w.status, 200) << c.method << " " << c.target;
    EXPECT_EQ(w.body, c.body) << c.method << " " << c.target;
  }
}

TEST_F(RouterTest, GetPatternsServeHead) {
  // HEAD reaches the GET route's handler, which still writes its body.
  Response w = serve(router, "HEAD", "/api/sites");
  EXPECT_EQ(w.body, "list");  // the server drops the body of a HEAD answer
  EXPECT_EQ(serve(router, "HEAD", "/anything").body, "files");
}

TEST_F(RouterTest, MethodNotAllowedListsSortedMethods) {
  struct Case {
    const char* method;
    const char* target;
    const char* allow;
  } cases[] = {
      {"POST", "/api/admin/me", "GET, HEAD"},
      {"DELETE", "/api/sites", "GET, HEAD, POST"},
      {"DELETE", "/api/sites/5", "GET, HEAD, PUT"},
      {"PUT", "/nowhere", "GET, HEAD"},
  };
  // "/nowhere" matches only the "/" GET route, so PUT there lists GET and HEAD instead of giving
  // 404.
  for (const auto& c : cases) {
    Response w = serve(router, c.method, c.target);
    EXPECT_EQ(w.status, 405) << c.target;
    EXPECT_EQ(w.headers.get("Allow"), c.allow) << c.target;
    EXPECT_EQ(w.body, "Method Not Allowed\n");
    EXPECT_EQ(w.headers.get("Content-Type"), "text/plain; charset=utf-8");
  }
}

TEST_F(RouterTest, UncleanPathsRedirectToCleanForm) {
  struct Case {
    const char* method;
    const char* target;
    const char* location;
  } cases[] = {
      {"GET", "/api//sites", "/api/sites"},
      {"GET", "/api/./sites", "/api/sites"},
      {"GET", "/a/../api/sites?x=1", "/api/sites?x=1"},
      {"POST", "/api/sites/../sites", "/api/sites"},
      {"GET", "/../..", "/"},
      {"GET", "/x//", "/x/"},
  };
  // Redirects happen before any matching, so POST requests and unrouted paths are redirected too.
  for (const auto& c : cases) {
    Response w = serve(router, c.method, c.target);
    EXPECT_EQ(w.status, 301) << c.target;
    EXPECT_EQ(w.headers.get("Location"), c.location) << c.target;
  }
  EXPECT_EQ(serve(router, "GET", "/a//b").body, "<a href=\"/a/b\">Moved Permanently</a>.\n\n");
  // Only GET receives the HTML link body.
  EXPECT_EQ(serve(router, "POST", "/a//b").body, "");
}

// Without a catch-all route, a path that no pattern matches under any method gets 404 and the
// plain-text body.
TEST(RouterNotFoundTest, NoPatternAtAll) {
  Router router;
  router.handle("GET", "/only", tag("only"));
  Response w = serve(router, "GET", "/other");
  EXPECT_EQ(w.status, 404);
  EXPECT_EQ(w.body, "404 page not found\n");
}

TEST(RouterSubtreeTest, TrailingSlashPatternMatchesBelow) {
  Router router;
  router.handle("GET", "/dl/", tag("tree"));
  router.handle("GET", "/dl/{file}", tag("file"));
  // Both routes match "/dl/a"; once the segments tie, the wildcard route wins because a
  // non-subtree beats a subtree.
  EXPECT_EQ(serve(router, "GET", "/dl/a").body, "file file=a");
  EXPECT_EQ(serve(router, "GET", "/dl/a/b").body, "tree");
  EXPECT_EQ(serve(router, "GET", "/dl/").body, "tree");
  // "/dl" has no trailing empty segment, so the subtree route does not match it.
  EXPECT_EQ(serve(router, "GET", "/dl").status, 404);
}

}  // namespace
}  // namespace quarn::http
