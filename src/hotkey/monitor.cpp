#include "hotkey/monitor.h"

#include "hotkey/flags.h"

namespace talvor::hotkey {

HoldMonitor::HoldMonitor(const MonitorEnv& env) : env_(env) {}

void HoldMonitor::StartPoller(std::function<bool()> step) {
  // Armed here rather than on the poller's thread, so that the first tick is due one interval
  // after the constructor returns, whichever thread runs first.
  auto ticker = std::make_unique<base::Ticker>(*env_.timers, kPollInterval);
  poller_ = std::thread([this, step = std::move(step), ticker = std::move(ticker)] {
    std::optional<base::Empty> tick;
    base::Select sel;
    const size_t stopped = sel.Stop(stop_);
    sel.Recv(ticker->C(), tick);
    while (sel.Wait() != stopped && step()) {
    }
    ticker->Stop();
    keydown_events_.Close();
    state_events_.Close();
    done_.Close();
  });
}

void HoldMonitor::Close() {
  std::call_once(once_, [this] {
    stop_.Close();
    done_.Wait();
    poller_.join();
    StopNative();
  });
}

bool HoldMonitor::Poll(const ModifierHoldState& now, ModifierHoldState& last, uint64_t count,
                       uint64_t& last_count) {
  if (now != last) {
    // Only a delivered value counts as seen: one that found the queue full is offered again on
    // the next tick, so a release is never lost while the forwarder is busy.
    if (stop_.Closed()) return false;
    if (state_events_.TrySend(now)) last = now;
  }
  if (count != last_count) {
    // Key-downs may be dropped: the count moves on all the same.
    if (stop_.Closed()) return false;
    keydown_events_.TrySend(base::Empty{});
    last_count = count;
  }
  return true;
}

ComboHoldMonitor::ComboHoldMonitor(const MonitorEnv& env, std::unique_ptr<ComboMonitor> handle)
    : HoldMonitor(env), handle_(std::move(handle)) {
  // A combination already held at start is the last seen value: no event until it changes.
  const ComboMonitor* m = handle_.get();
  StartPoller([this, m, last = ModifierHoldState{ComboMonitorDown(m), false},
               last_count = ComboMonitorForeignKeydownCount(m)]() mutable {
    return Poll(ModifierHoldState{ComboMonitorDown(m), false}, last,
                ComboMonitorForeignKeydownCount(m), last_count);
  });
}

ModifierHoldMonitor::ModifierHoldMonitor(const MonitorEnv& env, std::string modifier,
                                         uint64_t bit, std::unique_ptr<KeydownMonitor> handle)
    : HoldMonitor(env), modifier_(std::move(modifier)), keydown_handle_(std::move(handle)) {
  const KeydownMonitor* m = keydown_handle_.get();
  const KeyTap* tap = env_.tap;
  auto read = [m, tap, bit] {
    const uint64_t flags = KeydownMonitorFlags(m, *tap);
    return ModifierHoldState{ModifierMaskActive(flags, bit), OtherModifiersActive(flags, bit)};
  };
  StartPoller([this, m, read, last = read(), last_count = KeydownMonitorCount(m)]() mutable {
    return Poll(read(), last, KeydownMonitorCount(m), last_count);
  });
}

base::Result<std::unique_ptr<ComboHoldMonitor>> NewComboHoldMonitor(
    const std::vector<uint32_t>& mods, uint8_t key, const MonitorEnv& env) {
  auto flags = ComboModifierFlags(mods);
  if (!flags.ok()) return flags.error();
  auto handle = StartComboMonitor(*env.tap, key, *flags, kModifierMask, env.start_timeout);
  if (!handle) return base::NewError("unable to start global key monitor for held combo");
  return std::unique_ptr<ComboHoldMonitor>(new ComboHoldMonitor(env, std::move(handle)));
}

base::Result<std::unique_ptr<ModifierHoldMonitor>> NewModifierHoldMonitor(
    std::string_view modifier, const MonitorEnv& env) {
  auto bit = ModifierFlagMask(modifier);
  if (!bit.ok()) return bit.error();
  auto handle = StartKeydownMonitor(*env.tap, env.start_timeout);
  if (!handle) return base::NewError("unable to start global key monitor for push-to-talk");
  return std::unique_ptr<ModifierHoldMonitor>(
      new ModifierHoldMonitor(env, std::string(modifier), *bit, std::move(handle)));
}

}  // namespace talvor::hotkey
