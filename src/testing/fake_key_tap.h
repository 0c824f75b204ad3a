#pragma once

// A keyboard tap for tests: the test presses and releases keys and sets modifier flags, and every
// running tap whose mask takes the event gets it at once, on the test's own thread. A tap the
// test disabled gets nothing more until its owner enables it again.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "hotkey/key_tap.h"

namespace talvor::testing {

class FakeKeyTap final : public hotkey::KeyTap {
 public:
  enum class StartFault {
    kNone,
    kNoThread,  // Start fails at once
    kNoTap,     // the tap thread reports that its set-up failed
    kStall,     // the tap thread never finishes its set-up
  };

  FakeKeyTap() = default;
  FakeKeyTap(const FakeKeyTap&) = delete;
  FakeKeyTap& operator=(const FakeKeyTap&) = delete;

  base::Result<std::unique_ptr<hotkey::TapSession>> Start(uint64_t event_mask,
                                                          hotkey::TapCallbacks callbacks) override;
  uint64_t CurrentModifierFlags() const override;

  // Key events carry the current flags.
  void Press(uint16_t key_code);
  void Release(uint16_t key_code);
  // Sets the held modifier flags and reports a flags change.
  void SetFlags(uint64_t flags);
  // The system turns every running tap off, telling each.
  void Disable(hotkey::TapEventKind kind = hotkey::TapEventKind::kDisabledByTimeout);
  // The next Start fails this way (once).
  void FailNextStart(StartFault fault);
  // Runs `events` as soon as the next tap is set up, before Start returns: keys the user was
  // pressing while a monitor started.
  void DuringNextStart(std::function<void()> events);

  int starts() const { return starts_.load(); }     // Start calls that gave a session
  int running() const;                               // sessions not stopped
  int enables() const { return enables_.load(); }  // Enable calls

 private:
  class Session;
  void Deliver(const hotkey::TapEvent& event);

  mutable std::mutex mu_;
  uint64_t flags_ = 0;
  StartFault next_fault_ = StartFault::kNone;
  std::function<void()> during_start_;
  std::vector<std::shared_ptr<Session>> sessions_;
  std::atomic<int> starts_{0};
  std::atomic<int> enables_{0};
};

}  // namespace talvor::testing
