#pragma once

// Small waits shared by this package's tests.

#include <chrono>
#include <functional>
#include <thread>

#include "base/duration.h"

namespace talvor::hotkey {

// Generous: only a broken build waits this long.
inline constexpr base::Duration kPatience = 10 * base::kSecond;

// Polls `pred` until it holds or `kPatience` has passed; returns its last answer.
inline bool Eventually(const std::function<bool()>& pred) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience.ToChrono();
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return pred();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace talvor::hotkey
