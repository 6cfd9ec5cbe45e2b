#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

namespace quarn::testing {

// A second, independent connection to a database file, to look at what the
// store wrote or to plant what it must cope with.
class RawDB {
 public:
  explicit RawDB(const std::string& path) {
    sqlite3_open(path.c_str(), &db_);
    sqlite3_busy_timeout(db_, 5000);
  }
  ~RawDB() { sqlite3_close(db_); }
  RawDB(const RawDB&) = delete;
  RawDB& operator=(const RawDB&) = delete;

  // Runs SQL; returns "" or the error text.
  std::string exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) == SQLITE_OK) return "";
    std::string message = err ? err : "error";
    sqlite3_free(err);
    return message;
  }

  // Each row as its columns joined with "|" (NULL as "NULL").
  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      return {"PREPARE FAILED: " + std::string(sqlite3_errmsg(db_))};
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        if (i) row += "|";
        const unsigned char* t = sqlite3_column_text(st, i);
        row += t ? reinterpret_cast<const char*>(t) : "NULL";
      }
      out.push_back(row);
    }
    sqlite3_finalize(st);
    return out;
  }

  // The first column of the first row, "" when there is none.
  std::string value(const std::string& sql) {
    auto r = rows(sql);
    if (r.empty()) return "";
    return r[0].substr(0, r[0].find('|'));
  }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace quarn::testing
