#pragma once

// Small synchronisation aids for tests of threaded code: a gate that a test opens, and a bounded
// wait for a condition that another thread brings about. Header-only.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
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

// Whether the thread (a Linux thread id) sleeps in the kernel ("S" in /proc/self/task/<tid>/stat),
// as one blocked in a read, poll or lock does.
inline bool ThreadSleeps(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto comm_end = line.rfind(')');  // the name may hold spaces and parentheses
  return comm_end != std::string::npos && line.compare(comm_end, 3, ") S") == 0;
}

}  // namespace talvor::testing
