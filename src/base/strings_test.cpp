/*
 * Checks the string helpers against edge cases where Go's strings package gives a defined result:
 * Unicode spaces, invalid UTF-8 read as U+FFFD of width 1, per-rune case mapping and folding, and
 * empty separators and patterns. Most tests are tables of cases run through one or two functions,
 * so a new edge case is one more row. Results are compared by content; only the TrimSpace test
 * also checks that a returned view points into its argument.
 */
#include "base/strings.h"

#include <gtest/gtest.h>

#include "base/unicode.h"

namespace talvor::base {
namespace {

using Views = std::vector<std::string_view>;

// Besides ASCII blanks, U+0085, U+00A0, U+1680, the U+2000 block, U+3000 and the line and
// paragraph separators count as space. The later rows hold runes or bytes that look blank or are
// invalid, and these must stay.
TEST(Strings, TrimSpaceUsesGoSpaces) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"", ""},
      {" \t\n\v\f\r ", ""},
      {" \t hello \r\n", "hello"},
      {"\u0085\u00A0x y\u00A0\u0085", "x y"},
      {"\u3000\u2000\u1680x\u205F\u202F\u2028\u2029", "x"},
      {"\u200Bx\u200B", "\u200Bx\u200B"},  // zero-width space is not space
      {"\uFEFFx", "\uFEFFx"},
      {"\x1C x", "\x1C x"},                // nor is the file separator
      {" \xFFx\xFF ", "\xFFx\xFF"},        // invalid bytes are U+FFFD, not space
      {"\xC2 x", "\xC2 x"},                // a truncated U+00A0 is not space either
  };
  for (const auto& c : cases) {
    // Each row runs through both TrimSpace and Trimmed, so the view and the owned string must
    // agree; streaming c.in names the failing row, since rows have no names.
    EXPECT_EQ(TrimSpace(c.in), c.want) << c.in;
    EXPECT_EQ(Trimmed(c.in), c.want) << c.in;
  }
  std::string_view s = "  abc  ";
  // Compares data() pointers, not contents: s.data() + 2 skips the two leading blanks, so the
  // result must be a view and not a copy.
  EXPECT_EQ(TrimSpace(s).data(), s.data() + 2);  // a view into the argument
}

// Fields splits on the same space set as TrimSpace, so U+00A0, U+3000, U+2028 and U+0085 separate
// fields while U+200B stays inside one.
TEST(Strings, Fields) {
  EXPECT_EQ(Fields("  a b\u00A0c\u3000d\u2028e\u0085f\t\n"),
            (Views{"a", "b", "c", "d", "e", "f"}));
  EXPECT_EQ(Fields("a\u200Bb"), (Views{"a\u200Bb"}));
  // Invalid bytes are not space, so each one forms a field of its own.
  EXPECT_EQ(Fields("\xFF \xFE"), (Views{"\xFF", "\xFE"}));
  EXPECT_TRUE(Fields("").empty());
  // All-blank input gives no fields rather than one empty field, unlike Split.
  EXPECT_TRUE(Fields(" \t\u3000 ").empty());

  // Leading, doubled and trailing separators give no empty pieces: ",a,,b," yields only a and b.
  EXPECT_EQ(FieldsFunc(",a,,b,", [](Rune r) { return r == ','; }), (Views{"a", "b"}));
  // The separator is a three-byte rune, so the cut must fall on rune boundaries and keep the whole
  // of 日本.
  EXPECT_EQ(FieldsFunc("日本・語", [](Rune r) { return r == U'・'; }), (Views{"日本", "語"}));
  // IsDigit is a plain function, so this goes through RunePredicate's function-pointer constructor
  // rather than the callable one.
  EXPECT_EQ(FieldsFunc("a1b22c", IsDigit), (Views{"a", "b", "c"}));
}

