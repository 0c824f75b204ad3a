#pragma once

// The short history of smoothed input levels that the recording HUD polls for its waveform.

#include <array>
#include <cstddef>
#include <span>

namespace talvor::audio {

inline constexpr std::size_t kMeterBuckets = 16;
using MeterLevelsList = std::array<double, kMeterBuckets>;

// The level of one callback buffer: min(1, max(4 * rms, 1.45 * peak)), 0 for no samples,
// accumulated in double precision.
double BufferLevel(std::span<const float> samples);

// A ring of the most recent smoothed levels. Not locked: the capturer guards it.
class meterState {
 public:
  // Smooths `level` (clamped to 0..1) into the moving average and stores the result.
  void push(double level);
  void reset();
  // The stored levels oldest first, zeros after them.
  MeterLevelsList levels() const;

 private:
  std::array<double, kMeterBuckets> buckets_{};
  std::size_t next_ = 0;
  std::size_t filled_ = 0;
  double level_ = 0;
};

}  // namespace talvor::audio
