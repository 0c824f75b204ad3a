// Random texts through every step and every language: nothing crashes, and valid UTF-8 in
// gives valid UTF-8 out.

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "base/quote.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "normalize/boundary.h"
#include "normalize/engines.h"
#include "normalize/normalize.h"
#include "normalize/repetition.h"
#include "normalize/steps.h"

namespace talvor::normalize {
namespace {

// Pieces that exercise the steps' tables and classes.
const std::vector<std::string> kPieces = {
    "a", "B", "talvor", "tal", "vor", "Tal-", "um", "you", "know", "i", "mean", "ok", "okay",
    "well", "then", "we", "and", "the", "thank you", "hold on", "x y z", "see", "goodmorning",
    "helloWorld", "U.S.A", "3.14", "1,000", "10:30", "it's", "don’t", " ", "  ", "\t", "\n",
    "\u00A0", "\u3000", "\u2028", ".", "..", "....", "!", "!!", "?", "??", ",", ";", ":", "(",
    ")", "\"", "'", "’", "¿", "¡", "-", "qué", "por qué ", "o sea", "äh", "ich meine", "É",
    "ß", "İ", "\u212A", "ǅ", "\u0301", "و", "ف", "علي", "بالبيت", "انا", "لكن", "يعني",
    "عفوا", "كتاب", "جميل", "الى", "نحن", "امم", "؟", "،", "؛", "\u064E", "١٢", "你好",
    "привет", "😀", "\xff", "\xc3", "\xe2\x82", "\xed\xa0\x80", "\xf0\x9f", "\x80",
};

const std::vector<std::string> kLanguages = {"", "en", "es", "fr", "pt", "de", "ar", "it", "ja"};

std::string RandomText(std::mt19937& rng, bool raw_bytes) {
  std::uniform_int_distribution<int> len(0, 40);
  std::string s;
  const int n = len(rng);
  if (raw_bytes) {
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < n * 2; ++i) s.push_back(static_cast<char>(byte(rng)));
    return s;
  }
  std::uniform_int_distribution<std::size_t> pick(0, kPieces.size() - 1);
  for (int i = 0; i < n; ++i) {
    s += kPieces[pick(rng)];
    if (rng() % 3 == 0) s += ' ';
  }
  return s;
}

// Random code points from every plane, weighted towards the scripts and marks the steps
// treat specially: Latin with case, combining marks, Arabic, general punctuation and spaces.
std::string RandomRunes(std::mt19937& rng) {
  struct Range {
    base::Rune lo, hi;
  };
  static const Range kRanges[] = {
      {0x20, 0x7E},     {0x20, 0x7E},     {0x09, 0x0D},     {0xA0, 0x24F},    {0x300, 0x36F},
      {0x370, 0x52F},   {0x600, 0x6FF},   {0x600, 0x6FF},   {0x1E00, 0x1FFF}, {0x2000, 0x206F},
      {0x3000, 0x303F}, {0x4E00, 0x4E80}, {0xFB50, 0xFEFF}, {0xFF00, 0xFFFF}, {0x1F300, 0x1F6FF},
      {0x10000, 0x10FFFF},
  };
  std::string s;
  const std::size_t n = rng() % 60;
  for (std::size_t i = 0; i < n; ++i) {
    const Range& r = kRanges[rng() % std::size(kRanges)];
    base::Rune c = r.lo + static_cast<base::Rune>(rng() % (r.hi - r.lo + 1));
    if (c >= 0xD800 && c <= 0xDFFF) c = 'x';  // surrogates are no runes
    base::AppendRune(s, c);
  }
  return s;
}

std::vector<std::size_t> RandomOffsets(std::mt19937& rng, const std::string& text) {
  std::vector<std::size_t> offsets;
  const std::size_t n = rng() % 5;
  for (std::size_t i = 0; i < n; ++i) {
    // Mostly just after a space, as the stitcher reports them; sometimes anywhere.
    std::size_t o = text.empty() ? 0 : rng() % (text.size() + 3);
    if (rng() % 4 != 0) {
      const std::size_t space = text.find(' ', o < text.size() ? o : 0);
      if (space != std::string::npos) o = space + 1;
    }
    offsets.push_back(o);
  }
  return offsets;
}

bool Trimmed(std::string_view s) { return base::TrimSpace(s).size() == s.size(); }

std::vector<StepPtr> EveryStep() {
  std::vector<StepPtr> steps = SharedSteps();
  for (const auto& [key, engine] : DefaultEngines()) {
    steps.insert(steps.end(), engine.steps.begin(), engine.steps.end());
  }
  return steps;
}

void CheckText(const std::string& text, std::mt19937& rng, const std::vector<StepPtr>& steps) {
  const bool valid = base::ValidUTF8(text);
  for (const std::string& lang : kLanguages) {
    const std::vector<std::size_t> offsets = RandomOffsets(rng, text);
    const std::string out = DefaultRegistry().NormalizeWithBoundaries(text, lang, offsets);
    ASSERT_TRUE(Trimmed(out)) << base::Quote(text) << " [" << lang << "]";
    if (valid) {
      ASSERT_TRUE(base::ValidUTF8(out)) << base::Quote(text) << " [" << lang << "]";
    }
    const std::string hinted = ApplyBoundaryHints(text, lang, offsets);
    if (valid) {
      ASSERT_TRUE(base::ValidUTF8(hinted)) << base::Quote(text) << " [" << lang << "]";
    }
  }
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const std::string out = steps[i]->Apply(text);
    if (valid) {
      ASSERT_TRUE(base::ValidUTF8(out)) << "step " << i << ": " << base::Quote(text);
    }
  }
}

