/*
 * Turns Schema-described records, scalars, optionals, vectors and string-keyed maps into compact
 * JSON text, and fills them back from parsed Values. Both directions are overload sets chosen at
 * compile time: appendTo and decodeFrom call themselves for nested types, and a record expands its
 * Schema<T>::fields tuple with a fold so its fields are handled in declaration order. Encoding
 * reports failure if any nested value cannot be written. Decoding passes a dotted field path down
 * the calls so errors name the failing member.
 */
#pragma once

// Maps plain records to JSON text and from JSON values. A record declares
// its members once, in field order, by specialising Schema:
//
//   template <> struct json::Schema<LoginBody> {
//     static constexpr auto fields = std::make_tuple(
//         json::field("username", &LoginBody::username),
//         json::field("password", &LoginBody::password));
//   };
//
// Encoding writes the members in that order (kOmitEmpty leaves out a member
// whose value is empty or zero). Decoding follows the rules of the API's
// request bodies: keys match exactly, else without regard to ASCII case;
// unknown keys are ignored; a value of the wrong type fails; null leaves a
// plain member unchanged and empties an optional, a list or a map.

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "common/status.h"
#include "common/strings.h"
#include "platform/json/json.h"

namespace quarn::json {

enum FieldFlags : unsigned { kNone = 0, kOmitEmpty = 1 };

// One schema entry: the JSON key, a pointer to the member, and FieldFlags bits.
template <class R, class M>
struct Field {
  const char* key;
  M R::*member;
  unsigned flags;
};

template <class R, class M>
constexpr Field<R, M> field(const char* key, M R::*member, unsigned flags = kNone) {
  return {key, member, flags};
}

template <class T>
struct Schema;

// Any type with a Schema specialisation that exposes fields counts as a record and selects the
// record overloads.
template <class T>
concept Record = requires {
  Schema<T>::fields;
};

// ---- encoding ----

// What kOmitEmpty leaves out: false, 0, "", and empty or absent lists.
inline bool isEmpty(const std::string& v) { return v.empty(); }
inline bool isEmpty(int64_t v) { return v == 0; }
inline bool isEmpty(int v) { return v == 0; }
inline bool isEmpty(uint64_t v) { return v == 0; }
inline bool isEmpty(double v) { return v == 0; }
inline bool isEmpty(bool v) { return !v; }
inline bool isEmpty(const Value& v) { return v.is_null(); }
template <class T>
bool isEmpty(const std::optional<T>& v) {
  return !v.has_value();
}
template <class T>
bool isEmpty(const std::vector<T>& v) {
  return v.empty();
}
template <class T>
bool isEmpty(const std::map<std::string, T>& v) {
  return v.empty();
}
// A nested record is never treated as empty, so kOmitEmpty never drops it.
template <Record T>
bool isEmpty(const T&) {
  return false;
}

inline bool appendTo(std::string& out, const std::string& v) {
  appendQuoted(out, v);
  return true;
}
inline bool appendTo(std::string& out, const char* v) {
  appendQuoted(out, v);
  return true;
}
inline bool appendTo(std::string& out, int64_t v) {
  out += std::to_string(v);
  return true;
}
inline bool appendTo(std::string& out, int v) {
  out += std::to_string(v);
  return true;
}
inline bool appendTo(std::string& out, uint64_t v) {
  out += std::to_string(v);
  return true;
}
inline bool appendTo(std::string& out, double v) { return appendNumber(out, v); }
inline bool appendTo(std::string& out, bool v) {
  out += v ? "true" : "false";
  return true;
}
inline bool appendTo(std::string& out, const Value& v) { return appendValue(out, v); }

// Declared ahead so the definitions below can call each other for nesting, such as a vector of
// optional records.
template <class T>
bool appendTo(std::string& out, const std::optional<T>& v);
template <class T>
bool appendTo(std::string& out, const std::vector<T>& v);
template <class T>
bool appendTo(std::string& out, const std::map<std::string, T>& v);
template <Record T>
bool appendTo(std::string& out, const T& record);

template <class T>
bool appendTo(std::string& out, const std::optional<T>& v) {
  if (!v) {
    out += "null";
    return true;
  }
  return appendTo(out, *v);
}

template <class T>
bool appendTo(std::string& out, const std::vector<T>& v) {
  out.push_back('[');
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) out.push_back(',');
    if (!appendTo(out, v[i])) return false;
  }
  out.push_back(']');
  return true;
}

