/*
 * Authenticates node requests. The middleware extracts a token, looks its node up in the store,
 * and stores the node in the request context under a fixed key, where handlers read it later.
 * clientIP separately strips the port and brackets from the remote address.
 */
#include "master/node_auth.h"

#include <cassert>

#include "master/json_helpers.h"
#include "master/server.h"

namespace quarn::master {

namespace {
// Key of the authenticated node in the request's context.
constexpr const char* kNodeKey = "quarn.node";
}  // namespace

std::string bearerToken(const http::Request& r) {
  std::string auth = r.headers.get("Authorization");
  constexpr std::string_view kPrefix = "Bearer ";
  // Requiring more than the prefix means that "Bearer " with nothing after it falls back to the
  // query parameter.
  if (auth.size() > kPrefix.size() && auth.compare(0, kPrefix.size(), kPrefix) == 0) {
    return auth.substr(kPrefix.size());
  }
  return r.queryValue("token");
}

void withNode(http::Request& r, const store::Node& node) { r.context[kNodeKey] = node; }

const store::Node& nodeFrom(const http::Request& r) {
  auto it = r.context.find(kNodeKey);
  // Only valid for requests that passed requireNode; any_cast throws if the stored value has
  // another type.
  assert(it != r.context.end() && "nodeFrom outside requireNode");
  return std::any_cast<const store::Node&>(it->second);
}

std::string clientIP(const http::Request& r) {
  const std::string& addr = r.remoteAddr;
  if (!addr.empty() && addr[0] == '[') {
    size_t close = addr.find("]:");
    if (close != std::string::npos) return addr.substr(1, close - 1);
    return addr;
  }
  size_t colon = addr.rfind(':');
  // Two or more colons without brackets, as in a bare IPv6 address, leave no port to split off, so
  // the text is returned whole.
  if (colon == std::string::npos || addr.find(':') != colon) return addr;
  return addr.substr(0, colon);
}

http::Handler Master::requireNode(http::Handler next) {
  return [this, next = std::move(next)](http::Request& r, http::Response& w) {
    std::string token = bearerToken(r);
    if (token.empty()) {
      writeErr(w, 401, "缺少节点 token");
      return;
    }
    auto node = store.GetNodeByToken(token);
    if (!node.ok()) {
      writeErr(w, 401, "节点 token 无效");
      return;
    }
    withNode(r, node.value());
    next(r, w);
  };
}

}  // namespace quarn::master
