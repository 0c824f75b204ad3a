// Random texts through every step and every language: nothing crashes, and valid UTF-8 in
// gives valid UTF-8 out.

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace talvor::normalize