// std::map iterates in key order, so maps encode with sorted keys whatever the insertion order.
template <class T>
bool appendTo(std::string& out, const std::map<std::string, T>& v) {
  out.push_back('{');
  bool first = true;
  for (const auto& [k, e] : v) {
    if (!first) out.push_back(',');
    first = false;
    appendQuoted(out, k);
    out.push_back(':');
    if (!appendTo(out, e)) return false;
  }
  out.push_back('}');
  return true;
}

template <Record T>
bool appendTo(std::string& out, const T& record) {
  out.push_back('{');
  bool first = true, ok = true;
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              const auto& member = record.*(f.member);
              // After one member fails, the rest are skipped but the closing brace is still
              // written, and the false result makes encodeText discard the text. A kOmitEmpty
              // member holding 0, "", false, null or an empty container adds no key and no comma.
              if (!ok || ((f.flags & kOmitEmpty) && isEmpty(member))) return;
              if (!first) out.push_back(',');
              first = false;
              appendQuoted(out, f.key);
              out.push_back(':');
              ok = appendTo(out, member);
            }(),
            ...);
      },
      Schema<T>::fields);
  out.push_back('}');
  return ok;
}

// The compact JSON text of any encodable value.
template <class T>
Result<std::string> encodeText(const T& v) {
  std::string out;
  // A false from any nested appendTo yields this error and the partial text is dropped.
  if (!appendTo(out, v)) return Status::Error("json: unsupported value: NaN or infinity");
  return out;
}

// ---- decoding ----

inline std::string jsonKind(const Value& v) {
  if (v.is_null()) return "null";
  if (v.is_boolean()) return "bool";
  if (v.is_number()) return "number";
  if (v.is_string()) return "string";
  if (v.is_array()) return "array";
  return "object";
}

inline Status typeError(const Value& in, const std::string& where, const char* type) {
  std::string what = jsonKind(in);
  // Numbers are shown with their dumped text: 3000000000 into field "port" of an int gives "json:
  // cannot unmarshal number 3000000000 into field "port" of type int".
  if (in.is_number()) what += " " + in.dump();
  return Status::Error("json: cannot unmarshal " + what + " into " +
                       (where.empty() ? std::string("value") : "field \"" + where + "\"") +
                       " of type " + type);
}

inline Status decodeFrom(const Value& in, std::string& out, const std::string& where) {
  if (in.is_null()) return Status::OK();
  if (!in.is_string()) return typeError(in, where, "string");
  out = in.get<std::string>();
  return Status::OK();
}

inline Status decodeFrom(const Value& in, int64_t& out, const std::string& where) {
  if (in.is_null()) return Status::OK();
  // The value may be stored as signed or unsigned, so both are accepted; an unsigned value above
  // 9223372036854775807 fails, and so does any float.
  if (in.is_number_integer() && !in.is_number_unsigned()) {
    out = in.get<int64_t>();
    return Status::OK();
  }
  if (in.is_number_unsigned() &&
      in.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    out = static_cast<int64_t>(in.get<uint64_t>());
    return Status::OK();
  }
  return typeError(in, where, "int64");
}

inline Status decodeFrom(const Value& in, uint64_t& out, const std::string& where) {
  if (in.is_null()) return Status::OK();
  if (in.is_number_unsigned()) {
    out = in.get<uint64_t>();
    return Status::OK();
  }
  // A negative integer such as -1 fails here.
  if (in.is_number_integer() && in.get<int64_t>() >= 0) {
    out = static_cast<uint64_t>(in.get<int64_t>());
    return Status::OK();
  }
  return typeError(in, where, "uint64");
}

inline Status decodeFrom(const Value& in, int& out, const std::string& where) {
  if (in.is_null()) return Status::OK();
  int64_t wide = 0;
  Status st = decodeFrom(in, wide, where);
  // Errors from the int64 step are reported again with type int, and in-range int64 values outside
  // int's range, such as 3000000000, fail too.
  if (!st.ok()) return typeError(in, where, "int");
  if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max()) {
    return typeError(in, where, "int");
  }
  out = static_cast<int>(wide);
  return Status::OK();
}

