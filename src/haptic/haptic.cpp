/*
 * Sends haptic requests to a Haptics object by posting its Perform onto a main queue; an atomic
 * process-wide pointer picks the object, falling back to the do-nothing system one.
 */
#include "haptic/haptic.h"

#include <atomic>

namespace talvor::haptic {
namespace {

class NoHaptics final : public Haptics {
 public:
  void Perform() override {}
};

std::atomic<Haptics*> g_haptics{nullptr};

}  // namespace

void Perform(Haptics& haptics, base::MainQueue& queue, Kind) {
  queue.Post([&haptics] { haptics.Perform(); });
}

void Perform(Kind kind) {
  Haptics* h = g_haptics.load();
  Perform(h ? *h : SystemHaptics(), base::MainQueue::Shared(), kind);
}

Haptics& SystemHaptics() {
  static NoHaptics haptics;
  return haptics;
}

Haptics* SetHaptics(Haptics* haptics) { return g_haptics.exchange(haptics); }

}  // namespace talvor::haptic
