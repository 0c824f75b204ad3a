#pragma once

// Haptic feedback on the trackpad, fire and forget; it plays on the main queue.

#include <cstdint>

#include "base/main_queue.h"

namespace talvor::haptic {

// The occasion: 0 a recording starts, 1 a transcript was pasted or a file batch finished,
// 2 a recording was cancelled. Every kind plays the same feedback.
using Kind = std::int64_t;

// The platform layer: plays the level-change pattern now. Called on the main queue.
class Haptics {
 public:
  virtual ~Haptics() = default;
  virtual void Perform() = 0;
};

// Queues one feedback on `queue` for `haptics` and returns at once.
void Perform(Haptics& haptics, base::MainQueue& queue, Kind kind);

// The same with the process's haptics on the process's main queue.
void Perform(Kind kind);

// This platform's haptics; on Linux there is no trackpad feedback and it does nothing.
Haptics& SystemHaptics();

// Replaces the process's haptics (nullptr restores the system one); returns the previous one.
Haptics* SetHaptics(Haptics* haptics);

}  // namespace talvor::haptic
