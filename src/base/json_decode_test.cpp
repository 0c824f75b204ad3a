/*
 * Tests Parse and DecodeFirst against Go's encoding/json behaviour: exact error texts and their
 * byte offsets, the nesting limit, how numbers are typed, string decoding, duplicate keys, output
 * through Marshal, and reading a stream one value at a time. Parse cases compare messages through
 * ParseError. DecodeFirst cases also check the `end` offset and chain calls on the rest of the
 * text.
 */
#include "base/json_decode.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace talvor::base::json {
namespace {

// A successful parse yields "<ok>", so a case that should fail shows up as a readable mismatch
// instead of a call to error() on a good result.
std::string ParseError(std::string_view text) {
  auto v = Parse(text);
  return v.ok() ? "<ok>" : v.error().message();
}

TEST(JsonParse, SyntaxErrorsUseGoTexts) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "unexpected end of JSON input"},
      {" \n\t", "unexpected end of JSON input"},
      {"{", "unexpected end of JSON input"},
      {"[1,", "unexpected end of JSON input"},
      {R"({"a")", "unexpected end of JSON input"},
      {R"({"a":1)", "unexpected end of JSON input"},
      {R"("abc)", "unexpected end of JSON input"},
      {"x", "invalid character 'x' looking for beginning of value"},
      {"'a'", R"(invalid character '\'' looking for beginning of value)"},
      {"\xff", "invalid character 'ÿ' looking for beginning of value"},
      {"\x80", R"(invalid character '\u0080' looking for beginning of value)"},
      {"1 x", "invalid character 'x' after top-level value"},
      {"{}{}", "invalid character '{' after top-level value"},
      {"01", "invalid character '1' after top-level value"},
      {"{x", "invalid character 'x' looking for beginning of object key string"},
      {R"({"a":1,})", "invalid character '}' looking for beginning of object key string"},
      {R"({"a" 1})", "invalid character '1' after object key"},
      {R"({"a":1 "b":2})", R"(invalid character '"' after object key:value pair)"},
      {R"({"a":})", "invalid character '}' looking for beginning of value"},
      {"[1 2]", "invalid character '2' after array element"},
      {"[1,]", "invalid character ']' looking for beginning of value"},
      {"\"a\nb\"", R"(invalid character '\n' in string literal)"},
      {"\"a\tb\"", R"(invalid character '\t' in string literal)"},
      {"\"\x01\"", R"(invalid character '\x01' in string literal)"},
      {R"("\x")", "invalid character 'x' in string escape code"},
      {"\"\\", "invalid character ' ' in string escape code"},
      {R"("\u12G4")", R"(invalid character 'G' in \u hexadecimal character escape)"},
      {R"("\u12)", R"(invalid character ' ' in \u hexadecimal character escape)"},
      {"tx", "invalid character 'x' in literal true (expecting 'r')"},
      {"[fals]", "invalid character ']' in literal false (expecting 'e')"},
      {"nul", "invalid character ' ' in literal null (expecting 'l')"},
      {"-", "invalid character ' ' in numeric literal"},
      {"-a", "invalid character 'a' in numeric literal"},
      {"1.", "invalid character ' ' after decimal point in numeric literal"},
      {"1.e5", "invalid character 'e' after decimal point in numeric literal"},
      {"1e", "invalid character ' ' in exponent of numeric literal"},
      {"[1e+x]", "invalid character 'x' in exponent of numeric literal"},
      {"[1e400]", "json: cannot unmarshal number 1e400 into Go value of type float64"},
      // The whole text is checked before numbers are converted.
      {"[1e400, x]", "invalid character 'x' looking for beginning of value"},
  };
  // Streaming the input into the failure message names the failing case among the many in the
  // table.
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(ParseError(in), want) << in;
  }
}

// The offset is just past the offending byte: in "1 x" the 'x' is at index 2, so 3; in "[1,]" the
// ']' is at index 3, so 4. A truncated text reports its own length: "[1" gives 2, "" gives 0.
TEST(JsonParse, SyntaxErrorCarriesOffset) {
  const std::pair<std::string, std::int64_t> cases[] = {
      {"", 0}, {"1 x", 3}, {"[1,]", 4}, {"[1", 2}};
  for (const auto& [in, want] : cases) {
    auto v = Parse(in);
    ASSERT_FALSE(v.ok()) << in;
    // The payload must be attached to the error for this lookup to find it; a null pointer fails
    // the case.
    const SyntaxError* se = As<SyntaxError>(v.error());
    ASSERT_NE(se, nullptr) << in;
    EXPECT_EQ(se->offset, want) << in;
  }
}

