/*
 * Tests WindowRMS and TrimLeadingTrailingSilence on recordings built from whole 320-sample frames
 * held at constant levels, checking which sub-span of the input comes back. Fixed cases pin the
 * edge rules: empty input, less than one frame, a single frame, the energy threshold including
 * NaN, margins clamped at either end, isolated voiced frames and inner gaps. A randomised test
 * then compares the early-stopping implementation with LiteralTrim, which decides every frame's
 * voicing and scans every adjacent pair, over thousands of recordings.
 */
#include "audioprocess/silence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <random>
#include <vector>

namespace talvor::audioprocess {
namespace {

// A recording of `frames` whole frames plus `extra` samples, all at `quiet`, with the listed frames
// set to a constant `loud` level (a constant level has exactly that RMS energy).
std::vector<float> Recording(std::size_t frames, std::initializer_list<std::size_t> voiced,
                             float loud = 0.1f, float quiet = 0.0f, std::size_t extra = 0) {
  std::vector<float> s(frames * kFrameSamples + extra, quiet);
  for (std::size_t f : voiced) {
    // Every listed frame must be below `frames`, because the samples are written through unchecked
    // indexing.
    for (std::size_t i = 0; i < kFrameSamples; ++i) s[f * kFrameSamples + i] = loud;
  }
  return s;
}

void VoiceRange(std::vector<float>& s, std::size_t from, std::size_t to, float level = 0.1f) {
  // Both ends are inclusive frame numbers: VoiceRange(s, 20, 50) sets samples 6400 through 16319,
  // which is 31 frames.
  for (std::size_t i = from * kFrameSamples; i < (to + 1) * kFrameSamples; ++i) s[i] = level;
}

bool IsSubRange(std::span<const float> part, const std::vector<float>& whole) {
  // Compares pointers, so it passes only when the result views the test's own buffer.
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

TEST(WindowRMS, IsRootMeanSquare) {
  std::vector<float> s = {3.0f, -4.0f};
  EXPECT_DOUBLE_EQ(WindowRMS(s), std::sqrt(12.5));
  EXPECT_EQ(WindowRMS({}), 0.0);
}

TEST(TrimSilence, EmptyInput) {
  TrimResult r = TrimLeadingTrailingSilence({});
  EXPECT_TRUE(r.samples.empty());
  EXPECT_FALSE(r.ok);
}

TEST(TrimSilence, ShorterThanOneFrameIsReturnedUnchanged) {
  std::vector<float> s(319, 0.5f);
  TrimResult r = TrimLeadingTrailingSilence(s);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.samples.data(), s.data());
  EXPECT_EQ(r.samples.size(), 319u);
  EXPECT_EQ(r.removed_start, 0u);
  EXPECT_EQ(r.removed_end, 0u);
}

// 639 samples give frames = 1, so no pair can exist: the result is empty and not ok even though
// every sample is loud, unlike the 319-sample input, which comes back whole.
TEST(TrimSilence, OneWholeFrameHasNoPair) {
  std::vector<float> s(639, 0.5f);
  TrimResult r = TrimLeadingTrailingSilence(s);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.samples.empty());
  EXPECT_EQ(r.removed_start, 0u);
  EXPECT_EQ(r.removed_end, 0u);
}

TEST(TrimSilence, EnergyThreshold) {
  struct Case {
    float level;
    bool ok;
  } cases[] = {
      {0.0f, false},
      {0.0079f, false},
      {0.008f, true},  // not below the threshold
      {-0.0081f, true},
      {std::numeric_limits<float>::quiet_NaN(), true},  // a NaN energy is not "below"
  };
  for (const auto& c : cases) {
    // Ten frames at one level are either all voiced or all quiet; when voiced, the first pair
    // gives start 0 and the end 9*320 + 3520 = 6400 is clamped to n = 3200, so the whole input is
    // returned.
    std::vector<float> s(10 * kFrameSamples, c.level);
    TrimResult r = TrimLeadingTrailingSilence(s);
    EXPECT_EQ(r.ok, c.ok) << c.level;
    if (c.ok) {
      EXPECT_EQ(r.samples.data(), s.data()) << c.level;
      EXPECT_EQ(r.samples.size(), s.size()) << c.level;
    } else {
      EXPECT_TRUE(r.samples.empty()) << c.level;
    }
  }
}

TEST(TrimSilence, CutsLeadAndTailWithMargins) {
  std::vector<float> s = Recording(100, {});
  VoiceRange(s, 20, 50);
  TrimResult r = TrimLeadingTrailingSilence(s);
  ASSERT_TRUE(r.ok);
  // The pair search gives first = 20 and last = 50, so start = 6400 - 3200 = 3200 and end = 50*320
  // + 320 + 3200 = 19520; of 32000 samples, 12480 are removed and 16320 kept.
  EXPECT_EQ(r.removed_start, 3200u);
  EXPECT_EQ(r.removed_end, 12480u);
  EXPECT_EQ(r.samples.size(), 16320u);
  EXPECT_EQ(r.samples.data(), s.data() + 3200);
}

TEST(TrimSilence, KeepsTheWholeInputWhenSpeechReachesTheMargins) {
  // Speech from frame 5 (1,600 samples in, less than the margin) to frame 98 of 100 plus a
  // partial frame; and speech from the first to the last frame.
  std::vector<float> near_edges = Recording(100, {}, 0.1f, 0.0f, 100);
  // Frame 5 starts at sample 1600, inside the 3200 margin, so start clamps to 0; the end 98*320 +
  // 3520 = 34880 exceeds n = 32100 and clamps to n.
  VoiceRange(near_edges, 5, 98);
  std::vector<float> throughout(50 * kFrameSamples, 0.2f);
  for (std::vector<float>* s : {&near_edges, &throughout}) {
    TrimResult r = TrimLeadingTrailingSilence(*s);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.samples.data(), s->data());
    EXPECT_EQ(r.samples.size(), s->size());
    EXPECT_EQ(r.removed_start, 0u);
    EXPECT_EQ(r.removed_end, 0u);
  }
}

