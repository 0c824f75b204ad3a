#pragma once

// Small synchronisation aids for tests of threaded code: a gate that a test opens, and a bounded
// wait for a condition that another thread brings about. Header-only.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace talvor::testing {

inline constexpr std::chrono::seconds kSyncBound{10};

class Gate {
 public:
  void Open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  // False when the gate stayed shut for the whole bound.
  bool Wait() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kSyncBound, [&] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Polls `pred` until it holds; false after the bound.
template <class Pred>
bool WaitUntil(Pred pred) {
  const auto deadline = std::chrono::steady_clock::now() + kSyncBound;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace talvor::testing
