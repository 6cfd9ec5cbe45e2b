#pragma once

#include <cstdint>
#include <string>

#include "common/status.h"
#include "store/sqlite.h"

namespace quarn::store {

// Reads the columns of the current row left to right with strict typing: a
// NULL, or a value that is not a whole number where one is expected, fails the
// row (the first failure is kept in status()).
class RowReader {
 public:
  explicit RowReader(const Statement& stmt) : stmt_(stmt) {}

  int64_t int64();
  // An integer column that may hold NULL, read as 0.
  int64_t int64OrZero();
  // Unsigned values are stored bit for bit in SQLite's signed integers.
  uint64_t uint64() { return static_cast<uint64_t>(int64()); }
  double real();
  std::string text();
  // A boolean column: only the stored value 1 reads true.
  bool flag() { return int64() == 1; }

  const Status& status() const { return status_; }

 private:
  void fail(int column, const std::string& why);

  const Statement& stmt_;
  int column_ = 0;
  Status status_;
};

}  // namespace quarn::store
