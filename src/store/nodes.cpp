/*
 * Keeps the node rows of the store: registration with a name and token, listing, token lookup,
 * token reset, deletion and heartbeat updates. Every method takes a connection from the Store and
 * reports failures as a Status or Result. Reads go through RowReader, and readNodeIdentity must
 * run first because the six identity columns lead every SELECT here. None of these methods raises
 * the configuration version; the heartbeat only reads it back.
 */
#include "store/row_reader.h"
#include "store/store.h"

namespace quarn::store {

namespace {

// id, name, token, last_seen, last_ip, agent_version: the columns every node
// read starts with.
void readNodeIdentity(RowReader& r, Node& n) {
  // Reads strictly in column order, so each SELECT must keep these six columns first and in this
  // order; a NULL in any of them fails the row through the reader's status.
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
  Status st = conn.value().run("INSERT INTO nodes (name, token, created_at) VALUES (?,?,?)", name,
                               token, now());
  if (!st.ok()) return st;
  // A taken name or token fails the insert on the table's UNIQUE constraints before this point, so
  // no id is returned for it.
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
    // blacklisted is an added column, so NULL reads as 0 here, while a NULL in any other column
    // fails the whole list.
    n.blacklistedNum = r.int64OrZero();
    n.createdAt = r.int64();
    // Checked once after all columns: the reader keeps only the first failure, and reads after it
    // just return 0 or empty text.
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
  // Unlike run, runOnRow reports NotFound when no node has this id.
  return runOnRow("UPDATE nodes SET token=? WHERE id=?", token, id);
}

Status Store::DeleteNode(int64_t id) {
  // Assignments go first; a second delete of the same id passes this step and then fails in
  // runOnRow with NotFound.
  Status st = run("DELETE FROM site_nodes WHERE node_id=?", id);
  if (!st.ok()) return st;
  return runOnRow("DELETE FROM nodes WHERE id=?", id);
}

Result<int64_t> Store::NodeHeartbeat(int64_t id, const std::string& ip, const Heartbeat& hb) {
  // Unsigned figures are stored bit for bit in the signed integer columns.
  auto bits = [](uint64_t v) { return static_cast<int64_t>(v); };
  // Plain run: an unknown id updates nothing and still answers with the version.
  Status st =
      run("UPDATE nodes SET last_seen=?, last_ip=?, cpu_percent=?, mem_total=?, mem_used=?, "
          "disk_total=?, disk_used=?, edge_status=?, agent_version=?, blacklisted=? WHERE id=?",
          now(), ip, hb.cpuPercent, bits(hb.memTotal), bits(hb.memUsed), bits(hb.diskTotal),
          bits(hb.diskUsed), hb.edgeStatus, hb.agentVersion, hb.blacklisted, id);
  if (!st.ok()) return st;
  // The answer is the current configuration version, which the heartbeat itself never changes.
  return ConfigVersion();
}

}  // namespace quarn::store