// Each rune maps to at most one rune, so ß keeps its case, Σ always lowers to σ and the ligature
// stays. A mapping may change the byte length, as the Kelvin row goes from three bytes to one.
TEST(Strings, CaseMappingIsSimpleAndPerRune) {
  struct Case {
    std::string_view in, lower, upper;
  } cases[] = {
      {"", "", ""},
      {"HeLLo 123", "hello 123", "HELLO 123"},
      {"ÄBC", "äbc", "ÄBC"},
      {"ß", "ß", "ß"},                  // no one-rune upper case
      {"İ", "i", "İ"},                  // U+0130 lower-cases to a plain i
      {"ı", "ı", "I"},
      {"ſ", "ſ", "S"},
      {"ΣΑΣ", "σασ", "ΣΑΣ"},            // no final-sigma context
      {"ǅ", "ǆ", "Ǆ"},
      {"ﬁ", "ﬁ", "ﬁ"},
      {"\u212A", "k", "\u212A"},        // Kelvin sign shrinks to one byte
      {"ÿ", "ÿ", "Ÿ"},
      {"\uFFFD", "\uFFFD", "\uFFFD"},
      // Invalid bytes become U+FFFD once the input is not plain ASCII.
      {"ÀB\xFF" "C", "àb\uFFFDc", "ÀB\uFFFDC"},
      {"abc\xFF", "abc\uFFFD", "ABC\uFFFD"},
      {"\xE2\x82", "\uFFFD\uFFFD", "\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToLower(c.in), c.lower) << c.in;
    EXPECT_EQ(ToUpper(c.in), c.upper) << c.in;
  }
}

// Folding walks each rune's case orbit, so k, K and the Kelvin sign all match, and so do σ, ς and
// Σ. İ and ı do not fold to i or I, and é differs from e plus a combining acute, since nothing is
// normalised.
TEST(Strings, EqualFoldUsesSimpleFolding) {
  struct Case {
    std::string_view s, t;
    bool want;
  } cases[] = {
      {"", "", true},
      {"Go", "GO", true},
      {"abc", "abcd", false},
      {"abcd", "abc", false},
      {"@", "`", false},           // differ by 0x20 but are not letters
      {"[", "{", false},
      {"Straße", "STRASSE", false},
      {"ß", "ẞ", true},
      {"k", "\u212A", true},
      {"K", "\u212A", true},
      {"s", "ſ", true},
      {"S", "ſ", true},
      {"σ", "ς", true},
      {"Σ", "ς", true},
      {"µ", "Μ", true},            // micro sign and capital mu
      {"å", "\u212B", true},
      {"ǅ", "ǆ", true},
      {"Ǆ", "ǅ", true},
      {"İ", "i", false},
      {"ı", "I", false},
      {"é", "e\u0301", false},      // no normalisation
      {"\xFF", "\xFE", true},       // both read as U+FFFD
      {"\xFF", "\uFFFD", true},
      {"\xFF", "x", false},
      {"Ärger", "äRGER", true},
  };
  // Each pair is checked in both orders, since EqualFold must give the same answer either way.
  for (const auto& c : cases) {
    EXPECT_EQ(EqualFold(c.s, c.t), c.want) << c.s << " / " << c.t;
    EXPECT_EQ(EqualFold(c.t, c.s), c.want) << c.t << " / " << c.s;
  }
}

// An empty input gives one empty piece for a non-empty sep but none for an empty sep. An n larger
// than the piece count acts like -1.
TEST(Strings, SplitFollowsGo) {
  struct Case {
    std::string_view s, sep;
    std::ptrdiff_t n;
    Views want;
  } cases[] = {
      {"a,b,c", ",", -1, {"a", "b", "c"}},
      {"a,b,c", ",", 2, {"a", "b,c"}},
      {"a,b,c", ",", 1, {"a,b,c"}},
      {"a,b,c", ",", 0, {}},
      {"a,b,c", ",", 10, {"a", "b", "c"}},
      {"a,b", ";", -1, {"a,b"}},
      {"", ",", -1, {""}},
      {",", ",", -1, {"", ""}},
      {"abc", "abc", -1, {"", ""}},
      {"a,,b", ",", -1, {"a", "", "b"}},
      {"a--b--", "--", -1, {"a", "b", ""}},
      {"", "", -1, {}},
      {"a,b", "", -1, {"a", ",", "b"}},
      {"日本\xFF語", "", -1, {"日", "本", "\xFF", "語"}},  // an invalid byte is its own piece
      {"日本語", "", 2, {"日", "本語"}},
      {"abc", "", 10, {"a", "b", "c"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitN(c.s, c.sep, c.n), c.want) << c.s << " sep " << c.sep << " n " << c.n;
    // Split is checked only on the n == -1 rows, which pins Split(s, sep) to SplitN(s, sep, -1).
    if (c.n == -1) {
      EXPECT_EQ(Split(c.s, c.sep), c.want);
    }
  }
}

TEST(Strings, Join) {
  // Join({}, ",") resolves to the initializer_list overload and gives an empty string. An empty
  // element still gets a separator on both sides.
  EXPECT_EQ(Join({}, ","), "");
  EXPECT_EQ(Join({"a"}, ","), "a");
  EXPECT_EQ(Join({"a", "", "b"}, ", "), "a, , b");
  EXPECT_EQ(Join(std::vector<std::string>{"x", "y"}, ""), "xy");
  // The vector of views from Split feeds Join's vector<string_view> overload directly.
  EXPECT_EQ(Join(Split("a b c", " "), "-"), "a-b-c");
}

TEST(Strings, Searching) {
  EXPECT_TRUE(Contains("seafood", "foo"));
  EXPECT_TRUE(Contains("", ""));
  EXPECT_FALSE(Contains("", "a"));

  EXPECT_EQ(Index("chicken", "ken"), 4);
  EXPECT_EQ(Index("chicken", "dmr"), -1);
  // An empty pattern is found at 0 by Index and at s.size() by LastIndex, so LastIndex("go", "")
  // is 2.
  EXPECT_EQ(Index("x", ""), 0);
  EXPECT_EQ(LastIndex("go gopher", "go"), 3);
  EXPECT_EQ(LastIndex("go", ""), 2);
  EXPECT_EQ(LastIndex("go", "x"), -1);
  EXPECT_EQ(IndexByte("golang", 'l'), 2);

  EXPECT_EQ(IndexRune("chicken", 'k'), 4);
  EXPECT_EQ(IndexRune("日本語", U'語'), 6);
  EXPECT_EQ(IndexRune("a\xFF", kRuneError), 1);        // U+FFFD finds an invalid byte
  EXPECT_EQ(IndexRune("ab\uFFFD", kRuneError), 2);
  EXPECT_EQ(IndexRune("abc", kRuneError), -1);
  EXPECT_EQ(IndexRune("a\xED\xA0\x80", 0xD800), -1);   // a surrogate is never found
  EXPECT_TRUE(ContainsRune("日本", U'本'));
  EXPECT_FALSE(ContainsRune("日本", U'語'));

  // An empty chars set matches nothing, even in an empty string, unlike Contains("", "").
  EXPECT_FALSE(ContainsAny("hello", ""));
  EXPECT_FALSE(ContainsAny("", ""));
  EXPECT_FALSE(ContainsAny("hello", "xyz"));
  EXPECT_TRUE(ContainsAny("hello", "ol"));
  EXPECT_TRUE(ContainsAny("日本", "x本"));
  EXPECT_TRUE(ContainsAny("a\xFF", "\xFE"));           // both read as U+FFFD
  EXPECT_TRUE(ContainsAny("a\uFFFD", "\xFF"));
  // An invalid byte in s matches only U+FFFD in chars, and é is not U+FFFD.
  EXPECT_FALSE(ContainsAny("abc\xFF", "xé"));
  EXPECT_EQ(IndexAny("golang", "ny"), 4);
  // The result is the offset of the first matching rune in s, whatever the order of chars: 本 at 3
  // comes before 語 at 6.
  EXPECT_EQ(IndexAny("日本語", "語本"), 3);

  // 世 starts at byte 7, after the seven ASCII bytes of "Hello, ".
  EXPECT_EQ(IndexFunc("Hello, 世界", [](Rune r) { return r >= 0x80; }), 7);
  EXPECT_EQ(IndexFunc("abc", IsDigit), -1);
  EXPECT_EQ(LastIndexFunc("go123", [](Rune r) { return !IsDigit(r); }), 1);
  // The result is the start of the last matching rune: 本 begins at byte 4, after x and the three
  // bytes of 日.
  EXPECT_EQ(LastIndexFunc("x日本", IsLetter), 4);

  EXPECT_EQ(Count("cheese", "e"), 3);
  // Matches do not overlap: "aaaa" holds two "aa", not three.
  EXPECT_EQ(Count("aaaa", "aa"), 2);
  // An empty substr counts 1 + runes: "five" has 4 runes, giving 5. 日 plus an invalid byte is 2
  // runes, giving 3.
  EXPECT_EQ(Count("five", ""), 5);
  EXPECT_EQ(Count("日\xFF", ""), 3);

  EXPECT_TRUE(HasPrefix("golang", "go"));
  EXPECT_TRUE(HasPrefix("", ""));
  EXPECT_FALSE(HasPrefix("go", "golang"));
  EXPECT_TRUE(HasSuffix("golang", "ang"));
  EXPECT_FALSE(HasSuffix("golang", "go"));

  // Cut splits at the first sep only and leaves the later ones in after.
  CutResult cut = Cut("key=value=x", "=");
  EXPECT_EQ(cut.before, "key");
  EXPECT_EQ(cut.after, "value=x");
  EXPECT_TRUE(cut.found);
  cut = Cut("key", "=");
  EXPECT_EQ(cut.before, "key");
  EXPECT_EQ(cut.after, "");
  EXPECT_FALSE(cut.found);
}

// A cutset is a set of runes, so "abba" with "ab" trims to nothing and the order inside the cutset
// does not matter.
TEST(Strings, TrimCutsetAndFunc) {
  EXPECT_EQ(Trim("¡¡¡Hello, Gophers!!!", "!¡"), "Hello, Gophers");
  EXPECT_EQ(TrimLeft("¡¡¡Hello, Gophers!!!", "!¡"), "Hello, Gophers!!!");
  EXPECT_EQ(TrimRight("¡¡¡Hello, Gophers!!!", "!¡"), "¡¡¡Hello, Gophers");
  EXPECT_EQ(Trim("abba", "ab"), "");
  EXPECT_EQ(Trim("  x  ", ""), "  x  ");
  EXPECT_EQ(Trim("xx", "x"), "");
  EXPECT_EQ(Trim("\xFFx\xFF", "\xFE"), "x");              // an invalid cutset byte is U+FFFD
  EXPECT_EQ(Trim("\uFFFDx\xFF", "\uFFFD"), "x");
  EXPECT_EQ(Trim("\xC3\xA9x\xC3", "\xC3"), "\xC3\xA9x");  // é is not U+FFFD

  // TrimPrefix removes one copy only, where TrimLeft would remove every leading ¡.
  EXPECT_EQ(TrimPrefix("¡¡¡Hello", "¡"), "¡¡Hello");
  EXPECT_EQ(TrimPrefix("Hello", "x"), "Hello");
  EXPECT_EQ(TrimSuffix("a.tar.gz", ".gz"), "a.tar");
  EXPECT_EQ(TrimSuffix("a", "a"), "");

  EXPECT_EQ(TrimFunc("123abc456", IsDigit), "abc");
  EXPECT_EQ(TrimFunc("123", IsDigit), "");
  EXPECT_EQ(TrimLeftFunc("123abc456", IsDigit), "abc456");
  EXPECT_EQ(TrimRightFunc("123abc456", IsDigit), "123abc");
  // The trailing invalid byte is offered to the predicate as U+FFFD, which it rejects, so nothing
  // is trimmed.
  EXPECT_EQ(TrimRightFunc("a\xFF", [](Rune r) { return r == 'x'; }), "a\xFF");
  EXPECT_EQ(TrimRightFunc("日本語", [](Rune r) { return r == U'語'; }), "日本");
}

TEST(Strings, ReplaceAndRepeat) {
  EXPECT_EQ(Replace("oink oink oink", "k", "ky", 2), "oinky oinky oink");
  EXPECT_EQ(Replace("oink oink oink", "oink", "moo", -1), "moo moo moo");
  EXPECT_EQ(Replace("aaa", "a", "b", 0), "aaa");
  // With an empty old, matches sit at the start and after each rune, so "abc" gets four dashes.
  // With n == 2 only the first two are replaced.
  EXPECT_EQ(Replace("abc", "", "-", -1), "-a-b-c-");
  EXPECT_EQ(Replace("abc", "", "-", 2), "-a-bc");
  // The invalid byte counts as one rune, so | goes before 日, between 日 and the byte, and at the
  // end.
  EXPECT_EQ(Replace("日\xFF", "", "|", -1), "|日|\xFF|");
  EXPECT_EQ(ReplaceAll("aaaa", "aa", "b"), "bb");
  // Even an empty input has one empty match at the start.
  EXPECT_EQ(ReplaceAll("", "", "x"), "x");
  EXPECT_EQ(ReplaceAll("a.b.c", ".", ""), "abc");
  EXPECT_EQ(ReplaceAll("abc", "x", "y"), "abc");

  EXPECT_EQ(Repeat("ab", 3), "ababab");
  EXPECT_EQ(Repeat("ab", 0), "");
  EXPECT_EQ(Repeat("", 5), "");
}

}  // namespace
}  // namespace talvor::base
