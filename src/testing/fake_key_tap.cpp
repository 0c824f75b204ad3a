/*
 * A fake key tap. Start makes a Session, records it, uses up one pending StartFault, reports
 * readiness and may run a one-shot hook. It returns a Handle that stops the session when
 * destroyed. Press, Release, SetFlags and Disable build TapEvents and hand them to a copy of every
 * recorded session; each session drops events once stopped, while disabled, or outside its mask.
 * Stopped sessions stay in the list, and running counts those not stopped.
 */
#include "testing/fake_key_tap.h"

#include <algorithm>

namespace talvor::testing {

using hotkey::TapEvent;
using hotkey::TapEventKind;

class FakeKeyTap::Session final : public hotkey::TapSession {
 public:
  Session(uint64_t mask, hotkey::TapCallbacks callbacks, std::atomic<int>& enables)
      : mask_(mask), callbacks_(std::move(callbacks)), enables_(enables) {}

  // Clears the disabled state set by a disabling event and counts the call in the owner's shared
  // counter.
  void Enable() override {
    disabled_ = false;
    ++enables_;
  }

  // As a tap thread's join: waits for a delivery in progress.
  void Stop() override {
    // Taking deliver_mu_ makes Stop wait for a delivery in progress on another thread; once it
    // returns, no event reaches the callbacks.
    std::lock_guard lock(deliver_mu_);
    stopped_ = true;
  }

  bool stopped() {
    std::lock_guard lock(deliver_mu_);
    return stopped_;
  }

  void Ready(bool ok) { callbacks_.ready(ok); }

  void Deliver(const TapEvent& event) {
    std::lock_guard lock(deliver_mu_);
    if (stopped_) return;
    // Disabling events ignore the mask and always reach the callback. After one, the events that
    // depend on the mask are dropped until Enable.
    const bool disabling =
        event.kind == TapEventKind::kDisabledByTimeout || event.kind == TapEventKind::kDisabledByUserInput;
    if (disabling) {
      disabled_ = true;
    } else if (disabled_ || (mask_ & (uint64_t{1} << TypeOf(event.kind))) == 0) {
      return;
    }
    callbacks_.event(*this, event);
  }

 private:
  static uint64_t TypeOf(TapEventKind kind) {
    switch (kind) {
      case TapEventKind::kKeyDown: return hotkey::kEventTypeKeyDown;
      case TapEventKind::kKeyUp: return hotkey::kEventTypeKeyUp;
      // Every kind other than key down and key up is checked against the flags-changed bit.
      default: return hotkey::kEventTypeFlagsChanged;
    }
  }

  const uint64_t mask_;
  hotkey::TapCallbacks callbacks_;
  std::atomic<int>& enables_;
  std::mutex deliver_mu_;
  bool stopped_ = false;
  std::atomic<bool> disabled_{false};
};

namespace {

// What the owner holds; dropping it stops the tap, as a real one would be.
class Handle final : public hotkey::TapSession {
 public:
  explicit Handle(std::shared_ptr<hotkey::TapSession> s) : s_(std::move(s)) {}
  // Dropping the owner's handle stops the shared session, like ending a real tap.
  ~Handle() override { s_->Stop(); }
  void Enable() override { s_->Enable(); }
  void Stop() override { s_->Stop(); }

 private:
  std::shared_ptr<hotkey::TapSession> s_;
};

}  // namespace

base::Result<std::unique_ptr<hotkey::TapSession>> FakeKeyTap::Start(
    uint64_t event_mask, hotkey::TapCallbacks callbacks) {
  StartFault fault;
  std::function<void()> during;
  auto session = std::make_shared<Session>(event_mask, std::move(callbacks), enables_);
  {
    std::lock_guard lock(mu_);
    // A set fault is used up by this one start, whatever it is.
    fault = std::exchange(next_fault_, StartFault::kNone);
    // With kNoThread, the session is never recorded and starts_ is not counted.
    if (fault == StartFault::kNoThread) return base::NewError("fake key tap: no thread");
    sessions_.push_back(session);
    // The hook is taken only on a clean start; after a fault it stays for a later start.
    if (fault == StartFault::kNone) during.swap(during_start_);
  }
  ++starts_;
  // With kNoTap, a handle is still returned and the session counts as running until stopped. Any
  // other fault calls no ready callback.
  if (fault == StartFault::kNoTap) {
    session->Ready(false);
  } else if (fault == StartFault::kNone) {
    session->Ready(true);
    // The hook runs after ready(true) and outside mu_, so events it delivers reach this new
    // session.
    if (during) during();
  }
  return std::unique_ptr<hotkey::TapSession>(std::make_unique<Handle>(session));
}

uint64_t FakeKeyTap::CurrentModifierFlags() const {
  std::lock_guard lock(mu_);
  return flags_;
}

int FakeKeyTap::running() const {
  // The list is copied under mu_ and each session is asked without mu_, since stopped() takes that
  // session's own lock.
  std::vector<std::shared_ptr<Session>> sessions;
  {
    std::lock_guard lock(mu_);
    sessions = sessions_;
  }
  return static_cast<int>(std::count_if(sessions.begin(), sessions.end(),
                                        [](const auto& s) { return !s->stopped(); }));
}

void FakeKeyTap::Deliver(const TapEvent& event) {
  std::vector<std::shared_ptr<Session>> sessions;
  {
    std::lock_guard lock(mu_);
    sessions = sessions_;
  }
  for (const auto& s : sessions) s->Deliver(event);
}

void FakeKeyTap::Press(uint16_t key_code) {
  Deliver(TapEvent{TapEventKind::kKeyDown, key_code, CurrentModifierFlags()});
}

void FakeKeyTap::Release(uint16_t key_code) {
  Deliver(TapEvent{TapEventKind::kKeyUp, key_code, CurrentModifierFlags()});
}

// The flags are stored before delivery, so later Press and Release events carry them.
void FakeKeyTap::SetFlags(uint64_t flags) {
  {
    std::lock_guard lock(mu_);
    flags_ = flags;
  }
  Deliver(TapEvent{TapEventKind::kFlagsChanged, 0, flags});
}

// Sends a disabling event, which marks every live session disabled until it is enabled again.
void FakeKeyTap::Disable(TapEventKind kind) { Deliver(TapEvent{kind, 0, CurrentModifierFlags()}); }

void FakeKeyTap::DuringNextStart(std::function<void()> events) {
  std::lock_guard lock(mu_);
  during_start_ = std::move(events);
}

void FakeKeyTap::FailNextStart(StartFault fault) {
  std::lock_guard lock(mu_);
  next_fault_ = fault;
}

}  // namespace talvor::testing
