/*
 * Wraps the SQLite C API around one shared handle. Database owns the handle, a mutex and a cache
 * of prepared statements keyed by SQL text, and acquire() returns a Connection that holds the
 * mutex. Connection::prepare lends out a cached statement and marks it in use; the Statement's
 * destructor resets it and clears the flag, or finalizes a one-off. Bind failures are kept until
 * step reports them.
 */
#include "store/sqlite.h"

#include <sqlite3.h>

namespace quarn::store {

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(other.stmt_), inUse_(other.inUse_), failed_(other.failed_) {
  // Nulling the source's statement makes its destructor do nothing, so the flag is released, or
  // the one-off finalized, only once.
  other.stmt_ = nullptr;
}

Statement::~Statement() {
  if (stmt_ == nullptr) return;
  if (inUse_ == nullptr) {
    sqlite3_finalize(stmt_);
    return;
  }
  // Resetting closes any open result set and clearing drops old parameters before the flag lets
  // the next prepare of the same SQL reuse the statement.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  *inUse_ = false;
}

Statement& Statement::bind(int index, int64_t value) {
  // A failed bind only sets failed_, so binds can be chained; step reports the error before
  // running anything.
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) failed_ = true;
  return *this;
}

Statement& Statement::bind(int index, double value) {
  if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) failed_ = true;
  return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view need not outlive the call, and the
  // explicit length means no terminating NUL is needed.
  if (sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT,
                          SQLITE_UTF8) != SQLITE_OK) {
    failed_ = true;
  }
  return *this;
}

Statement& Statement::bindNull(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) failed_ = true;
  return *this;
}

Result<bool> Statement::step() {
  if (failed_) return Status::Error(sqlite3_errmsg(db_));
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return Status::Error(sqlite3_errmsg(db_));
}

Status Statement::run() {
  for (;;) {
    Result<bool> row = step();
    if (!row.ok()) return row.status();
    if (!row.value()) return Status::OK();
  }
}

int64_t Statement::int64(int column) const { return sqlite3_column_int64(stmt_, column); }

double Statement::real(int column) const { return sqlite3_column_double(stmt_, column); }

std::string Statement::text(int column) const {
  const unsigned char* p = sqlite3_column_text(stmt_, column);
  // SQL NULL gives a null pointer and reads as "". The length is taken after the text call, so
  // embedded NUL bytes are kept.
  if (p == nullptr) return "";
  return std::string(reinterpret_cast<const char*>(p),
                     static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

bool Statement::isNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

Statement::Type Statement::type(int column) const {
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER:
      return Type::kInteger;
    case SQLITE_FLOAT:
      return Type::kFloat;
    case SQLITE_TEXT:
      return Type::kText;
    case SQLITE_BLOB:
      return Type::kBlob;
    default:
      return Type::kNull;
  }
}

std::string Statement::columnName(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return name != nullptr ? name : "";
}

Result<Statement> Connection::prepare(std::string_view sql) {
  std::string key(sql);
  auto it = db_->cache_.find(key);
  // Only a cached statement nobody holds is lent out. If a Statement for the same SQL is still
  // alive, a fresh one is prepared below.
  if (it != db_->cache_.end() && !it->second.inUse) {
    it->second.inUse = true;
    return Statement(db_->db_, it->second.stmt, &it->second.inUse);
  }
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(db_->db_, sql.data(), static_cast<int>(sql.size()),
                              SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return Status::Error(db_->errorText());
  }
  // The one-off gets no flag, so its Statement finalizes it, and the cache entry stays with the
  // earlier borrower.
  if (it != db_->cache_.end()) return Statement(db_->db_, stmt, nullptr);  // nested use
  auto& cached = db_->cache_[std::move(key)];
  cached.stmt = stmt;
  cached.inUse = true;
  return Statement(db_->db_, stmt, &cached.inUse);
}

Status Connection::exec(const std::string& sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(db_->db_, sql.c_str(), nullptr, nullptr, &err);
  if (rc == SQLITE_OK) return Status::OK();
  std::string message = err != nullptr ? err : db_->errorText();
  sqlite3_free(err);
  return Status::Error(message);
}

int64_t Connection::lastInsertRowid() const { return sqlite3_last_insert_rowid(db_->db_); }

int64_t Connection::changes() const { return sqlite3_changes64(db_->db_); }

Result<std::unique_ptr<Database>> Database::open(const std::string& path) {
  sqlite3* handle = nullptr;
  int rc =
      sqlite3_open_v2(path.c_str(), &handle,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // Open can fail yet still return a handle, which carries the message and must be closed;
    // sqlite3_close_v2 accepts null.
    std::string message = handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
    sqlite3_close_v2(handle);
    return Status::Error(message);
  }
  std::unique_ptr<Database> db(new Database(handle));
  sqlite3_busy_timeout(handle, 5000);
  // The temporary Connection holds the mutex only for this statement. On failure db goes out of
  // scope and the destructor closes the handle.
  Status st = db->acquire().exec("PRAGMA journal_mode=WAL");
  if (!st.ok()) return st;
  return db;
}

Database::~Database() {
  // Cached statements are finalized before the handle is closed.
  for (auto& [sql, cached] : cache_) sqlite3_finalize(cached.stmt);
  sqlite3_close_v2(db_);
}

Connection Database::acquire() { return Connection(this, std::unique_lock<std::mutex>(mu_)); }

std::string Database::errorText() const { return sqlite3_errmsg(db_); }

}  // namespace quarn::store
