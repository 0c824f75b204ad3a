/*
 * Turns each callback buffer into a 0..1 level and keeps the last kMeterBuckets smoothed levels in
 * a ring that levels() unrolls oldest first.
 */
#include "audio/meter.h"

#include <algorithm>
#include <cmath>

namespace talvor::audio {

double BufferLevel(std::span<const float> samples) {
  if (samples.empty()) return 0;
  double peak = 0;
  double sum = 0;
  for (float s : samples) {
    double v = s;
    peak = std::max(peak, std::fabs(v));
    sum += v * v;
  }
  double rms = std::sqrt(sum / static_cast<double>(samples.size()));
  return std::min(1.0, std::max(4 * rms, 1.45 * peak));
}

void meterState::push(double level) {
  level = std::clamp(level, 0.0, 1.0);
  // Each push moves 18% of the way toward the new level: from 0, pushes of 1 give 0.18, then
  // 0.3276.
  level_ = 0.18 * level + 0.82 * level_;
  buckets_[next_] = level_;
  next_ = (next_ + 1) % kMeterBuckets;
  filled_ = std::min(filled_ + 1, kMeterBuckets);
}

void meterState::reset() {
  buckets_.fill(0);
  next_ = 0;
  filled_ = 0;
  level_ = 0;
}

MeterLevelsList meterState::levels() const {
  MeterLevelsList out{};
  if (filled_ == 0) return out;
  // Once the ring is full, next_ points at the oldest entry.
  std::size_t start = filled_ == kMeterBuckets ? next_ : 0;
  for (std::size_t i = 0; i < filled_; ++i) out[i] = buckets_[(start + i) % kMeterBuckets];
  return out;
}

}  // namespace talvor::audio
