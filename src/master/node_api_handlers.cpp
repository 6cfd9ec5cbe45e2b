#include "master/configbuild.h"
#include "master/json_helpers.h"
#include "master/node_auth.h"
#include "master/server.h"

namespace quarn::master {

void Master::handleNodeHeartbeat(http::Request& r, http::Response& w) {
  store::Heartbeat hb;
  if (!readJSON(w, r, hb)) return;
  const store::Node& node = nodeFrom(r);
  auto version = store.NodeHeartbeat(node.id, clientIP(r), hb);
  if (!version.ok()) {
    writeErr(w, 500, version.status().message());
    return;
  }
  json::Value answer = json::Value::object();
  answer["config_version"] = version.value();
  answer["now"] = store::now();
  writeOK(w, answer);
}

void Master::handleNodeConfig(http::Request& r, http::Response& w) {
  auto version = store.ConfigVersion();
  if (!version.ok()) {
    writeErr(w, 500, version.status().message());
    return;
  }
  auto doc = buildConfig(store, nodeFrom(r), version.value());
  if (!doc.ok()) {
    writeErr(w, 500, doc.status().message());
    return;
  }
  writeOK(w, doc.value());
}

}  // namespace quarn::master
