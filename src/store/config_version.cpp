/*
 * Keeps a single counter row (id 1), which the store's write paths increment through BumpConfig.
 */
#include "store/store.h"

namespace quarn::store {

Result<int64_t> Store::ConfigVersion() {
  auto conn = connection();
  if (!conn.ok()) return conn.status();
  auto stmt = conn.value().prepare("SELECT version FROM config_state WHERE id=1");
  if (!stmt.ok()) return stmt.status();
  auto row = stmt.value().step();
  if (!row.ok()) return row.status();
  if (!row.value()) return Status::Error("sql: no rows in result set");
  return stmt.value().int64(0);
}

Result<int64_t> Store::BumpConfig() {
  Status st = run("UPDATE config_state SET version=version+1 WHERE id=1");
  if (!st.ok()) return st;
  // Reads the value back after incrementing it. With no row, the update changes nothing and this
  // returns the no rows error.
  return ConfigVersion();
}

}  // namespace quarn::store
