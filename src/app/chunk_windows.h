#pragma once

// The windows a recording is transcribed in: at most 25 s each, 20 s apart, so neighbours share
// 5 s that the stitching uses to drop the words repeated at each seam. The windows are views of
// the recording, never copies.

#include <cstddef>
#include <span>
#include <vector>

namespace talvor::app {

inline constexpr size_t kWindowSamples = 400'000;
inline constexpr size_t kWindowStep = 320'000;

// One window for up to kWindowSamples samples; otherwise windows starting every kWindowStep
// samples, the last one ending at the recording's end.
std::vector<std::span<const float>> ChunkWindows(std::span<const float> samples);

}  // namespace talvor::app
