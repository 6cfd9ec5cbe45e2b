#pragma once

#include <array>
#include <string>

namespace quarn::store {

// The schema script: every table (but the added columns below), the seed row
// of the configuration version and the statistics index.
extern const char* const kSchemaScript;

// Columns that older files may lack, in the order they are checked and added.
struct AddedColumn {
  const char* table;
  const char* column;
  const char* definition;
};
extern const std::array<AddedColumn, 18> kAddedColumns;

}  // namespace quarn::store
