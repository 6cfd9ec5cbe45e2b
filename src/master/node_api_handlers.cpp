#include "master/configbuild.h"
#include "master/json_helpers.h"
#include "master/node_auth.h"
#include "master/server.h"

namespace quarn::master {
namespace {

struct StatsReport {
  std::vector<store::StatRecord> records;
};

}  // namespace
}  // namespace quarn::master

namespace quarn::json {
template <>
struct Schema<master::StatsReport> {
  static constexpr auto fields = std::make_tuple(field("records", &master::StatsReport::records));
};
}  // namespace quarn::json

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
  answer["now"] = wallClock_();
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

void Master::handleNodeStats(http::Request& r, http::Response& w) {
  StatsReport report;
  if (!readJSON(w, r, report)) return;
  const int64_t nodeID = nodeFrom(r).id;
  for (store::StatRecord& rec : report.records) rec.nodeID = nodeID;
  if (Status st = store.AddStats(report.records); !st.ok()) {
    writeErr(w, 500, st.message());
    return;
  }
  json::Value answer = json::Value::object();
  answer["accepted"] = static_cast<int64_t>(report.records.size());
  writeOK(w, answer);
}

}  // namespace quarn::master
