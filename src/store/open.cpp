/*
 * Opens the store on a database file and brings its schema up to date: the schema script runs
 * first, then every listed column that a table lacks is added. A failure in either step closes the
 * store and returns the error. After Close, connection() fails, and so does every method that
 * needs one.
 */
#include <chrono>

#include "store/schema.h"
#include "store/store.h"

namespace quarn::store {

Status ErrNotFound() { return Status::NotFound("记录不存在"); }

int64_t now() {
  using namespace std::chrono;
  // Whole seconds since the Unix epoch, the unit the store writes into its time columns.
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

Result<std::unique_ptr<Store>> Store::Open(const std::string& path) {
  auto db = Database::open(path);
  if (!db.ok()) return db.status();
  std::unique_ptr<Store> store(new Store(std::move(db).value()));
  Status st = store->migrate();
  if (!st.ok()) {
    store->Close();
    return st;
  }
  return store;
}

Status Store::Close() {
  db_.reset();
  return Status::OK();
}

Result<Connection> Store::connection() {
  if (!db_) return Status::Error("sql: database is closed");
  return db_->acquire();
}

Status Store::migrate() {
  {
    auto conn = connection();
    if (!conn.ok()) return conn.status();
    Status st = conn.value().exec(kSchemaScript);
    if (!st.ok()) return st;
  }
  return ensureColumns();
}

Status Store::ensureColumns() {
  auto conn = connection();
  if (!conn.ok()) return conn.status();
  Connection& c = conn.value();
  for (const AddedColumn& col : kAddedColumns) {
    bool present = false;
    {
      auto stmt = c.prepare(std::string("PRAGMA table_info(") + col.table + ")");
      if (!stmt.ok()) return stmt.status();
      for (;;) {
        auto row = stmt.value().step();
        if (!row.ok()) return row.status();
        if (!row.value()) break;
        if (stmt.value().text(1) == col.column) present = true;
      }
    }
    if (present) continue;
    Status st = c.exec(std::string("ALTER TABLE ") + col.table + " ADD COLUMN " + col.column + " " +
                       col.definition);
    if (!st.ok()) return st;
  }
  return Status::OK();
}

}  // namespace quarn::store