inline Status decodeFrom(const Value& in, double& out, const std::string& where) {
  if (in.is_null()) return Status::OK();
  // Accepts any number, integer or float.
  if (!in.is_number()) return typeError(in, where, "float64");
  out = in.get<double>();
  return Status::OK();
}

inline Status decodeFrom(const Value& in, bool& out, const std::string& where) {
  if (in.is_null()) return Status::OK();
  if (!in.is_boolean()) return typeError(in, where, "bool");
  out = in.get<bool>();
  return Status::OK();
}

// Copies the Value as it is, null included, so a Value member receives null rather than staying
// unchanged.
inline Status decodeFrom(const Value& in, Value& out, const std::string&) {
  out = in;
  return Status::OK();
}

template <class T>
Status decodeFrom(const Value& in, std::optional<T>& out, const std::string& where);
template <class T>
Status decodeFrom(const Value& in, std::vector<T>& out, const std::string& where);
template <class T>
Status decodeFrom(const Value& in, std::map<std::string, T>& out, const std::string& where);
template <Record T>
Status decodeFrom(const Value& in, T& record, const std::string& where);

template <class T>
Status decodeFrom(const Value& in, std::optional<T>& out, const std::string& where) {
  if (in.is_null()) {
    out.reset();
    return Status::OK();
  }
  // Decodes into the existing value when there is one, so a present record keeps members the JSON
  // leaves out; an absent one starts default-constructed.
  if (!out) out.emplace();
  return decodeFrom(in, *out, where);
}

template <class T>
Status decodeFrom(const Value& in, std::vector<T>& out, const std::string& where) {
  if (in.is_null()) {
    out.clear();
    return Status::OK();
  }
  // Elements decode into fresh default items, all under the list's own path. At the first failing
  // element the error is returned, with out holding only the elements before it.
  if (!in.is_array()) return typeError(in, where, "list");
  out.clear();
  out.reserve(in.size());
  for (const auto& e : in) {
    T item{};
    Status st = decodeFrom(e, item, where);
    if (!st.ok()) return st;
    out.push_back(std::move(item));
  }
  return Status::OK();
}

template <class T>
Status decodeFrom(const Value& in, std::map<std::string, T>& out, const std::string& where) {
  if (in.is_null()) {
    out.clear();
    return Status::OK();
  }
  if (!in.is_object()) return typeError(in, where, "map");
  // Unlike a list, a map is not cleared first: decoded keys overwrite their entries and other
  // existing entries stay. Element errors carry paths such as "labels.env".
  for (const auto& [k, e] : in.items()) {
    T item{};
    Status st = decodeFrom(e, item, where.empty() ? k : where + "." + k);
    if (!st.ok()) return st;
    out[k] = std::move(item);
  }
  return Status::OK();
}

template <Record T>
Status decodeFrom(const Value& in, T& record, const std::string& where) {
  if (in.is_null()) return Status::OK();
  if (!in.is_object()) return typeError(in, where, "object");
  Status result;
  for (const auto& [key, value] : in.items()) {
    bool matched = false;
    // Each JSON key first tries an exact match over all fields and only then ASCII case folding,
    // so "Name" goes to a field "Name" before one called "name". Within a pass, the first matching
    // field in schema order takes the key; a key that matches nothing is ignored.
    auto tryFields = [&](bool exact) {
      std::apply(
          [&](const auto&... f) {
            (
                [&] {
                  if (matched) return;
                  if (exact ? key != f.key : !equalFoldASCII(key, f.key)) return;
                  matched = true;
                  std::string path = where.empty() ? std::string(f.key) : where + "." + f.key;
                  Status st = decodeFrom(value, record.*(f.member), path);
                  if (!st.ok() && result.ok()) result = st;
                }(),
                ...);
          },
          Schema<T>::fields);
    };
    tryFields(true);
    if (!matched) tryFields(false);
    // Decoding stops at the first key whose value fails; members set by earlier keys keep their
    // new values.
    if (!result.ok()) return result;
  }
  return result;
}

template <class T>
Status fromValue(const Value& in, T& out) {
  // Starts with an empty path, so top-level errors say "value" rather than a field name.
  return decodeFrom(in, out, "");
}

}  // namespace quarn::json