TEST(TrimSilence, IsolatedVoicedFrameIsNotSpeech) {
  std::vector<float> s = Recording(100, {40});
  // A single voiced frame between quiet ones never forms a pair.
  EXPECT_FALSE(TrimLeadingTrailingSilence(s).ok);

  s = Recording(100, {40, 41});
  // The trailing search stops at first + 1, so last = 41 and the kept length is 640 + 6400 = 7040
  // samples.
  TrimResult r = TrimLeadingTrailingSilence(s);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.removed_start, 40 * kFrameSamples - kMarginSamples);
  EXPECT_EQ(r.samples.size(), 2 * kFrameSamples + 2 * kMarginSamples);
}

TEST(TrimSilence, IsolatedFramesOutsideThePairsAreCut) {
  // Single voiced frames before the first and after the last pair do not extend the range.
  std::vector<float> s = Recording(100, {2, 30, 31, 60, 61, 95});
  TrimResult r = TrimLeadingTrailingSilence(s);
  ASSERT_TRUE(r.ok);
  // The first pair starts at frame 30 and the last pair ends at frame 61, so frames 2 and 95 fall
  // outside the kept range.
  EXPECT_EQ(r.removed_start, 30 * kFrameSamples - kMarginSamples);
  EXPECT_EQ(r.removed_start + r.samples.size(), 62 * kFrameSamples + kMarginSamples);
}

TEST(TrimSilence, InnerQuietGapsStay) {
  std::vector<float> s = Recording(200, {});
  VoiceRange(s, 30, 40);
  VoiceRange(s, 150, 160);  // 2 s of silence between the two stretches
  TrimResult r = TrimLeadingTrailingSilence(s);
  ASSERT_TRUE(r.ok);
  // Only the lead before the first pair and the tail after the last pair are cut, so the 2 s gap
  // between them stays.
  EXPECT_TRUE(IsSubRange(r.samples, s));
  EXPECT_EQ(r.removed_start, 30 * kFrameSamples - kMarginSamples);
  EXPECT_EQ(r.samples.size(), (161 - 30) * kFrameSamples + 2 * kMarginSamples);
  EXPECT_EQ(r.removed_start + r.samples.size() + r.removed_end, s.size());
}

TEST(TrimSilence, SamplesPastTheLastWholeFrameAreNotExamined) {
  // 10 quiet frames followed by 319 loud samples that belong to no frame.
  std::vector<float> s(10 * kFrameSamples + 319, 0.0f);
  for (std::size_t i = 10 * kFrameSamples; i < s.size(); ++i) s[i] = 0.5f;
  // n = 3519 gives frames = 10, so the loud samples from 3200 on are never measured and the ten
  // quiet frames leave no pair.
  EXPECT_FALSE(TrimLeadingTrailingSilence(s).ok);
}

