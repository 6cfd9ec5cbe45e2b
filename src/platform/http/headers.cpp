/*
 * An ordered list of name/value pairs with case-insensitive names. get returns the first match,
 * and values collects every match in order. set drops all fields of the name and then appends,
 * while add appends alongside existing ones.
 */
#include "platform/http/headers.h"

#include <algorithm>

#include "common/strings.h"

namespace quarn::http {

// A missing header and an empty one both give "", so use has to tell them apart.
std::string Headers::get(std::string_view name) const {
  for (const auto& [k, v] : fields_) {
    if (equalFoldASCII(k, name)) return v;
  }
  return "";
}

bool Headers::has(std::string_view name) const {
  for (const auto& f : fields_) {
    if (equalFoldASCII(f.first, name)) return true;
  }
  return false;
}

std::vector<std::string> Headers::values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : fields_) {
    if (equalFoldASCII(k, name)) out.push_back(v);
  }
  return out;
}

void Headers::set(std::string_view name, std::string value) {
  remove(name);
  fields_.emplace_back(std::string(name), std::move(value));
}

void Headers::add(std::string_view name, std::string value) {
  fields_.emplace_back(std::string(name), std::move(value));
}

// Erase-remove drops every match in one pass and keeps the rest in order.
void Headers::remove(std::string_view name) {
  fields_.erase(std::remove_if(fields_.begin(), fields_.end(),
                               [&](const auto& f) { return equalFoldASCII(f.first, name); }),
                fields_.end());
}

}  // namespace quarn::http
