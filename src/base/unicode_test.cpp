#include "base/unicode.h"

#include <unicode/uchar.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

namespace talvor::base {
namespace {

TEST(Unicode, ClassesFollowGo) {
  struct Case {
    Rune r;
    bool letter, digit, number, space, punct, symbol, mark, control, print, graphic;
  } cases[] = {
      // r        L      Nd     N      space  P      S      M      ctrl   print  graphic
      {'a',       true,  false, false, false, false, false, false, false, true,  true},
      {'7',       false, true,  true,  false, false, false, false, false, true,  true},
      {' ',       false, false, false, true,  false, false, false, false, true,  true},
      {'\t',      false, false, false, true,  false, false, false, true,  false, false},
      {0x1C,      false, false, false, false, false, false, false, true,  false, false},  // not space in Go
      {0x00,      false, false, false, false, false, false, false, true,  false, false},
      {0x7F,      false, false, false, false, false, false, false, true,  false, false},
      {'-',       false, false, false, false, true,  false, false, false, true,  true},
      {'_',       false, false, false, false, true,  false, false, false, true,  true},
      {'$',       false, false, false, false, false, true,  false, false, true,  true},
      {'+',       false, false, false, false, false, true,  false, false, true,  true},
      {'^',       false, false, false, false, false, true,  false, false, true,  true},
      {'`',       false, false, false, false, false, true,  false, false, true,  true},
      {0x85,      false, false, false, true,  false, false, false, true,  false, false},
      {0xA0,      false, false, false, true,  false, false, false, false, false, true},
      {0xAA,      true,  false, false, false, false, false, false, false, true,  true},   // ª is Lo
      {0xAB,      false, false, false, false, true,  false, false, false, true,  true},   // «
      {0xAD,      false, false, false, false, false, false, false, false, false, false},  // soft hyphen, Cf
      {0xB2,      false, false, true,  false, false, false, false, false, true,  true},   // ²
      {0xBF,      false, false, false, false, true,  false, false, false, true,  true},   // ¿
      {0xA7,      false, false, false, false, true,  false, false, false, true,  true},   // §
      {0xA9,      false, false, false, false, false, true,  false, false, true,  true},   // ©
      {0xE9,      true,  false, false, false, false, false, false, false, true,  true},   // é
      {0x0301,    false, false, false, false, false, false, true,  false, true,  true},   // combining acute
      {0x0663,    false, true,  true,  false, false, false, false, false, true,  true},   // Arabic-Indic 3
      {0x1680,    false, false, false, true,  false, false, false, false, false, true},
      {0x180E,    false, false, false, false, false, false, false, false, false, false},  // no longer space
      {0x2007,    false, false, false, true,  false, false, false, false, false, true},
      {0x200A,    false, false, false, true,  false, false, false, false, false, true},
      {0x200B,    false, false, false, false, false, false, false, false, false, false},  // ZWSP, Cf
      {0x2013,    false, false, false, false, true,  false, false, false, true,  true},   // –
      {0x2028,    false, false, false, true,  false, false, false, false, false, false},
      {0x2029,    false, false, false, true,  false, false, false, false, false, false},
      {0x202F,    false, false, false, true,  false, false, false, false, false, true},
      {0x205F,    false, false, false, true,  false, false, false, false, false, true},
      {0x20AC,    false, false, false, false, false, true,  false, false, true,  true},   // €
      {0x20DD,    false, false, false, false, false, false, true,  false, true,  true},   // enclosing circle
      {0x2163,    false, false, true,  false, false, false, false, false, true,  true},   // Ⅳ, Nl
      {0x3000,    false, false, false, true,  false, false, false, false, false, true},
      {0x65E5,    true,  false, false, false, false, false, false, false, true,  true},   // 日
      {0xFEFF,    false, false, false, false, false, false, false, false, false, false},
      {0xE000,    false, false, false, false, false, false, false, false, false, false},  // private use
      {0xD800,    false, false, false, false, false, false, false, false, false, false},  // surrogate
      {0x0378,    false, false, false, false, false, false, false, false, false, false},  // unassigned
      {0x1F600,   false, false, false, false, false, true,  false, false, true,  true},   // 😀
      {0x10FFFF,  false, false, false, false, false, false, false, false, false, false},
      {0x110000,  false, false, false, false, false, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "U+" << std::hex << static_cast<unsigned>(c.r));
    EXPECT_EQ(IsLetter(c.r), c.letter);
    EXPECT_EQ(IsDigit(c.r), c.digit);
    EXPECT_EQ(IsNumber(c.r), c.number);
    EXPECT_EQ(IsSpace(c.r), c.space);
    EXPECT_EQ(IsPunct(c.r), c.punct);
    EXPECT_EQ(IsSymbol(c.r), c.symbol);
    EXPECT_EQ(IsMark(c.r), c.mark);
    EXPECT_EQ(IsControl(c.r), c.control);
    EXPECT_EQ(IsPrint(c.r), c.print);
    EXPECT_EQ(IsGraphic(c.r), c.graphic);
  }
}

TEST(Unicode, CaseClassesAreCategoriesOnly) {
  EXPECT_TRUE(IsUpper('A'));
  EXPECT_TRUE(IsUpper(0xC4));      // Ä
  EXPECT_FALSE(IsUpper(0x01C5));   // ǅ is Lt
  EXPECT_FALSE(IsUpper(0x2160));   // Ⅰ is Nl, only Other_Uppercase
  EXPECT_TRUE(IsLower(0xDF));      // ß
  EXPECT_FALSE(IsLower(0xAA));     // ª is Lo
  EXPECT_FALSE(IsLower('1'));
  EXPECT_TRUE(IsTitle(0x01C5));
  EXPECT_TRUE(IsTitle(0x1F88));
  EXPECT_FALSE(IsTitle('A'));
}

// The inline ASCII table must say what ICU says, character by character.
TEST(Unicode, AsciiTableAgreesWithIcu) {
  for (Rune r = 0; r < 0x80; ++r) {
    SCOPED_TRACE(static_cast<int>(r));
    const auto gc = U_GET_GC_MASK(static_cast<UChar32>(r));
    EXPECT_EQ(IsLetter(r), (gc & U_GC_L_MASK) != 0);
    EXPECT_EQ(IsDigit(r), (gc & U_GC_ND_MASK) != 0);
    EXPECT_EQ(IsNumber(r), (gc & U_GC_N_MASK) != 0);
    EXPECT_EQ(IsPunct(r), (gc & U_GC_P_MASK) != 0);
    EXPECT_EQ(IsSymbol(r), (gc & U_GC_S_MASK) != 0);
    EXPECT_EQ(IsUpper(r), (gc & U_GC_LU_MASK) != 0);
    EXPECT_EQ(IsLower(r), (gc & U_GC_LL_MASK) != 0);
    EXPECT_EQ(IsControl(r), (gc & U_GC_CC_MASK) != 0);
    EXPECT_EQ(ToLowerRune(r), static_cast<Rune>(u_tolower(static_cast<UChar32>(r))));
    EXPECT_EQ(ToUpperRune(r), static_cast<Rune>(u_toupper(static_cast<UChar32>(r))));
  }
}

TEST(Unicode, SimpleCaseMappings) {
  struct Case {
    Rune r, lower, upper, title;
  } cases[] = {
      {'A', 'a', 'A', 'A'},
      {'z', 'z', 'Z', 'Z'},
      {'1', '1', '1', '1'},
      {0xC4, 0xE4, 0xC4, 0xC4},          // Ä
      {0xDF, 0xDF, 0xDF, 0xDF},          // ß has no single-rune upper case
      {0xFF, 0xFF, 0x178, 0x178},        // ÿ -> Ÿ
      {0xB5, 0xB5, 0x39C, 0x39C},        // micro sign -> Greek capital mu
      {0x130, 'i', 0x130, 0x130},        // İ lower-cases to plain i
      {0x131, 0x131, 'I', 'I'},          // ı
      {0x17F, 0x17F, 'S', 'S'},          // ſ
      {0x1C4, 0x1C6, 0x1C4, 0x1C5},      // Ǆ
      {0x1C5, 0x1C6, 0x1C4, 0x1C5},      // ǅ
      {0x1C6, 0x1C6, 0x1C4, 0x1C5},      // ǆ
      {0x3A3, 0x3C3, 0x3A3, 0x3A3},      // Σ -> σ, never final ς
      {0x3C2, 0x3C2, 0x3A3, 0x3A3},      // ς
      {0x1F80, 0x1F80, 0x1F88, 0x1F88},  // ᾀ
      {0x212A, 'k', 0x212A, 0x212A},     // Kelvin sign
      {0xFB01, 0xFB01, 0xFB01, 0xFB01},  // ﬁ: only a full mapping
      {0x110000, 0x110000, 0x110000, 0x110000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "U+" << std::hex << static_cast<unsigned>(c.r));
    EXPECT_EQ(ToLowerRune(c.r), c.lower);
    EXPECT_EQ(ToUpperRune(c.r), c.upper);
    EXPECT_EQ(ToTitleRune(c.r), c.title);
  }
}

TEST(Unicode, SimpleFoldOrbits) {
  // Each orbit in ascending order; SimpleFold steps to the next and wraps around.
  const std::vector<std::vector<Rune>> orbits = {
      {'A', 'a'},
      {0x394, 0x3B4},                  // Δ δ
      {'K', 'k', 0x212A},              // K k Kelvin
      {'S', 's', 0x17F},               // S s ſ
      {0xB5, 0x39C, 0x3BC},            // µ Μ μ
      {0xC5, 0xE5, 0x212B},            // Å å Angstrom
      {0xDF, 0x1E9E},                  // ß ẞ
      {0x345, 0x399, 0x3B9, 0x1FBE},   // ypogegrammeni Ι ι ι
      {0x3A1, 0x3C1, 0x3F1},           // Ρ ρ ϱ
      {0x3A3, 0x3C2, 0x3C3},           // Σ ς σ
      {0x1C4, 0x1C5, 0x1C6},           // Ǆ ǅ ǆ
      {0x13B0, 0xAB80},                // Cherokee: upper case first
      {0x130},                         // İ has case mappings but no simple folding
      {0x131},                         // ı likewise
      {'1'},
      {0x65E5},
  };
  for (const auto& orbit : orbits) {
    for (std::size_t i = 0; i < orbit.size(); ++i) {
      EXPECT_EQ(SimpleFold(orbit[i]), orbit[(i + 1) % orbit.size()])
          << "U+" << std::hex << static_cast<unsigned>(orbit[i]);
    }
  }
  EXPECT_EQ(SimpleFold(0x110000), 0x110000u);
}

// Every code point's orbit, checked against a direct scan of ICU's simple case folding.
TEST(Unicode, SimpleFoldMatchesFullScan) {
  std::map<Rune, std::vector<Rune>> classes;
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    const UChar32 f = u_foldCase(c, U_FOLD_CASE_DEFAULT);
    if (f != c) classes[static_cast<Rune>(f)].push_back(static_cast<Rune>(c));
  }
  std::size_t checked = 0;
  for (auto& [folded, members] : classes) {
    members.push_back(folded);
    std::sort(members.begin(), members.end());
    for (std::size_t i = 0; i < members.size(); ++i) {
      ASSERT_EQ(SimpleFold(members[i]), members[(i + 1) % members.size()])
          << "U+" << std::hex << static_cast<unsigned>(members[i]);
      ++checked;
    }
  }
  EXPECT_GT(checked, 2000u);
  // Runes outside every class fold to themselves.
  for (Rune r = 0; r <= kMaxRune; ++r) {
    if (SimpleFold(r) == r) continue;
    const auto f = static_cast<Rune>(u_foldCase(static_cast<UChar32>(r), U_FOLD_CASE_DEFAULT));
    ASSERT_TRUE(classes.count(f)) << "U+" << std::hex << static_cast<unsigned>(r);
  }
}

// FoldRune agrees with EqualFold: runes of one orbit share a fold, runes of different orbits do not.
TEST(Unicode, FoldRuneIsTheOrbitKey) {
  // The fold is a member of the rune's own orbit, so two orbits never share one.
  for (Rune r = 0; r <= kMaxRune; ++r) {
    const Rune f = FoldRune(r);
    bool fold_in_orbit = f == r;
    for (Rune o = SimpleFold(r); o != r; o = SimpleFold(o)) {
      ASSERT_EQ(FoldRune(o), f) << "U+" << std::hex << static_cast<unsigned>(r);
      fold_in_orbit = fold_in_orbit || o == f;
    }
    ASSERT_TRUE(fold_in_orbit) << "U+" << std::hex << static_cast<unsigned>(r);
  }
  EXPECT_EQ(FoldRune('K'), Rune('k'));
  EXPECT_EQ(FoldRune(0x212A), Rune('k'));  // Kelvin
  EXPECT_EQ(FoldRune(0x3C2), FoldRune(0x3A3));  // ς Σ
  EXPECT_EQ(FoldRune(0x130), Rune(0x130));  // İ has no simple folding
  EXPECT_EQ(FoldRune(0x110000), Rune(0x110000));
}

TEST(Unicode, Scripts) {
  struct Case {
    Rune r;
    bool latin, arabic;
  } cases[] = {
      {'a', true, false},     {'Z', true, false},    {'1', false, false},
      {'\'', false, false},   {0xAA, true, false},   {0xE9, true, false},   // ª é
      {0x1E9E, true, false},  {0x0301, false, false},                      // ẞ, combining acute
      {0x0628, false, true},  {0x0660, false, true},                       // ب, Arabic-Indic 0
      {0x061F, false, false}, {0x060C, false, false},                      // ؟ ، are Common
      {0x064E, false, false},                                              // fatha: Inherited
      {0xFEFB, false, true},  {0x0410, false, false},                      // ﻻ, Cyrillic А
      {kRuneError, false, false}, {0x110000, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsLatinScript(c.r), c.latin) << "U+" << std::hex << static_cast<unsigned>(c.r);
    EXPECT_EQ(IsArabicScript(c.r), c.arabic) << "U+" << std::hex << static_cast<unsigned>(c.r);
  }
}

}  // namespace
}  // namespace talvor::base
