/*
 * Checks the JSON layer end to end. It covers encode's escaping and number formats, the encoding
 * and decoding of records through Schema field lists via encodeText and fromValue, and
 * decodeFirst's error messages. Sample and Inner are test records, and their Schema
 * specializations are declared in quarn::json itself, outside the anonymous namespace.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/json/codec.h"
#include "platform/json/json.h"

namespace quarn::json {
namespace {

struct Inner {
  std::string name;
  int64_t weight = 0;
};

struct Sample {
  std::string text;
  int64_t count = 0;
  double ratio = 0;
  bool flag = false;
  // An optional list encodes as null when unset and as [] when engaged but empty.
  std::optional<std::vector<Inner>> items;
  std::vector<std::string> tags;
  std::map<std::string, int64_t> counters;
  // Registered with kOmitEmpty, so an empty note is left out of the output.
  std::string note;
};

}  // namespace

template <>
struct Schema<Inner> {
  static constexpr auto fields =
      std::make_tuple(field("name", &Inner::name), field("weight", &Inner::weight));
};

template <>
struct Schema<Sample> {
  static constexpr auto fields = std::make_tuple(
      field("text", &Sample::text), field("count", &Sample::count), field("ratio", &Sample::ratio),
      field("flag", &Sample::flag), field("items", &Sample::items), field("tags", &Sample::tags),
      field("counters", &Sample::counters), field("note", &Sample::note, kOmitEmpty));
};

namespace {

std::string enc(const Value& v) { return encode(v).value(); }

TEST(EncodeTest, StringEscapes) {
  struct Case {
    std::string in;
    const char* out;
  } cases[] = {
      {"<b>", R"("\u003cb\u003e")"},
      {"a&b", R"("a\u0026b")"},
      {"\"\\/", R"("\"\\/")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
      {std::string("\0", 1), R"("\u0000")"},
      {"\xe2\x80\xa8|\xe2\x80\xa9", R"("\u2028|\u2029")"},
      {"中文", "\"中文\""},
      {"\xff"
       "a",
       R"("\ufffda")"},
      {"\xe4\xb8", R"("\ufffd\ufffd")"},             // cut-off sequence
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},   // a surrogate is not a character
      {"\xc0\xaf", R"("\ufffd\ufffd")"},             // overlong form
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},  // four-byte sequences pass
  };
  for (const auto& c : cases) EXPECT_EQ(enc(c.in), c.out) << c.in;
}

TEST(EncodeTest, Numbers) {
  struct Case {
    double in;
    const char* out;
  } cases[] = {
      {0, "0"},
      {1.5, "1.5"},
      {12.25, "12.25"},
      {100, "100"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {0.000001, "0.000001"},
      {0.0000001, "1e-7"},
      {-2.5e-10, "-2.5e-10"},
  };
  for (const auto& c : cases) EXPECT_EQ(enc(Value(c.in)), c.out) << c.in;
  // INT64_MIN is written as -9223372036854775807 - 1 because the literal 9223372036854775808 does
  // not fit in int64_t.
  EXPECT_EQ(enc(Value(int64_t{-9223372036854775807LL - 1})), "-9223372036854775808");
  EXPECT_FALSE(encode(Value(std::nan(""))).ok());
  EXPECT_FALSE(encode(Value(std::numeric_limits<double>::infinity())).ok());
}

TEST(EncodeTest, RecordsInFieldOrderMapsSorted) {
  Sample s;
  s.text = "x";
  s.counters = {{"b", 2}, {"a", 1}};
  // Members follow Schema order, and counters come out sorted even though b was inserted before a;
  // the empty note is absent.
  EXPECT_EQ(encodeText(s).value(),
            R"({"text":"x","count":0,"ratio":0,"flag":false,"items":null,"tags":[],)"
            R"("counters":{"a":1,"b":2}})");
  s.items = std::vector<Inner>{{"<i>", 2}};
  s.note = "n";
  s.ratio = 0.25;
  EXPECT_EQ(encodeText(s).value(),
            R"({"text":"x","count":0,"ratio":0.25,"flag":false,"items":[{"name":"\u003ci\u003e",)"
            R"("weight":2}],"tags":[],"counters":{"a":1,"b":2},"note":"n"})");
  s.ratio = std::nan("");
  EXPECT_FALSE(encodeText(s).ok());
  s.ratio = 0;
  // emplace() engages items with an empty vector, so it now encodes as [] instead of null.
  s.items.emplace();
  EXPECT_EQ(encodeText(s).value(),
            R"({"text":"x","count":0,"ratio":0,"flag":false,"items":[],"tags":[],)"
            R"("counters":{"a":1,"b":2},"note":"n"})");
}

TEST(DecodeTest, FirstValueOnly) {
  EXPECT_EQ(decodeFirst(R"({"a":1} trailing garbage)").value()["a"], 1);
  EXPECT_EQ(decodeFirst("null").value(), Value(nullptr));
  EXPECT_EQ(decodeFirst("").status().message(), "EOF");
  EXPECT_EQ(decodeFirst(" \r\n\t").status().message(), "EOF");
  // Input cut off inside a value gives the unexpected EOF message rather than a parser
  // description.
  EXPECT_EQ(decodeFirst(R"({"a":)").status().message(), "unexpected EOF");
  EXPECT_EQ(decodeFirst(R"({"a")").status().message(), "unexpected EOF");
  // A syntax error inside the text yields the parser's own message, which is neither of the two
  // EOF messages.
  Result<Value> bad = decodeFirst("{x}");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.status().message(), "EOF");
  EXPECT_NE(bad.status().message(), "unexpected EOF");
}

// Decodes with decodeFirst, then maps the Value onto the record and returns the first failing
// Status.
Status decodeSample(const std::string& text, Sample& s) {
  auto v = decodeFirst(text);
  if (!v.ok()) return v.status();
  return fromValue(v.value(), s);
}

TEST(DecodeTest, KeysMatchExactlyThenIgnoringCase) {
  Sample s;
  // Keys are matched ignoring case, and unknown keys such as unknown are skipped.
  ASSERT_TRUE(decodeSample(R"({"TEXT":"a","Count":3,"unknown":{"x":[1]},"FLAG":true})", s).ok());
  EXPECT_EQ(s.text, "a");
  EXPECT_EQ(s.count, 3);
  EXPECT_TRUE(s.flag);
  // With both spellings present the later one wins, as each is applied in turn.
  Sample t;
  ASSERT_TRUE(decodeSample(R"({"text":"exact","Text":"folded"})", t).ok());
  EXPECT_EQ(t.text, "folded");
}

TEST(DecodeTest, NullLeavesPlainMembersAndEmptiesLists) {
  Sample s;
  s.text = "keep";
  s.count = 9;
  s.items.emplace(1);
  s.tags = {"a"};
  // A JSON null leaves scalar and string members alone but resets the optional to empty and clears
  // the vector.
  ASSERT_TRUE(decodeSample(R"({"text":null,"count":null,"items":null,"tags":null})", s).ok());
  EXPECT_EQ(s.text, "keep");
  EXPECT_EQ(s.count, 9);
  EXPECT_FALSE(s.items.has_value());
  EXPECT_TRUE(s.tags.empty());

  Sample u;
  u.text = "unchanged";
  // A whole document of null changes nothing in the record.
  ASSERT_TRUE(decodeSample("null", u).ok());
  EXPECT_EQ(u.text, "unchanged");
}

// Every wrong-typed member fails with a message starting json: cannot unmarshal, including a
// fraction or exponent form for an integer and an int64 overflow; top-level arrays and strings
// fail the same way.
TEST(DecodeTest, WrongTypesFail) {
  const char* bodies[] = {
      R"({"text":1})",
      R"({"count":"1"})",
      R"({"count":1.5})",
      R"({"count":1e3})",
      R"({"count":9223372036854775808})",
      R"({"flag":1})",
      R"({"items":{}})",
      R"({"items":[{"weight":"x"}]})",
      R"({"tags":[1]})",
      R"([1,2])",
      R"("text")",
  };
  for (const char* body : bodies) {
    Sample s;
    Status st = decodeSample(body, s);
    EXPECT_FALSE(st.ok()) << body;
    // rfind from position 0 returns 0 only when the message starts with the prefix.
    EXPECT_EQ(st.message().rfind("json: cannot unmarshal", 0), 0u) << st.message();
  }
}

TEST(DecodeTest, NumbersAtTheLimits) {
  Sample s;
  // The largest int64 decodes exactly, and an integer literal fills a double member.
  ASSERT_TRUE(decodeSample(R"({"count":9223372036854775807,"ratio":3})", s).ok());
  EXPECT_EQ(s.count, std::numeric_limits<int64_t>::max());
  EXPECT_EQ(s.ratio, 3.0);
  ASSERT_TRUE(decodeSample(R"({"count":-9223372036854775808})", s).ok());
  EXPECT_EQ(s.count, std::numeric_limits<int64_t>::min());
}

TEST(DecodeTest, UnsignedNumbers) {
  std::optional<std::vector<uint64_t>> v;
  ASSERT_TRUE(fromValue(decodeFirst("[0,18446744073709551615]").value(), v).ok());
  EXPECT_EQ(v->at(1), 18446744073709551615ULL);
  EXPECT_EQ(encodeText(v).value(), "[0,18446744073709551615]");
  // Negative, fractional, too large and quoted numbers are all refused for uint64_t.
  for (const char* bad : {"[-1]", "[1.5]", "[18446744073709551616]", "[\"1\"]"}) {
    EXPECT_FALSE(fromValue(decodeFirst(bad).value(), v).ok()) << bad;
  }
}

TEST(DecodeTest, NestedRecordsAndMaps) {
  Sample s;
  // Matching keys while ignoring case also applies inside nested records, as NAME shows.
  ASSERT_TRUE(
      decodeSample(R"({"items":[{"NAME":"a","weight":2}],"counters":{"z":1,"y":2}})", s).ok());
  ASSERT_TRUE(s.items.has_value());
  ASSERT_EQ(s.items->size(), 1u);
  EXPECT_EQ((*s.items)[0].name, "a");
  EXPECT_EQ((*s.items)[0].weight, 2);
  EXPECT_EQ(s.counters.at("y"), 2);
}

}  // namespace
}  // namespace quarn::json
