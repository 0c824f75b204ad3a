/*
 * Table tests pin Quote, QuoteToASCII and QuoteRune to Go's %q output and check Unquote on both
 * accepted and malformed literals. They also check that quoted output reads back through Unquote
 * byte for byte.
 */
#include "base/quote.h"

#include <gtest/gtest.h>

namespace talvor::base {
namespace {

// The cases reach each branch of the escaper: control bytes, named escapes, BMP and astral
// non-printables, invalid bytes escaped one at a time, and printable runes kept raw.
TEST(Quote, MatchesGoPercentQ) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"", R"("")"},
      {"abc", R"("abc")"},
      {std::string_view("\x00", 1), R"("\x00")"},
      {"\x7F", R"("\x7f")"},
      {"\x1B[0m", R"("\x1b[0m")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {"\\\"'", R"("\\\"'")"},
      {"\u0085", R"("\u0085")"},
      {"\u00A0", R"("\u00a0")"},
      {"\u00AD", R"("\u00ad")"},
      {"\u200B", R"("\u200b")"},
      {"\u2028", R"("\u2028")"},
      {"\u3000", R"("\u3000")"},
      {"\uFEFF", R"("\ufeff")"},
      {"\uE000", R"("\ue000")"},
      {"\U000E0001", R"("\U000e0001")"},
      {"\U0010FFFF", R"("\U0010ffff")"},
      {"\xFF", R"("\xff")"},
      {"a\xC3", R"("a\xc3")"},
      {"\xED\xA0\x80", R"("\xed\xa0\x80")"},  // an encoded surrogate is three invalid bytes
      {"\xC0\xAF", R"("\xc0\xaf")"},          // overlong
      {"\uFFFD", "\"\uFFFD\""},              // a real U+FFFD is printable
      {"héllo", "\"héllo\""},
      {"日本", "\"日本\""},
      {"😀", "\"😀\""},
      {"e\u0301", "\"e\u0301\""},            // marks are printable
      {"👨\u200D👩", "\"👨\\u200d👩\""},       // the joiner is not
      {"\"Fran & Freddie's Diner\t☺\"", R"("\"Fran & Freddie's Diner\t☺\"")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Quote(c.in), c.want);
  }
  // AppendQuote adds to what the string already holds.
  std::string out = "x=";
  AppendQuote(out, "a\nb");
  EXPECT_EQ(out, R"(x="a\nb")");
}

TEST(Quote, ToASCII) {
  EXPECT_EQ(QuoteToASCII("\"Fran & Freddie's Diner\t☺\""),
            R"("\"Fran & Freddie's Diner\t\u263a\"")");
  // The length is given because the embedded \x00 would end the literal early: h(1), é(2), llo(3),
  // space(1), the emoji(4), \x00(1) and \xFF(1) make 13 bytes.
  EXPECT_EQ(QuoteToASCII(std::string_view("h\u00E9llo \U0001F600\x00\xFF", 13)),
            R"("h\u00e9llo \U0001f600\x00\xff")");
}

