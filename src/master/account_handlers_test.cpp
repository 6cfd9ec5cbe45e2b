/*
 * Drives the master's HTTP handler through MasterFixture to check bootstrap, login, session
 * guarding and expiry, password change, oversized bodies and the unguarded routes. The fixture
 * supplies the bootstrap password, a login helper that returns the session token, call() for
 * requests with an optional token, and an adjustable clock now.
 */
#include <gtest/gtest.h>

#include <regex>

#include "master/passwords.h"
#include "master/server.h"
#include "testing/master_fixture.h"

namespace quarn::master {
namespace {

using namespace std::chrono_literals;

using AccountTest = testing::MasterFixture;

TEST_F(AccountTest, BootstrapCreatesAdminOnce) {
  // The bootstrap password is exactly twelve lowercase hex digits.
  EXPECT_TRUE(std::regex_match(password, std::regex("[0-9a-f]{12}")));
  auto admin = store->GetAdmin("admin");
  ASSERT_TRUE(admin.ok());
  EXPECT_EQ(admin.value().id, 1);
  EXPECT_TRUE(checkPassword(admin.value().passwordHash, password));
  // A second Bootstrap finds the admin already there and returns an empty password.
  EXPECT_EQ(master->Bootstrap().value(), "");
}

TEST_F(AccountTest, LoginMeLogout) {
  std::string token = login(password);
  auto me = call("GET", "/api/admin/me", "", token);
  EXPECT_EQ(me.status, 200);
  EXPECT_EQ(me.body, "{\"username\":\"admin\"}\n");
  EXPECT_EQ(me.headers.get("Content-Type"), "application/json; charset=utf-8");

  std::string other = login(password);
  // Each login makes a fresh token, and logging out one leaves the other valid.
  EXPECT_NE(token, other);
  auto out = call("POST", "/api/admin/logout", "", token);
  EXPECT_EQ(out.status, 200);
  EXPECT_EQ(out.body, "{\"ok\":\"1\"}\n");
  // The clearing cookie expires at once through Max-Age=0.
  EXPECT_EQ(out.headers.get("Set-Cookie"), "quarn_session=; Path=/; Max-Age=0; HttpOnly");
  EXPECT_EQ(call("GET", "/api/admin/me", "", token).status, 401);
  EXPECT_EQ(call("GET", "/api/admin/me", "", other).status, 200);
}

TEST_F(AccountTest, LoginFailures) {
  struct Case {
    std::string body;
    int status;
    std::string answer;
  } cases[] = {
      {R"({"username":"admin","password":"wrong"})", 401, R"({"error":"用户名或密码错误"})"},
      {R"({"username":"Admin","password":")" + password + "\"}", 401,
       R"({"error":"用户名或密码错误"})"},
      {R"({"password":")" + password + "\"}", 401, R"({"error":"用户名或密码错误"})"},
      {"", 400, R"({"error":"请求体 JSON 无效: EOF"})"},
      {R"({"username":1})", 400, ""},
  };
  // Every failure, whether a wrong password, a name in the wrong case, a missing name or malformed
  // JSON, sets no session cookie.
  for (const auto& c : cases) {
    auto w = call("POST", "/api/admin/login", c.body);
    EXPECT_EQ(w.status, c.status) << c.body;
    if (!c.answer.empty()) {
      EXPECT_EQ(w.body, c.answer + "\n") << c.body;
    }
    EXPECT_FALSE(w.headers.has("Set-Cookie"));
  }
  // Keys match without regard to case.
  auto w =
      call("POST", "/api/admin/login", R"({"USERNAME":"admin","Password":")" + password + "\"}");
  EXPECT_EQ(w.status, 200);
}

