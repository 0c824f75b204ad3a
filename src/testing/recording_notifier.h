#pragma once

// Recorded notifications and haptics for tests: what reached the platform layer, on which
// thread, with a bounded wait for a number of deliveries.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "haptic/haptic.h"
#include "notify/notify.h"

namespace talvor::testing {

class RecordingNotifier final : public notify::Notifier {
 public:
  struct Delivery {
    std::string title;
    std::string body;
    std::thread::id thread;
  };

  void Deliver(std::string_view title, std::string_view body) override;

  // Waits until at least n notifications were delivered; false after `bound`.
  bool WaitFor(std::size_t n, std::chrono::milliseconds bound = std::chrono::seconds(10));
  std::vector<Delivery> deliveries() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Delivery> deliveries_;
};

class HapticCounter final : public haptic::Haptics {
 public:
  void Perform() override;
  bool WaitFor(int n, std::chrono::milliseconds bound = std::chrono::seconds(10));
  int count() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  int count_ = 0;
};

}  // namespace talvor::testing
