#pragma once

// Long recordings are transcribed in overlapping windows: 25 s windows every 20 s, so consecutive
// windows share 5 s of audio. Samples are mono floats at 16 kHz.

#include <cstddef>
#include <span>
#include <vector>

namespace talvor::chunk {

inline constexpr std::size_t kWindowSamples = 400'000;  // 25 s
inline constexpr std::size_t kStepSamples = 320'000;    // 20 s

struct Window {
  std::size_t start = 0;  // first sample
  std::size_t end = 0;    // one past the last sample
  std::span<const float> samples;  // a view of the input, no copy
};

// One window for up to 25 s; otherwise windows of exactly 25 s every 20 s, the last one ending at
// the end of the recording.
std::vector<Window> Split(std::span<const float> samples);

}  // namespace talvor::chunk
