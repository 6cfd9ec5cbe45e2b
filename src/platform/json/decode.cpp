/*
 * Turns JSON text into a Value in two ways. decodeFirst parses the leading value and ignores
 * whatever follows it, while decodeExact requires the whole text to be one value. Both turn blank
 * input and parser exceptions into error Statuses, and describe trims the bracketed exception id
 * from parser messages.
 */
#include <string>

#include "platform/json/json.h"

namespace quarn::json {

namespace {

// Only space, tab, CR and LF count as blank, which are the four JSON white-space bytes; empty text
// is blank too.
bool blank(std::string_view text) {
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  }
  return true;
}

// nlohmann's messages start with "[json.exception.parse_error.101] "; drop it.
std::string describe(const nlohmann::json::parse_error& e) {
  std::string what = e.what();
  if (size_t p = what.find("] "); p != std::string::npos) return what.substr(p + 2);
  return what;
}

}  // namespace

Result<Value> decodeFirst(std::string_view text) {
  if (blank(text)) return Status::Error("EOF");
  Value result;
  try {
    nlohmann::detail::json_sax_dom_parser<Value> sax(result, true);
    // strict=false stops the parser from rejecting content that follows the first value.
    Value::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json,
                     /*strict=*/false);
  } catch (const nlohmann::json::parse_error& e) {
    if (e.byte > text.size()) return Status::Error("unexpected EOF");
    return Status::Error(describe(e));
  } catch (const std::exception& e) {
    return Status::Error(e.what());
  }
  return result;
}

Result<Value> decodeExact(std::string_view text) {
  if (blank(text)) return Status::Error("unexpected end of JSON input");
  try {
    return Value::parse(text.begin(), text.end());
  } catch (const nlohmann::json::parse_error& e) {
    return Status::Error(describe(e));
  }
}

}  // namespace quarn::json
