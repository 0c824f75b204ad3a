/*
 * Implements the tap records behind the hold monitors. Each Start function fills a record and
 * registers a callback that updates the record's atomics on the tap's thread. It then waits, up to
 * a timeout, for the tap to report its set-up before returning the record. The Handle functions
 * are those callbacks. The reader functions only load atomics and accept null, and the Stop
 * functions stop the kept session when there is one.
 */
#include "hotkey/native_monitor.h"

#include <chrono>
#include <thread>

namespace talvor::hotkey {
namespace {

// Key-ups are needed here so that releasing the bound key clears key_down.
constexpr uint64_t kComboEvents = kEventMaskKeyDown | kEventMaskKeyUp | kEventMaskFlagsChanged;
constexpr uint64_t kKeydownEvents = kEventMaskKeyDown | kEventMaskFlagsChanged;

// Both disable kinds are handled alike: the handlers enable the session again and skip the state
// update.
bool IsDisabled(const TapEvent& e) {
  return e.kind == TapEventKind::kDisabledByTimeout || e.kind == TapEventKind::kDisabledByUserInput;
}

// Starts the tap and polls the record's ready flag in 1 ms steps, up to `timeout`. A tap that
// is not set up by then is stopped: the caller holds the hotkey manager's lock, and an endless
// wait would stall every hotkey operation.
template <class Record, class Handle>
std::unique_ptr<Record> StartRecord(std::unique_ptr<Record> m, KeyTap& tap, uint64_t mask,
                                    base::Duration timeout, Handle handle) {
  Record* rec = m.get();
  rec->ready.store(false, std::memory_order_relaxed);
  TapCallbacks callbacks;
  // started is stored before the release store of ready, so a waiter that sees ready through its
  // acquire load also sees started, even with a relaxed load.
  callbacks.ready = [rec](bool started) {
    rec->started.store(started, std::memory_order_relaxed);
    rec->ready.store(true, std::memory_order_release);
  };
  callbacks.event = [rec, handle](TapSession& session, const TapEvent& event) {
    handle(*rec, session, event);
  };
  auto session = tap.Start(mask, std::move(callbacks));
  // If Start fails outright there is no session to stop, so null is returned at once.
  if (!session.ok()) return nullptr;
  const auto deadline = std::chrono::steady_clock::now() + timeout.ToChrono();
  // Polls in 1 ms sleeps. With a 20 ms timeout and a tap that never reports ready, the loop runs
  // about twenty times and then breaks.
  while (!rec->ready.load(std::memory_order_acquire)) {
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Both a tap that was not ready in time and one that was ready but did not start are stopped, so
  // a failed start leaves no tap running.
  if (!rec->ready.load(std::memory_order_acquire) ||
      !rec->started.load(std::memory_order_relaxed)) {
    (*session)->Stop();
    return nullptr;
  }
  // The record keeps the session so that the Stop functions can end it later.
  rec->tap = std::move(*session);
  return m;
}

}  // namespace

void ComboMonitorHandle(ComboMonitor& m, TapSession& session, const TapEvent& event) {
  if (IsDisabled(event)) {
    session.Enable();
    return;
  }
  const bool key_event = event.kind == TapEventKind::kKeyDown || event.kind == TapEventKind::kKeyUp;
  if (key_event) {
    // The bound key's down and up set key_down. For other keys, only key-downs are counted,
    // repeats included.
    if (event.key_code == m.key_code) {
      m.key_down.store(event.kind == TapEventKind::kKeyDown, std::memory_order_relaxed);
    } else if (event.kind == TapEventKind::kKeyDown) {
      m.foreign_keydown_count.fetch_add(1, std::memory_order_relaxed);
    }
  }
  // Recomputed on every event, flags-changed included, from that event's flags. With required
  // cmd|shift, adding option leaves three bits after masking, which differ from the two required,
  // so down becomes false.
  const bool down = m.key_down.load(std::memory_order_relaxed) &&
                    (event.flags & m.flag_mask) == m.required_flags;
  m.combo_down.store(down, std::memory_order_relaxed);
}

void KeydownMonitorHandle(KeydownMonitor& m, TapSession& session, const TapEvent& event) {
  if (IsDisabled(event)) {
    session.Enable();
    return;
  }
  // Key-ups neither count nor change last_flags; only flags-changed and key-down events update it.
  if (event.kind == TapEventKind::kKeyUp) return;
  m.last_flags.store(event.flags, std::memory_order_relaxed);
  if (event.kind == TapEventKind::kKeyDown) {
    m.keydown_count.fetch_add(1, std::memory_order_relaxed);
  }
}

std::unique_ptr<ComboMonitor> StartComboMonitor(KeyTap& tap, uint16_t key_code,
                                                uint64_t required_flags, uint64_t flag_mask,
                                                base::Duration timeout) {
  auto m = std::make_unique<ComboMonitor>();
  m->key_code = key_code;
  m->required_flags = required_flags;
  m->flag_mask = flag_mask;
  return StartRecord(std::move(m), tap, kComboEvents, timeout, &ComboMonitorHandle);
}

// Null, or a record without a session, does nothing.
void StopComboMonitor(std::unique_ptr<ComboMonitor> m) {
  if (m && m->tap) m->tap->Stop();
}

bool ComboMonitorDown(const ComboMonitor* m) {
  return m != nullptr && m->combo_down.load(std::memory_order_relaxed);
}

uint64_t ComboMonitorForeignKeydownCount(const ComboMonitor* m) {
  return m == nullptr ? 0 : m->foreign_keydown_count.load(std::memory_order_relaxed);
}

std::unique_ptr<KeydownMonitor> StartKeydownMonitor(KeyTap& tap, base::Duration timeout) {
  auto m = std::make_unique<KeydownMonitor>();
  // Seeded from the current flags so that a modifier held before the tap starts is seen on the
  // first read.
  m->last_flags.store(tap.CurrentModifierFlags(), std::memory_order_relaxed);
  return StartRecord(std::move(m), tap, kKeydownEvents, timeout, &KeydownMonitorHandle);
}

void StopKeydownMonitor(std::unique_ptr<KeydownMonitor> m) {
  if (m && m->tap) m->tap->Stop();
}

uint64_t KeydownMonitorCount(const KeydownMonitor* m) {
  return m == nullptr ? 0 : m->keydown_count.load(std::memory_order_relaxed);
}

uint64_t KeydownMonitorFlags(const KeydownMonitor* m, const KeyTap& tap) {
  // With no record, the tap's live flags are read instead.
  return m == nullptr ? tap.CurrentModifierFlags() : m->last_flags.load(std::memory_order_relaxed);
}

}  // namespace talvor::hotkey
