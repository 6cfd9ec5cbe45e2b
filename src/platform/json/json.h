#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/status.h"

namespace quarn::json {

// A JSON value; objects keep their members in insertion order, so a record's
// members come out in field order and a sorted map's in sorted order.
using Value = nlohmann::ordered_json;

// Compact JSON text of a value. Inside strings "<", ">", "&", U+2028 and
// U+2029 are written as \u escapes and invalid UTF-8 as \ufffd. Fails only for
// numbers JSON cannot hold (NaN, infinities).
Result<std::string> encode(const Value& value);

// Appends a string literal with the escapes above.
void appendQuoted(std::string& out, std::string_view s);
// Appends a value's JSON text; false for a number JSON cannot hold.
bool appendValue(std::string& out, const Value& value);
bool appendNumber(std::string& out, double d);

// Decodes the first JSON value of text; anything after it is not looked at.
// Empty (or blank) text fails with "EOF", text that ends inside the value with
// "unexpected EOF".
Result<Value> decodeFirst(std::string_view text);

// Decodes text that must hold exactly one JSON value (white space around it
// allowed), as stored JSON columns do.
Result<Value> decodeExact(std::string_view text);

}  // namespace quarn::json