// The last two cases are a surrogate and a value past the Unicode range; both quote as U+FFFD.
TEST(Quote, Runes) {
  struct Case {
    Rune r;
    std::string_view want;
  } cases[] = {
      {'a', "'a'"},
      {'\'', R"('\'')"},
      {'"', R"('"')"},
      {'\\', R"('\\')"},
      {'\n', R"('\n')"},
      {0, R"('\x00')"},
      {0x7F, R"('\x7f')"},
      {0xA0, R"('\u00a0')"},
      {0x263A, "'☺'"},
      {0x1F600, "'😀'"},
      {0xE0001, R"('\U000e0001')"},
      {0xD800, "'\uFFFD'"},   // invalid runes quote as U+FFFD
      {0x110000, "'\uFFFD'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QuoteRune(c.r), c.want) << static_cast<unsigned>(c.r);
  }
  EXPECT_EQ(QuoteRuneToASCII(0x263A), R"('\u263a')");
  EXPECT_EQ(QuoteRuneToASCII(0x1F600), R"('\U0001f600')");
  EXPECT_EQ(QuoteRuneToASCII('x'), "'x'");
}

TEST(Unquote, AcceptsGoLiterals) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {R"("")", ""},
      {R"("abc")", "abc"},
      {R"("☺")", "☺"},
      {R"("'")", "'"},
      {R"("\xFF")", "\xFF"},            // \x gives a raw byte
      {R"("\377")", "\377"},
      {R"("\000")", std::string_view("\0", 1)},
      {R"("\u1234")", "\u1234"},
      {R"("\U00010111")", "\U00010111"},
      {R"("\U0001011111")", "\U0001011111"},
      {R"("\a\b\f\n\r\t\v\\\"")", "\a\b\f\n\r\t\v\\\""},
      {"\"\xFF\"", "\uFFFD"},            // invalid UTF-8 reads as U+FFFD
      {"\"a\xFF\\n\"", "a\uFFFD\n"},
      {"'a'", "a"},
      {"'☹'", "☹"},
      {R"('\a')", "\a"},
      {R"('\x10')", "\x10"},
      {R"('\377')", "\377"},
      {R"('\u1234')", "\u1234"},
      {R"('\U00010111')", "\U00010111"},
      {R"('\'')", "'"},
      {R"('"')", "\""},
      {"'\xFF'", "\uFFFD"},
      {"``", ""},
      {"`abc`", "abc"},
      {R"(`\xFF`)", R"(\xFF)"},
      {R"(`\`)", R"(\)"},
      {"`a\nb`", "a\nb"},
      {"`a\r\nb\r`", "a\nb"},            // raw strings drop carriage returns
      {"`\xFF`", "\xFF"},                // and are not checked for UTF-8
  };
  for (const auto& c : cases) {
    Result<std::string> got = Unquote(c.in);
    // ASSERT stops at the first failure, so *got is never read from a failed result.
    ASSERT_TRUE(got.ok()) << c.in << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.in;
  }
}

TEST(Unquote, RejectsMalformedLiterals) {
  const std::string_view cases[] = {
      "",
      "\"",
      "\"a",
      "\"'",
      "b\"",
      R"("\")",
      R"("\9")",
      R"("\19")",
      R"("\129")",
      R"("\400")",
      R"('\')",
      R"('\9')",
      R"('\19')",
      R"('\129')",
      "'ab'",
      "'a",
      R"("\x1!")",
      R"("\x1")",
      R"("\U12345678")",
      R"("\udead")",
      R"("\ud83d\ude4f")",
      R"("\z")",
      "`",
      "`xxx",
      "``x\r",
      "`\"",
      R"("\'")",
      R"('\"')",
      "\"\n\"",
      "\"\\n\n\"",
      "'\n'",
      R"("a"b")",
      R"("a\"b"c)",
      "xabcx",
      "abc",
  };
  for (std::string_view in : cases) {
    Result<std::string> got = Unquote(in);
    ASSERT_FALSE(got.ok()) << in << " gave " << *got;
    EXPECT_TRUE(Is(got.error(), kErrSyntax)) << in;
    // Every failure is kErrSyntax itself, with no added context.
    EXPECT_EQ(got.error().message(), "invalid syntax");
  }
}

// Quote's output reads back byte for byte, invalid bytes included.
TEST(Unquote, RoundTripsQuote) {
  // Bytes from 0x80 up are each invalid UTF-8 alone, so Quote writes them as \xNN and Unquote must
  // turn them back into the same bytes.
  std::string all_bytes;
  for (int b = 0; b < 256; ++b) all_bytes.push_back(static_cast<char>(b));
  const std::string inputs[] = {
      all_bytes,
      "héllo, 日本 😀 \u00A0\u2028\uFEFF\U000E0001",
      "\"quoted\" and 'single' \\ backslash",
      "\xED\xA0\x80\xF4\x90\x80\x80",
  };
  for (const auto& in : inputs) {
    // Both quoting modes must read back to the same input.
    for (const std::string& quoted : {Quote(in), QuoteToASCII(in)}) {
      Result<std::string> back = Unquote(quoted);
      ASSERT_TRUE(back.ok()) << quoted;
      EXPECT_EQ(*back, in) << quoted;
    }
  }
  for (Rune r : {Rune('a'), Rune('\''), Rune(0), Rune(0xA0), Rune(0x263A), Rune(0x1F600)}) {
    Result<std::string> back = Unquote(QuoteRune(r));
    ASSERT_TRUE(back.ok()) << QuoteRune(r);
    // Unquote yields UTF-8 text, so the expected value is the rune's encoding.
    EXPECT_EQ(*back, EncodeRune(r));
  }
}

}  // namespace
}  // namespace talvor::base