// 10000 nested brackets are accepted and the 10001st is rejected by name. The unclosed objects
// show that the depth error is raised as the opening brace is read, before the input runs out.
TEST(JsonParse, NestingLimitAsGo) {
  std::string ok = std::string(10000, '[') + std::string(10000, ']');
  EXPECT_TRUE(Parse(ok).ok());
  std::string deep = std::string(10001, '[') + std::string(10001, ']');
  EXPECT_EQ(ParseError(deep), "invalid character '[' exceeded max depth");
  std::string objects;
  for (int i = 0; i < 10001; ++i) objects += R"({"a":)";
  EXPECT_EQ(ParseError(objects), "invalid character '{' exceeded max depth");
}

// 18446744073709551615 is the uint64 maximum and stays unsigned; one more becomes a double. "-0"
// is the integer 0. 1e-400 underflows to 0.0, and -1e-400 keeps its negative sign.
TEST(JsonParse, NumbersKeepIntegerOrFloat) {
  auto v = Parse(
      "[1, -5, 9223372036854775807, -9223372036854775808, 18446744073709551615,"
      " 18446744073709551616, 1.0, 1e2, -0, 1e-400, -1e-400, 2.5E-3]");
  ASSERT_TRUE(v.ok()) << v.error().message();
  const Value& a = *v;
  // A positive number that fits int64 is stored signed, not unsigned.
  EXPECT_TRUE(a[0].is_number_integer() && !a[0].is_number_unsigned());
  EXPECT_EQ(a[1].get<std::int64_t>(), -5);
  EXPECT_EQ(a[2].get<std::int64_t>(), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(a[3].get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
  EXPECT_TRUE(a[4].is_number_unsigned());
  EXPECT_EQ(a[4].get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_TRUE(a[5].is_number_float());
  EXPECT_EQ(a[5].get<double>(), 18446744073709551616.0);
  EXPECT_TRUE(a[6].is_number_float());
  EXPECT_EQ(a[6].get<double>(), 1.0);
  EXPECT_TRUE(a[7].is_number_float());
  EXPECT_EQ(a[7].get<double>(), 100.0);
  EXPECT_TRUE(a[8].is_number_integer());
  EXPECT_EQ(a[8].get<std::int64_t>(), 0);
  EXPECT_TRUE(a[9].is_number_float());
  EXPECT_EQ(a[9].get<double>(), 0.0);
  EXPECT_TRUE(std::signbit(a[10].get<double>()));
  EXPECT_EQ(a[11].get<double>(), 0.0025);
}

TEST(JsonParse, StringsDecodeEscapesAndReplaceInvalidUTF8) {
  const std::pair<std::string, std::string> cases[] = {
      {R"("a\u00e9\ud83d\ude00")", "aé😀"},
      {R"("\b\f\n\r\t\/\\\"")", "\b\f\n\r\t/\\\""},
      {R"("\u0000")", std::string(1, '\0')},
      {R"("\ud800x")", "\xef\xbf\xbdx"},             // lone high surrogate
      {R"("\udc00")", "\xef\xbf\xbd"},               // lone low surrogate
      {R"("\ud800\u0041")", "\xef\xbf\xbd" "A"},     // high surrogate, then no low half
      {R"("\ud800\ud800\udc00")", "\xef\xbf\xbd\xf0\x90\x80\x80"},
      {"\"a\xffz\xc3\"", "a\xef\xbf\xbdz\xef\xbf\xbd"},  // each bad byte one U+FFFD
      {"\"\xed\xa0\x80\"", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"\"\u2028é\"", "\u2028é"},
  };
  for (const auto& [in, want] : cases) {
    auto v = Parse(in);
    ASSERT_TRUE(v.ok()) << in << ": " << v.error().message();
    EXPECT_EQ(v->get<std::string>(), want) << in;
  }
  // Object keys get the same byte replacement as string values.
  auto key = Parse("{\"k\xff\":1}");
  ASSERT_TRUE(key.ok());
  EXPECT_TRUE(key->contains("k\xef\xbf\xbd"));
}

// Marshal keeps member order, so its output shows "a" still first while holding the later object.
TEST(JsonParse, DuplicateKeysLastWinsInFirstPlace) {
  auto v = Parse(R"({"a":1,"b":2,"a":{"x":3}})");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(*Marshal(*v), R"({"a":{"x":3},"b":2})");

  // Past the size where the parser indexes keys.
  std::string text = "{";
  // Keys k0 to k39 with values 0 to 39, then a second k5 and a second k39. The count stays 40 and
  // k0 stays first.
  for (int i = 0; i < 40; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += R"("k5":"five","k39":"last"})";
  auto big = Parse(text);
  ASSERT_TRUE(big.ok());
  EXPECT_EQ(big->size(), 40u);
  EXPECT_EQ((*big)["k5"], "five");
  EXPECT_EQ((*big)["k39"], "last");
  EXPECT_EQ(big->begin().key(), "k0");
}

TEST(JsonParse, RoundTripThroughGoWriter) {
  auto v = Parse(R"( {"b":[1.0,2.5e-8,1e21,"<\u2028>"],"a":{},"n":null,"t":true} )");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(*Marshal(*v),
            R"({"b":[1,2.5e-8,1e+21,"\u003c\u2028\u003e"],"a":{},"n":null,"t":true})");
}

// Where Parse says "unexpected end of JSON input", DecodeFirst tells apart input with nothing but
// white space (kErrEOF) from input cut off inside a value (kErrUnexpectedEOF).
TEST(JsonDecodeFirst, EndOfInputErrors) {
  const std::pair<std::string, Error> cases[] = {
      {"", kErrEOF},
      {" \r\n\t", kErrEOF},
      {R"({"a":)", kErrUnexpectedEOF},
      {"[1", kErrUnexpectedEOF},
      {"-", kErrUnexpectedEOF},
      {"tru", kErrUnexpectedEOF},
      {R"("abc)", kErrUnexpectedEOF},
      {R"("ab\u12)", kErrUnexpectedEOF},
  };
  for (const auto& [in, want] : cases) {
    auto v = DecodeFirst(in);
    ASSERT_FALSE(v.ok()) << in;
    EXPECT_TRUE(Is(v.error(), want)) << in << ": " << v.error().message();
  }
  EXPECT_EQ(kErrEOF.message(), "EOF");
  EXPECT_EQ(kErrUnexpectedEOF.message(), "unexpected EOF");
}

TEST(JsonDecodeFirst, ReadsOneValueAndReportsTheRest) {
  struct Case {
    std::string in;
    std::string value;  // Marshal of the first value
    std::size_t end;
  };
  // `end` counts leading white space but not trailing: " {"a":1}" gives 1 + 7 = 8, while "1 2"
  // gives 1. Text right after a complete value ("123abc", "[]]") is not examined by this call.
  const Case cases[] = {
      {R"( {"a":1} {"b":2})", R"({"a":1})", 8},
      {"123abc", "123", 3},
      {"1 2", "1", 1},
      {"true\n", "true", 4},
      {R"("s"x)", R"("s")", 3},
      {"[]]", "[]", 2},
  };
  for (const auto& c : cases) {
    auto v = DecodeFirst(c.in);
    ASSERT_TRUE(v.ok()) << c.in << ": " << v.error().message();
    EXPECT_EQ(*Marshal(v->value), c.value) << c.in;
    EXPECT_EQ(v->end, c.end) << c.in;
  }

  // A second value, then only white space.
  std::string text = "{\"a\":1}\n{}\n";
  auto first = DecodeFirst(text);
  ASSERT_TRUE(first.ok());
  auto second = DecodeFirst(std::string_view(text).substr(first->end));
  ASSERT_TRUE(second.ok());
  EXPECT_TRUE(second->value.is_object());
  // Each `end` is relative to the view passed in, so the third read starts at the sum of the first
  // two offsets.
  auto third = DecodeFirst(std::string_view(text).substr(first->end + second->end));
  EXPECT_TRUE(Is(third.error(), kErrEOF));

  // Trailing text that is not JSON fails on the next read with the syntax error.
  auto junk = DecodeFirst(std::string_view("abc"));
  EXPECT_EQ(junk.error().message(), "invalid character 'a' looking for beginning of value");
  // A malformed first value still gives the ordinary syntax error, not an end-of-input error.
  EXPECT_EQ(DecodeFirst("{x}").error().message(),
            "invalid character 'x' looking for beginning of object key string");
}

}  // namespace
}  // namespace talvor::base::json
