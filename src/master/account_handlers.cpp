/*
 * Handles the admin login, logout, identity and password-change endpoints, reading JSON bodies,
 * checking passwords against the stored hash and creating or destroying sessions through sess.
 */
#include "master/json_helpers.h"
#include "master/passwords.h"
#include "master/server.h"

namespace quarn::master {

namespace {

struct LoginRequest {
  std::string username;
  std::string password;
};

struct PasswordChangeRequest {
  std::string old_password;
  std::string new_password;
};

// Measured in bytes, so six ASCII characters or two three-byte UTF-8 characters both pass.
constexpr size_t kMinPasswordBytes = 6;
// The account that the first start creates; the password change applies to it.
constexpr int64_t kAdminID = 1;

}  // namespace
}  // namespace quarn::master

namespace quarn::json {
template <>
struct Schema<master::LoginRequest> {
  static constexpr auto fields =
      std::make_tuple(field("username", &master::LoginRequest::username),
                      field("password", &master::LoginRequest::password));
};
template <>
struct Schema<master::PasswordChangeRequest> {
  static constexpr auto fields =
      std::make_tuple(field("old_password", &master::PasswordChangeRequest::old_password),
                      field("new_password", &master::PasswordChangeRequest::new_password));
};
}  // namespace quarn::json

namespace quarn::master {

void Master::handleLogin(http::Request& r, http::Response& w) {
  LoginRequest body;
  if (!readJSON(w, r, body)) return;
  auto admin = store.GetAdmin(body.username);
  // An unknown name and a wrong password give the same 401, so the answer never tells which one
  // failed.
  if (!admin.ok() || !checkPassword(admin.value().passwordHash, body.password)) {
    writeErr(w, 401, "用户名或密码错误");
    return;
  }
  // A session is created only after the password matches; its token goes out as a cookie through
  // setSession.
  auto token = sess.create();
  if (!token.ok()) {
    writeErr(w, 500, token.status().message());
    return;
  }
  setSession(w, token.value());
  writeOK(w, okValue());
}

void Master::handleLogout(http::Request& r, http::Response& w) {
  if (auto token = r.cookie("quarn_session")) sess.destroy(*token);
  clearSession(w);
  writeOK(w, okValue());
}

void Master::handleMe(http::Request&, http::Response& w) {
  json::Value v = json::Value::object();
  // The name is fixed rather than read from the session.
  v["username"] = "admin";
  writeOK(w, v);
}

void Master::handlePassword(http::Request& r, http::Response& w) {
  PasswordChangeRequest body;
  if (!readJSON(w, r, body)) return;
  if (body.new_password.size() < kMinPasswordBytes) {
    writeErr(w, 400, "新密码至少 6 位");
    return;
  }
  // The account is looked up by the name "admin" but updated by kAdminID, so the two refer to one
  // account only while that admin has id 1.
  auto admin = store.GetAdmin("admin");
  if (!admin.ok() || !checkPassword(admin.value().passwordHash, body.old_password)) {
    writeErr(w, 400, "旧密码错误");
    return;
  }
  // Hashing can fail, for instance on a new password longer than 72 bytes, which answers 500.
  auto hash = hashPassword(body.new_password);
  if (!hash.ok()) {
    writeErr(w, 500, hash.status().message());
    return;
  }
  Status st = store.UpdateAdminPassword(kAdminID, hash.value());
  if (!st.ok()) {
    writeErr(w, 500, st.message());
    return;
  }
  writeOK(w, okValue());
}

}  // namespace quarn::master
