/*
 * Writes a Value as compact JSON text. encode hands the value to appendValue, which walks arrays
 * and objects recursively and sends numbers to appendNumber and strings to appendQuoted.
 * appendQuoted copies runs of bytes marked in kPlain and escapes the rest, checking non-ASCII
 * bytes with utf8SequenceLength. A false return travels up to encode, which drops the partly
 * written text and returns an error.
 */
#include <array>
#include <charconv>
#include <cmath>

#include "platform/json/json.h"

namespace quarn::json {

namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when invalid.
size_t utf8SequenceLength(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  size_t n;
  uint32_t cp;
  if (c < 0x80) return 1;
  // Lead bytes 0xc0 and 0xc1 fall to the invalid branch, because any two-byte form they start
  // would be overlong.
  if (c >= 0xc2 && c <= 0xdf) {
    n = 2;
    cp = c & 0x1f;
  } else if (c >= 0xe0 && c <= 0xef) {
    n = 3;
    cp = c & 0x0f;
  } else if (c >= 0xf0 && c <= 0xf4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3f);
  }
  // Rejects overlong three- and four-byte forms and values above U+10FFFF; e.g. ED A0 80 decodes
  // to 0xd800 and is then refused by the surrogate check below.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10ffff))) return 0;
  if (cp >= 0xd800 && cp <= 0xdfff) return 0;  // surrogates are not characters
  return n;
}

// Printable ASCII that JSON strings carry as is.
constexpr auto kPlain = [] {
  // Bytes 0x80 and above stay false, so every non-ASCII byte goes through the UTF-8 check in
  // appendQuoted.
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) t[c] = true;
  for (char c : {'"', '\\', '<', '>', '&'}) t[static_cast<unsigned char>(c)] = false;
  t[0x7f] = true;
  return t;
}();

}  // namespace

bool appendNumber(std::string& out, double d) {
  if (!std::isfinite(d)) return false;
  char buf[64];
  double abs = std::fabs(d);
  // Fixed notation covers zero and magnitudes from 1e-6 up to, but not including, 1e21; e.g. 1e20
  // prints as 100000000000000000000 and 1e21 as 1e+21.
  bool exponent = abs != 0 && (abs < 1e-6 || abs >= 1e21);
  auto res = std::to_chars(buf, buf + sizeof buf, d,
                           exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
  std::string s(text);
  if (exponent) {
    // e-07 reads better as e-7
    size_t n = s.size();
    // Only a two-digit negative exponent with a leading zero is trimmed, so 1e-07 becomes 1e-7
    // while -2.5e-10 and e+21 are left as they are.
    if (n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') s.erase(n - 2, 1);
  }
  out += s;
  return true;
}

bool appendValue(std::string& out, const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded:
      out += "null";
      return true;
    case Value::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return true;
    case Value::value_t::number_integer:
      out += std::to_string(v.get<int64_t>());
      return true;
    case Value::value_t::number_unsigned:
      out += std::to_string(v.get<uint64_t>());
      return true;
    case Value::value_t::number_float:
      return appendNumber(out, v.get<double>());
    case Value::value_t::string:
      appendQuoted(out, v.get_ref<const std::string&>());
      return true;
    case Value::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& e : v) {
        if (!first) out.push_back(',');
        first = false;
        // Returns at once on failure and leaves out partly written; encode discards it.
        if (!appendValue(out, e)) return false;
      }
      out.push_back(']');
      return true;
    }
    case Value::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, e] : v.items()) {
        if (!first) out.push_back(',');
        first = false;
        appendQuoted(out, key);
        out.push_back(':');
        if (!appendValue(out, e)) return false;
      }
      out.push_back('}');
      return true;
    }
    case Value::value_t::binary:
      return false;
  }
  return false;
}

void appendQuoted(std::string& out, std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  out.push_back('"');
  size_t i = 0;
  while (i < s.size()) {
    // Copy a run of characters that need no escape in one go.
    size_t run = i;
    while (run < s.size() && kPlain[static_cast<unsigned char>(s[run])]) ++run;
    if (run > i) {
      out.append(s.data() + i, run - i);
      i = run;
      if (i == s.size()) break;
    }
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
        case '\\':
          out.push_back('\\');
          out.push_back(static_cast<char>(c));
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '<':
        case '>':
        case '&':
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xf]);
          break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xf]);
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
      ++i;
      continue;
    }
    size_t n = utf8SequenceLength(s, i);
    if (n == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    // U+2028 and U+2029 are E2 80 A8 and E2 80 A9.
    if (n == 3 && c == 0xe2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) & 0xfe) == 0xa8) {
      // n == 3 already guarantees that s[i+1] and s[i+2] exist, and masking with 0xfe matches both
      // A8 and A9.
      out += static_cast<unsigned char>(s[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.substr(i, n));
    }
    i += n;
  }
  out.push_back('"');
}

Result<std::string> encode(const Value& value) {
  std::string out;
  if (!appendValue(out, value)) {
    return Status::Error("json: unsupported value: NaN or infinity");
  }
  return out;
}

}  // namespace quarn::json
