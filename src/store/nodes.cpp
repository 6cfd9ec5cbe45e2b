#include "store/row_reader.h"
#include "store/store.h"

namespace quarn::store {

namespace {

// id, name, token, last_seen, last_ip, agent_version: the columns every node
// read starts with.
void readNodeIdentity(RowReader& r, Node& n) {
  n.id = r.int64();
  n.name = r.text();
  n.token = r.text();
  n.lastSeen = r.int64();
  n.lastIP = r.text();
  n.agentVersion = r.text();
}

}  // namespace

Result<int64_t> Store::CreateNode(const std::string& name, const std::string& token) {
  auto conn = connection();
  if (!conn.ok()) return conn.status();
  auto stmt = conn.value().prepare("INSERT INTO nodes (name, token, created_at) VALUES (?,?,?)");
  if (!stmt.ok()) return stmt.status();
  Status st = stmt.value().bind(1, name).bind(2, token).bind(3, now()).run();
  if (!st.ok()) return st;
  return conn.value().lastInsertRowid();
}

Result<std::vector<Node>> Store::ListNodes() {
  auto conn = connection();
  if (!conn.ok()) return conn.status();
  auto stmt = conn.value().prepare(
      "SELECT id, name, token, last_seen, last_ip, agent_version, cpu_percent, mem_total, "
      "mem_used, disk_total, disk_used, edge_status, blacklisted, created_at FROM nodes "
      "ORDER BY id");
  if (!stmt.ok()) return stmt.status();
  std::vector<Node> nodes;
  for (;;) {
    auto row = stmt.value().step();
    if (!row.ok()) return row.status();
    if (!row.value()) break;
    RowReader r(stmt.value());
    Node n;
    readNodeIdentity(r, n);
    n.cpuPercent = r.real();
    n.memTotal = r.uint64();
    n.memUsed = r.uint64();
    n.diskTotal = r.uint64();
    n.diskUsed = r.uint64();
    n.edgeStatus = r.text();
    n.blacklistedNum = r.int64OrZero();
    n.createdAt = r.int64();
    if (!r.status().ok()) return r.status();
    nodes.push_back(std::move(n));
  }
  return nodes;
}

Result<Node> Store::GetNodeByToken(const std::string& token) {
  auto conn = connection();
  if (!conn.ok()) return conn.status();
  auto stmt = conn.value().prepare(
      "SELECT id, name, token, last_seen, last_ip, agent_version FROM nodes WHERE token=?");
  if (!stmt.ok()) return stmt.status();
  auto row = stmt.value().bind(1, token).step();
  if (!row.ok()) return row.status();
  if (!row.value()) return ErrNotFound();
  RowReader r(stmt.value());
  Node n;
  readNodeIdentity(r, n);
  if (!r.status().ok()) return r.status();
  return n;
}

Status Store::ResetNodeToken(int64_t id, const std::string& token) {
  auto conn = connection();
  if (!conn.ok()) return conn.status();
  auto stmt = conn.value().prepare("UPDATE nodes SET token=? WHERE id=?");
  if (!stmt.ok()) return stmt.status();
  Status st = stmt.value().bind(1, token).bind(2, id).run();
  if (!st.ok()) return st;
  if (conn.value().changes() == 0) return ErrNotFound();
  return Status::OK();
}

Status Store::DeleteNode(int64_t id) {
  auto conn = connection();
  if (!conn.ok()) return conn.status();
  {
    auto stmt = conn.value().prepare("DELETE FROM site_nodes WHERE node_id=?");
    if (!stmt.ok()) return stmt.status();
    Status st = stmt.value().bind(1, id).run();
    if (!st.ok()) return st;
  }
  auto stmt = conn.value().prepare("DELETE FROM nodes WHERE id=?");
  if (!stmt.ok()) return stmt.status();
  Status st = stmt.value().bind(1, id).run();
  if (!st.ok()) return st;
  if (conn.value().changes() == 0) return ErrNotFound();
  return Status::OK();
}

Result<int64_t> Store::NodeHeartbeat(int64_t id, const std::string& ip, const Heartbeat& hb) {
  {
    auto conn = connection();
    if (!conn.ok()) return conn.status();
    auto stmt = conn.value().prepare(
        "UPDATE nodes SET last_seen=?, last_ip=?, cpu_percent=?, mem_total=?, mem_used=?, "
        "disk_total=?, disk_used=?, edge_status=?, agent_version=?, blacklisted=? WHERE id=?");
    if (!stmt.ok()) return stmt.status();
    Statement& s = stmt.value();
    s.bind(1, now()).bind(2, ip).bind(3, hb.cpuPercent);
    s.bind(4, static_cast<int64_t>(hb.memTotal)).bind(5, static_cast<int64_t>(hb.memUsed));
    s.bind(6, static_cast<int64_t>(hb.diskTotal)).bind(7, static_cast<int64_t>(hb.diskUsed));
    s.bind(8, hb.edgeStatus).bind(9, hb.agentVersion).bind(10, hb.blacklisted).bind(11, id);
    Status st = s.run();
    if (!st.ok()) return st;
  }
  return ConfigVersion();
}

}  // namespace quarn::store
