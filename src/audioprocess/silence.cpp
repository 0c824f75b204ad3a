#include "audioprocess/silence.h"

#include <algorithm>
#include <cmath>

namespace talvor::audioprocess {

double WindowRMS(std::span<const float> samples) {
  if (samples.empty()) return 0;
  double sum = 0;
  for (float x : samples) sum += static_cast<double>(x) * static_cast<double>(x);
  return std::sqrt(sum / static_cast<double>(samples.size()));
}

namespace {

bool FrameVoiced(std::span<const float> samples, std::size_t frame) {
  // Negated so that a NaN energy counts as voiced.
  return !(WindowRMS(samples.subspan(frame * kFrameSamples, kFrameSamples)) < kVoicedEnergy);
}

}  // namespace

TrimResult TrimLeadingTrailingSilence(std::span<const float> samples) {
  const std::size_t n = samples.size();
  if (n == 0) return {};
  if (n < kFrameSamples) return {.samples = samples};
  const std::size_t frames = n / kFrameSamples;
  if (frames < 2) return {};

  // Leading search: first frame of the first voiced pair. Each energy is computed once.
  std::size_t first = frames;
  bool prev = FrameVoiced(samples, 0);
  for (std::size_t k = 0; k + 1 < frames; ++k) {
    bool next = FrameVoiced(samples, k + 1);
    if (prev && next) {
      first = k;
      break;
    }
    prev = next;
  }
  if (first == frames) return {};

  // Trailing search: second frame of the last voiced pair. It stops at the leading pair at the latest.
  std::size_t last = first + 1;
  bool after = FrameVoiced(samples, frames - 1);
  for (std::size_t k = frames - 1; k > first + 1; --k) {
    bool before = FrameVoiced(samples, k - 1);
    if (before && after) {
      last = k;
      break;
    }
    after = before;
  }

  const std::size_t start = first * kFrameSamples > kMarginSamples ? first * kFrameSamples - kMarginSamples : 0;
  const std::size_t end = std::min(n, last * kFrameSamples + kFrameSamples + kMarginSamples);
  if (start == 0 && end == n) return {.samples = samples, .ok = true};
  return {.samples = samples.subspan(start, end - start),
          .removed_start = start,
          .removed_end = n - end,
          .ok = true};
}

}  // namespace talvor::audioprocess
