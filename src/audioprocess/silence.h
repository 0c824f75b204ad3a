#pragma once

// Cuts the quiet lead and tail off a recording so the recogniser is not fed long silences.
// Samples are mono floats at 16 kHz.

#include <cstddef>
#include <span>

namespace talvor::audioprocess {

// 20 ms at 16 kHz; only whole frames are examined.
inline constexpr std::size_t kFrameSamples = 320;
// 200 ms kept before the first and after the last stretch of speech.
inline constexpr std::size_t kMarginSamples = 3200;
// A frame is voiced unless its RMS energy is below this.
inline constexpr double kVoicedEnergy = 0.008;

struct TrimResult {
  // A sub-range of the input, never a copy.
  std::span<const float> samples;
  std::size_t removed_start = 0;
  std::size_t removed_end = 0;
  // True when speech (two adjacent voiced frames) was found. When false the caller keeps the
  // untrimmed recording; samples is then the input if it is shorter than one frame, else empty.
  bool ok = false;
};

// Root-mean-square of the samples, accumulated in double precision. 0 for an empty range.
double WindowRMS(std::span<const float> samples);

TrimResult TrimLeadingTrailingSilence(std::span<const float> samples);

}  // namespace talvor::audioprocess
