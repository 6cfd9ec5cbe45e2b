/*
 * Performs strict typed reads of one result row, one column per call, left to right. Each read
 * converts from the stored SQLite type only where the value is exact. Otherwise it records a scan
 * error naming the column index and name and returns 0 or an empty string, so callers check
 * status() once after the whole row.
 */
#include "store/row_reader.h"

#include <charconv>
#include <cmath>

namespace quarn::store {

void RowReader::fail(int column, const std::string& why) {
  // Keeps the first error; later failures in the same row are dropped.
  if (!status_.ok()) return;
  status_ = Status::Error("sql: Scan error on column index " + std::to_string(column) +
                          ", name \"" + stmt_.columnName(column) + "\": " + why);
}

int64_t RowReader::int64() {
  int c = column_++;
  switch (stmt_.type(c)) {
    case Statement::Type::kInteger:
      return stmt_.int64(c);
    case Statement::Type::kNull:
      fail(c, "converting NULL to int64 is unsupported");
      return 0;
    case Statement::Type::kFloat: {
      double d = stmt_.real(c);
      // A float counts only when whole and within about ±9.2e18, inside the int64 range: 3.0 reads
      // 3, while 3.5 fails.
      if (std::trunc(d) == d && std::fabs(d) < 9.2e18) return static_cast<int64_t>(d);
      fail(c, "converting driver.Value type float64 to a int64: invalid syntax");
      return 0;
    }
    case Statement::Type::kText:
    case Statement::Type::kBlob: {
      std::string t = stmt_.text(c);
      int64_t v = 0;
      auto res = std::from_chars(t.data(), t.data() + t.size(), v);
      // The whole text must be the number: "42" reads 42, while "", "42x" and " 42" fail.
      if (res.ec == std::errc() && res.ptr == t.data() + t.size() && !t.empty()) return v;
      fail(c, "converting driver.Value type string (\"" + t + "\") to a int64: invalid syntax");
      return 0;
    }
  }
  return 0;
}

int64_t RowReader::int64OrZero() {
  // Peeks without consuming, so a value that is not NULL still goes through every check of int64.
  if (stmt_.type(column_) == Statement::Type::kNull) {
    ++column_;
    return 0;
  }
  return int64();
}

double RowReader::real() {
  int c = column_++;
  switch (stmt_.type(c)) {
    case Statement::Type::kInteger:
    case Statement::Type::kFloat:
      return stmt_.real(c);
    case Statement::Type::kNull:
      fail(c, "converting NULL to float64 is unsupported");
      return 0;
    case Statement::Type::kText:
    case Statement::Type::kBlob: {
      std::string t = stmt_.text(c);
      char* end = nullptr;
      double d = std::strtod(t.c_str(), &end);
      // The whole text must parse, and an empty text fails.
      if (!t.empty() && end == t.c_str() + t.size()) return d;
      fail(c, "converting driver.Value type string (\"" + t + "\") to a float64: invalid syntax");
      return 0;
    }
  }
  return 0;
}

std::string RowReader::text() {
  int c = column_++;
  // Every type but NULL is read as its text.
  if (stmt_.type(c) == Statement::Type::kNull) {
    fail(c, "converting NULL to string is unsupported");
    return "";
  }
  return stmt_.text(c);
}

}  // namespace quarn::store
