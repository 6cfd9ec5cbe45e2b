#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/status.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quarn::store {

class Connection;

// A prepared statement taken from the connection's cache. It is reset (its
// result set closed, its parameters cleared) when it goes out of scope, so
// the next statement never waits on an open result set.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  ~Statement();

  // Parameters are numbered from 1.
  Statement& bind(int index, int64_t value);
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view value);
  Statement& bindNull(int index);

  // Advances to the next row: true when there is one, false at the end.
  Result<bool> step();
  // Steps to the end, for statements that return no rows.
  Status run();

  // Columns are numbered from 0.
  int64_t int64(int column) const;
  double real(int column) const;
  std::string text(int column) const;
  bool isNull(int column) const;
  enum class Type { kInteger, kFloat, kText, kBlob, kNull };
  Type type(int column) const;
  std::string columnName(int column) const;

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt, bool* inUse) : db_(db), stmt_(stmt), inUse_(inUse) {}

  sqlite3* db_;
  sqlite3_stmt* stmt_;
  bool* inUse_;  // the cache's flag; nullptr for a one-off statement we own
  bool failed_ = false;
};

class Database;

// Exclusive use of the one connection for as long as it lives.
class Connection {
 public:
  Connection(Connection&&) = default;
  ~Connection() = default;

  Result<Statement> prepare(std::string_view sql);
  // Prepares sql, binds the arguments to its parameters in order and steps it
  // to the end (for statements that return no rows).
  template <class... Args>
  Status run(std::string_view sql, const Args&... args) {
    auto stmt = prepare(sql);
    if (!stmt.ok()) return stmt.status();
    int index = 0;
    (stmt.value().bind(++index, args), ...);
    return stmt.value().run();
  }
  // Runs a script of statements separated by ";" in auto-commit mode; the
  // first failing statement stops it.
  Status exec(const std::string& sql);
  int64_t lastInsertRowid() const;
  int64_t changes() const;

 private:
  friend class Database;
  Connection(Database* db, std::unique_lock<std::mutex> lock) : db_(db), lock_(std::move(lock)) {}

  Database* db_;
  std::unique_lock<std::mutex> lock_;
};

// One SQLite connection shared by the whole process: every statement runs
// while holding its mutex, one at a time.
class Database {
 public:
  // Opens the file (created when missing) with a 5,000 ms busy time-out and
  // the write-ahead log.
  static Result<std::unique_ptr<Database>> open(const std::string& path);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  Connection acquire();

 private:
  friend class Connection;
  explicit Database(sqlite3* db) : db_(db) {}
  std::string errorText() const;

  sqlite3* db_;
  std::mutex mu_;
  struct Cached {
    sqlite3_stmt* stmt = nullptr;
    bool inUse = false;
  };
  std::unordered_map<std::string, Cached> cache_;
};

}  // namespace quarn::store