TEST(Fuzz, RandomPiecesThroughEveryStepAndLanguage) {
  std::mt19937 rng(20240611);
  const std::vector<StepPtr> steps = EveryStep();
  for (int i = 0; i < 3000; ++i) {
    CheckText(RandomText(rng, false), rng, steps);
    if (HasFatalFailure()) return;
  }
}

TEST(Fuzz, RandomCodePointsThroughEveryStepAndLanguage) {
  std::mt19937 rng(31337);
  const std::vector<StepPtr> steps = EveryStep();
  for (int i = 0; i < 3000; ++i) {
    const std::string text = RandomRunes(rng);
    ASSERT_TRUE(base::ValidUTF8(text));
    CheckText(text, rng, steps);
    if (HasFatalFailure()) return;
  }
}

TEST(Fuzz, ValidTextWithStrayBytesNeverCrashes) {
  // Recognisers cut multi-byte characters at segment ends: mostly valid text, a few bytes off.
  std::mt19937 rng(404);
  const std::vector<StepPtr> steps = EveryStep();
  for (int i = 0; i < 3000; ++i) {
    std::string text = i % 2 ? RandomRunes(rng) : RandomText(rng, false);
    for (std::size_t k = rng() % 4; k > 0 && !text.empty(); --k) {
      const std::size_t at = rng() % text.size();
      if (rng() % 2) {
        text.erase(at, 1);
      } else {
        text.insert(at, 1, static_cast<char>(0x80 + rng() % 0x80));
      }
    }
    CheckText(text, rng, steps);
    if (HasFatalFailure()) return;
  }
}

TEST(Fuzz, RandomBytesNeverCrash) {
  std::mt19937 rng(7);
  const std::vector<StepPtr> steps = EveryStep();
  for (int i = 0; i < 2000; ++i) {
    CheckText(RandomText(rng, true), rng, steps);
    if (HasFatalFailure()) return;
  }
}

TEST(Fuzz, InvalidBytesSurviveUntouched) {
  // Bytes that are not UTF-8 are copied through, never replaced.
  EXPECT_EQ(DefaultRegistry().NormalizeWithBoundaries("\xff hello \xfe world \xc3", "en", {}),
            "\xff hello \xfe world \xc3");  // U+FFFD first: no sentence start
  EXPECT_EQ(DefaultRegistry().NormalizeWithBoundaries("\xff", "ar", std::vector<std::size_t>{1}),
            "\xff");
}

TEST(Fuzz, AnInvalidByteIsAReplacementCharacter) {
  // U+FFFD is no letter, digit or space: it separates words, clears a sentence start, ends a
  // text without a full stop, and its byte is copied through.
  const std::pair<std::string, std::string> cases[] = {
      {"hello\xffworld is here", "Hello\xffworld is here."},
      {"the\xff the cat sat", "The cat sat."},   // two equal words around it
      {"one two three\xff", "One two three\xff"},  // no full stop after it
      {"okay\xff let's go", "Okay\xff let's go."},  // not white space: no comma
      {"wait.\xffthen we go", "Wait.\xffthen we go."},  // no space, no capital after it
      {"tal\xffvor", "Talvor"},
      {"a\xa0" "b", "A\xa0" "b"},  // a lone 0xA0 byte is not U+00A0
      {"so   the\xff\xfe helloWorld\xe2\x82 test!!!\xff",
       "So the\xff\xfe hello World\xe2\x82 test!\xff"},
      {"\xed\xa0\x80 is a surrogate half", "\xed\xa0\x80 is a surrogate half."},
      {"\xc3", "\xc3"},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(DefaultRegistry().NormalizeWithBoundaries(in, "en", {}), want) << base::Quote(in);
  }
}

}  // namespace
}  // namespace talvor::normalize