TEST(TrimSilence, TailMarginReachesIntoPartialFrame) {
  // Speech in the last two whole frames: the end margin is clamped to n, partial frame included.
  std::vector<float> s = Recording(30, {28, 29}, 0.1f, 0.0f, 100);
  TrimResult r = TrimLeadingTrailingSilence(s);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.removed_start, 28 * kFrameSamples - kMarginSamples);
  // end = 29*320 + 3520 = 12800 exceeds n = 9700, so it clamps to n and the 100 samples outside
  // any frame stay.
  EXPECT_EQ(r.removed_end, 0u);
  EXPECT_EQ(r.samples.data() + r.samples.size(), s.data() + s.size());
}

// The steps as written, over every frame's energy.
TrimResult LiteralTrim(std::span<const float> s) {
  const std::size_t n = s.size();
  if (n == 0) return {};
  if (n < 320) return {.samples = s};
  const std::size_t frames = n / 320;
  // Uses the same negated comparison, so a NaN energy counts as voiced here too.
  std::vector<bool> voiced(frames);
  for (std::size_t k = 0; k < frames; ++k) {
    voiced[k] = !(WindowRMS(s.subspan(320 * k, 320)) < 0.008);
  }
  std::ptrdiff_t first = -1;
  std::ptrdiff_t last_pair = -1;
  for (std::size_t k = 0; k + 1 < frames; ++k) {
    if (voiced[k] && voiced[k + 1]) {
      if (first < 0) first = static_cast<std::ptrdiff_t>(k);
      // last_pair is overwritten on every pair, so it ends as the start of the final pair; e, its
      // second frame, is last_pair + 1.
      last_pair = static_cast<std::ptrdiff_t>(k);
    }
  }
  if (first < 0) return {};
  const std::size_t e = static_cast<std::size_t>(last_pair) + 1;
  const std::size_t start320 = 320 * static_cast<std::size_t>(first);
  const std::size_t start = start320 > 3200 ? start320 - 3200 : 0;
  // 3520 is one frame plus the margin: 320 + 3200.
  const std::size_t end = std::min(n, 320 * e + 3520);
  if (start == 0 && end == n) return {.samples = s, .ok = true};
  return {.samples = s.subspan(start, end - start), .removed_start = start, .removed_end = n - end,
          .ok = true};
}

TEST(TrimSilence, AgreesWithTheLiteralStepsOnRandomRecordings) {
  std::mt19937 rng(16000);
  const float levels[] = {0.0f, 0.0079f, 0.0081f, 0.3f, -0.02f,
                          std::numeric_limits<float>::quiet_NaN()};
  int trimmed = 0;
  for (int i = 0; i < 5000; ++i) {
    // Counts from 0 to 59 include the empty, single-frame and two-frame cases; one recording in
    // three also gets 0 to 319 extra samples.
    const std::size_t frames = rng() % 60;
    const std::size_t extra = rng() % 3 == 0 ? rng() % 320 : 0;
    std::vector<float> s(frames * kFrameSamples + extra, 0.0f);
    const unsigned density = 1 + rng() % 6;  // speech from sparse to dense
    for (std::size_t f = 0; f < frames; ++f) {
      // A frame takes a random level with a chance of 1 in density; the levels straddle the
      // threshold and include a negative value and NaN.
      const float level = rng() % density == 0 ? levels[rng() % 6] : 0.0f;
      for (std::size_t j = 0; j < kFrameSamples; ++j) s[f * kFrameSamples + j] = level;
    }
    // The leftover samples are loud, so a result that depended on samples outside whole frames
    // would show up as speech.
    for (std::size_t j = frames * kFrameSamples; j < s.size(); ++j) s[j] = 0.5f;  // no frame
    const TrimResult got = TrimLeadingTrailingSilence(s);
    const TrimResult want = LiteralTrim(s);
    ASSERT_EQ(got.ok, want.ok) << i;
    // Pointers are compared as well as sizes, so both implementations must return the same
    // sub-span of s.
    ASSERT_EQ(got.samples.data(), want.samples.data()) << i;
    ASSERT_EQ(got.samples.size(), want.samples.size()) << i;
    ASSERT_EQ(got.removed_start, want.removed_start) << i;
    ASSERT_EQ(got.removed_end, want.removed_end) << i;
    if (got.ok) {
      ASSERT_EQ(got.removed_start + got.samples.size() + got.removed_end, s.size()) << i;
    }
    trimmed += got.ok && got.samples.size() < s.size();
  }
  // Requires over a thousand recordings to be actually shortened, so the agreement is not carried
  // only by rejected or untouched inputs.
  EXPECT_GT(trimmed, 1000);
}

}  // namespace
}  // namespace talvor::audioprocess
