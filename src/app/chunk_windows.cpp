/*
 * Splits a recording into overlapping views into its own samples, with no copying. A recording
 * that fits in one window comes back whole as a single view.
 */
#include "app/chunk_windows.h"

#include <algorithm>

namespace talvor::app {

std::vector<std::span<const float>> ChunkWindows(std::span<const float> samples) {
  const size_t n = samples.size();
  if (n <= kWindowSamples) return {samples};
  std::vector<std::span<const float>> windows;
  // The reserve is the exact window count: for 960,000 samples it is (960,000 − 400,000 + 319,999)
  // / 320,000 + 1 = 3.
  windows.reserve((n - kWindowSamples + kWindowStep - 1) / kWindowStep + 1);
  for (size_t start = 0;; start += kWindowStep) {
    const size_t end = std::min(start + kWindowSamples, n);
    windows.push_back(samples.subspan(start, end - start));
    // The loop ends at the first window that reaches the recording's end, so that last window may
    // be shorter than kWindowSamples.
    if (end == n) break;
  }
  return windows;
}

}  // namespace talvor::app