TEST_F(AccountTest, GuardRefusesMissingForeignAndExpiredSessions) {
  const char* unauthorized = "{\"error\":\"未登录或会话已过期\"}\n";
  EXPECT_EQ(call("GET", "/api/admin/me").body, unauthorized);
  // A well-formed but unknown token is refused the same way as no cookie.
  EXPECT_EQ(call("GET", "/api/admin/me", "", std::string(64, 'a')).body, unauthorized);
  auto logout = call("POST", "/api/admin/logout");
  // Logout is itself guarded, so without a session it answers 401 and clears nothing.
  EXPECT_EQ(logout.status, 401);
  EXPECT_FALSE(logout.headers.has("Set-Cookie"));

  std::string token = login(password);
  // A session lives exactly 24 hours: still valid at the boundary, expired one second later.
  now += 24h;
  EXPECT_EQ(call("GET", "/api/admin/me", "", token).status, 200);
  now += 1s;
  auto expired = call("GET", "/api/admin/me", "", token);
  EXPECT_EQ(expired.status, 401);
  EXPECT_EQ(expired.body, unauthorized);
  // The expired session is removed when it is checked, not just refused.
  EXPECT_EQ(master->sess.size(), 0u);
}

TEST_F(AccountTest, PasswordChangeChecksInOrder) {
  std::string token = login(password);
  struct Case {
    std::string body;
    int status;
    std::string answer;
  } cases[] = {
      // The length test comes before the old password is looked at.
      {R"({"old_password":"wrong","new_password":"12345"})", 400, R"({"error":"新密码至少 6 位"})"},
      {R"({"old_password":"wrong","new_password":"123456"})", 400, R"({"error":"旧密码错误"})"},
      {R"({"old_password":")" + password + R"(","new_password":")" + std::string(73, 'x') + "\"}",
       500, R"({"error":"bcrypt: password length exceeds 72 bytes"})"},
      {"{", 400, R"({"error":"请求体 JSON 无效: unexpected EOF"})"},
  };
  for (const auto& c : cases) {
    // Each case expects one exact answer; the 73-byte password passes the old-password check and
    // fails only at hashing.
    auto w = call("POST", "/api/admin/password", c.body, token);
    EXPECT_EQ(w.status, c.status) << c.body;
    EXPECT_EQ(w.body, c.answer + "\n") << c.body;
  }
  // Without a token the guard answers 401 before the body is looked at.
  EXPECT_EQ(call("POST", "/api/admin/password", "{}").status, 401);

  // Two CJK characters are six bytes: long enough.
  auto ok = call("POST", "/api/admin/password",
                 R"({"old_password":")" + password + R"(","new_password":"密码"})", token);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "{\"ok\":\"1\"}\n");
  EXPECT_EQ(call("GET", "/api/admin/me", "", token).status, 200);  // the session stays
  // After the change the old password no longer logs in, and the new one does.
  EXPECT_EQ(
      call("POST", "/api/admin/login", R"({"username":"admin","password":")" + password + "\"}")
          .status,
      401);
  login("密码");
}

TEST_F(AccountTest, OversizedBodyIsRefusedAndClosesTheConnection) {
  http::Request r;
  r.method = "POST";
  r.rawPath = r.path = "/api/admin/login";
  r.body = std::string(http::kMaxBodyBytes, ' ');
  // Setting bodyTooLarge alone makes the JSON read fail with the size error and marks the
  // connection for closing.
  r.bodyTooLarge = true;
  http::Response w;
  handler(r, w);
  EXPECT_EQ(w.status, 400);
  EXPECT_EQ(w.body, "{\"error\":\"请求体 JSON 无效: http: request body too large\"}\n");
  EXPECT_TRUE(w.closeConnection);
}

TEST_F(AccountTest, HealthzAndPanelFiles) {
  auto health = call("GET", "/healthz?x=1");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.body, "ok");
  // The health answer is plain text with no Content-Type header.
  EXPECT_FALSE(health.headers.has("Content-Type"));

  auto page = call("GET", "/");
  EXPECT_EQ(page.status, 200);
  // The panel page is served with caching disabled.
  EXPECT_EQ(page.headers.get("Cache-Control"), "no-cache, no-store, must-revalidate");
  EXPECT_EQ(call("GET", "/api/admin/login").status, 404);     // only POST exists: the file server
  EXPECT_EQ(call("GET", "/api/sites").status, 401);           // a guarded route
  EXPECT_EQ(call("GET", "/api/install-jobs/1").status, 404);  // not built yet: no route
}

}  // namespace
}  // namespace quarn::master
