/*
 * Guards admin routes with the session cookie and writes the Set-Cookie headers that set or clear
 * it.
 */
#include "master/json_helpers.h"
#include "master/server.h"

namespace quarn::master {

namespace {
constexpr const char* kSessionCookie = "quarn_session";
}

// The wrapped handler runs only when the cookie is present and sess accepts its token; otherwise a
// 401 is written and next is never called.
http::Handler Master::requireAdmin(http::Handler next) {
  return [this, next = std::move(next)](http::Request& r, http::Response& w) {
    auto token = r.cookie(kSessionCookie);
    if (!token || !sess.valid(*token)) {
      writeErr(w, 401, "未登录或会话已过期");
      return;
    }
    next(r, w);
  };
}

void Master::setSession(http::Response& w, const std::string& token) {
  w.headers.add("Set-Cookie",
                std::string(kSessionCookie) + "=" + token + "; Path=/; HttpOnly; SameSite=Lax");
}

void Master::clearSession(http::Response& w) {
  w.headers.add("Set-Cookie", std::string(kSessionCookie) + "=; Path=/; Max-Age=0; HttpOnly");
}

}  // namespace quarn::master
