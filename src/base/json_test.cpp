/*
 * Tests that Marshal and its variants match Go's encoding/json output byte for byte. The cases
 * cover string and key escaping with and without HTML escaping, float and integer text, failures
 * on NaN, infinities and binary, record order versus sorted maps, indented and newline-terminated
 * forms, and very deep nesting. MustMarshal records a test failure and returns an empty string, so
 * a test keeps going after a bad case.
 */
#include "base/json.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace talvor::base::json {
namespace {

std::string MustMarshal(const Value& v, const MarshalOptions& opt = {}) {
  auto out = Marshal(v, opt);
  EXPECT_TRUE(out.ok()) << out.error().message();
  return out.ok() ? *out : std::string();
}

// The two expected outputs differ only when the input contains <, > or &.
struct StringCase {
  std::string in;
  std::string html;    // Marshal
  std::string nohtml;  // SetEscapeHTML(false)
};

TEST(JsonMarshal, StringsFollowGoEscaping) {
  const StringCase cases[] = {
      {"<a href=\"x\">&</a>", R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")",
       R"("<a href=\"x\">&</a>")"},
      {"line\u2028para\u2029", R"("line\u2028para\u2029")", R"("line\u2028para\u2029")"},
      // Go 1.22 writes \b and \f short; other control bytes as lower-case \u00xx.
      {"\b\f\n\r\t", R"("\b\f\n\r\t")", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1b\x1f", 4), R"("\u0000\u0001\u001b\u001f")",
       R"("\u0000\u0001\u001b\u001f")"},
      {"\x7f/'", "\"\x7f/'\"", "\"\x7f/'\""},
      {"q\"b\\", R"("q\"b\\")", R"("q\"b\\")"},
      {"a\xffz", R"("a\ufffdz")", R"("a\ufffdz")"},
      {"\xe2\x82", R"("\ufffd\ufffd")", R"("\ufffd\ufffd")"},  // truncated sequence
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")", R"("\ufffd\ufffd\ufffd")"},  // surrogate
      {"\xc0\xaf", R"("\ufffd\ufffd")", R"("\ufffd\ufffd")"},  // overlong
      {"é€😀\xef\xbf\xbd", "\"é€😀\xef\xbf\xbd\"", "\"é€😀\xef\xbf\xbd\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MustMarshal(c.in), c.html) << c.in;
    EXPECT_EQ(MustMarshal(c.in, {.escape_html = false}), c.nohtml) << c.in;
  }
}

TEST(JsonMarshal, KeysAreEscapedLikeStrings) {
  Value v = Value::object();
  v["<k\xff>"] = "v";
  EXPECT_EQ(MustMarshal(v), R"({"\u003ck\ufffd\u003e":"v"})");
  EXPECT_EQ(MustMarshal(v, {.escape_html = false}), R"({"<k\ufffd>":"v"})");
}

// The cases check the switch between fixed and exponent form. Fixed form is used from 1e-6 up to
// just below 1e21, and exponent form outside that range. The exponent has no zero padding ("1e-7",
// "1e+21"), and negative zero keeps its sign.
TEST(JsonMarshal, FloatsInGoForm) {
  const std::pair<double, const char*> cases[] = {
      {1.0, "1"},
      {100.0, "100"},
      {0.1, "0.1"},
      {-1.5, "-1.5"},
      {3.14, "3.14"},
      {0.30000000000000004, "0.30000000000000004"},
      {123456789.0, "123456789"},
      {1e20, "100000000000000000000"},
      // Shortest digits padded with zeros, not the exact binary value.
      {1.2345678901234568e20, "123456789012345680000"},
      {9.999999999999999e20, "999999999999999900000"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {0.000001, "0.000001"},
      {0.000025, "0.000025"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {-2e-9, "-2e-9"},
      {1e-10, "1e-10"},
      {5e-324, "5e-324"},
      {0.0, "0"},
      {-0.0, "-0"},
  };
  for (const auto& [f, want] : cases) {
    EXPECT_EQ(MustMarshal(Value(f)), want) << want;
  }
}

// Both extremes come out digit for digit, which a trip through double could not produce for values
// this large.
TEST(JsonMarshal, IntegersKeepTheirRange) {
  EXPECT_EQ(MustMarshal(Value(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
  EXPECT_EQ(MustMarshal(Value(std::numeric_limits<std::uint64_t>::max())),
            "18446744073709551615");
  EXPECT_EQ(MustMarshal(Value::array({0, -1, true, false, nullptr})), "[0,-1,true,false,null]");
}

// A NaN or infinity nested inside arrays and objects still fails the whole call.
TEST(JsonMarshal, NonFiniteAndBinaryFail) {
  const std::pair<Value, const char*> cases[] = {
      {Value(std::nan("")), "json: unsupported value: NaN"},
      {Value(HUGE_VAL), "json: unsupported value: +Inf"},
      {Value::array({1, Value::object({{"x", -HUGE_VAL}})}), "json: unsupported value: -Inf"},
      {Value::binary({1, 2}), "json: unsupported type: binary"},
  };
  for (const auto& [v, want] : cases) {
    auto out = Marshal(v);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().message(), want);
  }
  // On failure AppendMarshal returns a set error and leaves the buffer as it was, with no partial
  // output.
  std::string buf = "kept";
  EXPECT_TRUE(AppendMarshal(buf, Value::array({1, 2, std::nan("")})));
  EXPECT_EQ(buf, "kept");
}

TEST(JsonMarshal, RecordOrderAndSortedMapKeys) {
  // A record keeps its declared field order; a Go map inside it is sorted bytewise, so upper
  // case sorts before lower case and multi-byte UTF-8 after ASCII.
  Value labels = SortedObject({{"b", 2}, {"é", 4}, {"a", 1}, {"Z", 0}});
  Value record = Value::object();
  record["zeta"] = 1;
  record["labels"] = labels;
  record["alpha"] = Value::object({{"y", 1}, {"x", 2}});
  EXPECT_EQ(MustMarshal(record),
            R"({"zeta":1,"labels":{"Z":0,"a":1,"b":2,"é":4},"alpha":{"y":1,"x":2}})");

  // alpha, labels and zeta are reordered, while alpha's own keys stay in y, x order.
  SortKeys(record);  // one level only
  EXPECT_EQ(MustMarshal(record),
            R"({"alpha":{"y":1,"x":2},"labels":{"Z":0,"a":1,"b":2,"é":4},"zeta":1})");
}

// Empty arrays and objects stay "[]" and "{}" even when indenting. The prefix starts every line
// after the first but not the first, and a nested object is indented one step deeper than its
// array.
TEST(JsonMarshal, IndentLayout) {
  Value v = Value::object();
  v["a"] = Value::array();
  v["b"] = Value::object();
  v["c"] = Value::array({1, Value::object({{"d", Value::array()}, {"e", Value::object()}})});
  v["f"] = "x";
  auto out = MarshalIndent(v, ">", "  ");
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(*out,
            "{\n"
            ">  \"a\": [],\n"
            ">  \"b\": {},\n"
            ">  \"c\": [\n"
            ">    1,\n"
            ">    {\n"
            ">      \"d\": [],\n"
            ">      \"e\": {}\n"
            ">    }\n"
            ">  ],\n"
            ">  \"f\": \"x\"\n"
            ">}");
  EXPECT_EQ(*MarshalIndent(Value::object(), "", "\t"), "{}");
  EXPECT_EQ(*MarshalIndent(Value::array({Value::array()}), "", "\t"), "[\n\t[]\n]");
  // A bare scalar gets no newline, and escape_html=false applies to MarshalIndent too.
  EXPECT_EQ(*MarshalIndent(Value("<"), "", "\t", {.escape_html = false}), "\"<\"");
}

// The Line forms match Go's Encoder output, which ends each value with a newline.
TEST(JsonMarshal, LineFormsEndWithNewline) {
  Value v = Value::object({{"a", 1}});
  EXPECT_EQ(*MarshalLine(v), "{\"a\":1}\n");
  EXPECT_EQ(*MarshalIndentLine(v, "", "  "), "{\n  \"a\": 1\n}\n");
}

// 100001 arrays (the outer one plus 100000 nested) are each written as "[" and "]", giving 200002
// bytes.
TEST(JsonMarshal, DeepNestingDoesNotRecurse) {
  Value v = Value::array();
  Value* cur = &v;
  for (int i = 0; i < 100000; ++i) {
    cur->push_back(Value::array());
    cur = &(*cur)[0];
  }
  auto out = Marshal(v);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->size(), 2u * 100001u);
}

}  // namespace
}  // namespace talvor::base::json
