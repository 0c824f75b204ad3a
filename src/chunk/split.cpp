/*
 * Cuts a sample span into fixed-length windows at a fixed step, as views into the input; for
 * 720,001 samples the windows start at 0, 320,000 and 640,000, and the last one is cut short at
 * the end.
 */
#include "chunk/split.h"

#include <algorithm>

namespace talvor::chunk {

std::vector<Window> Split(std::span<const float> samples) {
  const std::size_t n = samples.size();
  std::vector<Window> windows;
  if (n <= kWindowSamples) {
    windows.push_back({0, n, samples});
    return windows;
  }
  windows.reserve(1 + (n - kWindowSamples + kStepSamples - 1) / kStepSamples);
  for (std::size_t start = 0;; start += kStepSamples) {
    const std::size_t end = std::min(n, start + kWindowSamples);
    windows.push_back({start, end, samples.subspan(start, end - start)});
    if (end == n) break;
  }
  return windows;
}

}  // namespace talvor::chunk
