#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>

#include "master/server.h"
#include "platform/json/json.h"
#include "store/store.h"
#include "testing/temp_dir.h"

namespace quarn::testing {

// A Master over a fresh database file, its handler called directly (no
// network), with a monotonic clock the test moves by hand and a wall clock it
// may fix (wallNow; 0 is the real time).
class MasterFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = store::Store::Open(dir.file("q.db"));
    ASSERT_TRUE(s.ok()) << s.status().message();
    store = std::move(s).value();
    tree.files["index.html"] = "<html>";
    master::MasterOptions options;
    options.clock = [this] { return now; };
    options.wallClock = [this] { return wallNow != 0 ? wallNow : store::now(); };
    master = master::New(*store, tree, dir.path(), false, options);
    auto pw = master->Bootstrap();
    ASSERT_TRUE(pw.ok());
    password = pw.value();
    handler = master->Handler();
  }

  http::Response call(const std::string& method, const std::string& target,
                      const std::string& body = "", const std::string& token = "") {
    http::Request r;
    r.method = method;
    http::splitTarget(target, &r.rawPath, &r.rawQuery);
    r.path = http::percentDecode(r.rawPath, false).value_or(r.rawPath);
    r.body = body;
    if (!token.empty()) r.headers.set("Cookie", "quarn_session=" + token);
    http::Response w;
    handler(r, w);
    return w;
  }

  // Logs in as admin and returns the session token of the cookie.
  std::string login(const std::string& pw) {
    auto w = call("POST", "/api/admin/login", R"({"username":"admin","password":")" + pw + "\"}");
    EXPECT_EQ(w.status, 200) << w.body;
    std::string cookie = w.headers.get("Set-Cookie");
    std::smatch m;
    if (!std::regex_match(
            cookie, m,
            std::regex("quarn_session=([0-9a-f]{64}); Path=/; HttpOnly; SameSite=Lax"))) {
      ADD_FAILURE() << cookie;
      return "";
    }
    return m[1];
  }

  int64_t version() { return store->ConfigVersion().value(); }

  TempDir dir;
  std::unique_ptr<store::Store> store;
  http::FileTree tree;
  std::chrono::steady_clock::time_point now{std::chrono::hours(100)};
  int64_t wallNow = 0;
  std::unique_ptr<master::Master> master;
  http::Handler handler;
  std::string password;
};

// The same, logged in: api() calls with the administrator's session.
class AdminAPIFixture : public MasterFixture {
 protected:
  void SetUp() override {
    MasterFixture::SetUp();
    token = login(password);
  }
  http::Response api(const std::string& method, const std::string& target,
                     const std::string& body = "") {
    return call(method, target, body, token);
  }
  static json::Value body(const http::Response& w) { return json::decodeFirst(w.body).value(); }

  std::string token;
};

}  // namespace quarn::testing
