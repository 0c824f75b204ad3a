/*
 * Drives the recording overlay, turning recording, processing, cancelled and hidden states into
 * show and close calls on a HudSink. While recording, a worker thread polls the LevelSource on a
 * ticker and renders again. Shared state lives in a Core held by shared_ptr, so poll threads and
 * the cancel timer can keep it alive. `mu` guards the fields, and `render_mu`, always taken first,
 * keeps each computed state and its bridge call together, so renders reach the sink in the order
 * they were decided. `sequence` lets a delayed hide see it is stale, and `stopCh` lets a poll
 * worker see it was replaced.
 */
#include "ui/recording_hud.h"

#include <atomic>
#include <optional>
#include <utility>

#include "base/select.h"
#include "base/strings.h"
#include "base/ticker.h"
#include "glyphs/glyphs.h"

namespace talvor::ui {

// The trimmed name, or else the trimmed bundle id; the result is empty when both are blank.
std::string hudAppName(const appmode::App& app) {
  std::string_view name = base::TrimSpace(app.name);
  if (name.empty()) name = base::TrimSpace(app.bundle_id);
  return std::string(name);
}

// Case and surrounding spaces are ignored, so " Recording " maps to recording. Phases outside the
// three listed, such as Cancelled, use the idle glyph, and a failed glyph lookup gives an empty
// path.
std::string hudStateIconPath(std::string_view phase) {
  const std::string p = base::ToLower(base::TrimSpace(phase));
  std::string_view state = "idle";
  if (p == "loading" || p == "recording" || p == "processing") state = p;
  auto path = glyphs::Path(state);
  return path.ok() ? *path : std::string();
}

hudWindowState windowState(std::string_view phase, const std::vector<double>& levels, std::string_view layout,
                           std::string_view style, const TrayStatus& status) {
  hudWindowState s;
  s.phase = std::string(phase);
  s.mode = std::string(base::TrimSpace(status.ModeName));
  s.app = hudAppName(status.CurrentApp);
  // The app's own icon is sent only when the status came from kSourceAuto; otherwise appIconPath
  // stays empty.
  if (status.SourceKind == appmode::kSourceAuto) s.appIconPath = std::string(base::TrimSpace(status.CurrentApp.path));
  s.stateIconPath = hudStateIconPath(phase);
  s.levels = levels;
  s.layout = std::string(layout);
  s.style = std::string(style);
  return s;
}

namespace {

// A poll thread paired with the flag it sets on exit, so threads that have ended can be joined
// without waiting on a live loop.
struct Worker {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> done;
};

// Sets the flag when the worker's last object has gone.
struct DoneFlag {
  std::atomic<bool>& flag;
  ~DoneFlag() { flag.store(true); }
};

}  // namespace

struct RecordingHUD::Core {
  Core(windowing::HudSink& b, LevelSource p, base::TimerFactory& t)
      : bridge(b), pollLevels(std::move(p)), timers(t) {}

  windowing::HudSink& bridge;
  const LevelSource pollLevels;
  base::TimerFactory& timers;

  // Held from computing a state until its bridge call returns; taken before `mu`.
  std::mutex render_mu;

  std::mutex mu;
  bool enabled = true;
  HUDLayout layout = "full";
  HUDStyle style = "ribbon";
  std::vector<double> lastLevels;
  std::optional<base::StopSignal> stopCh;
  std::string lastPhase;
  TrayStatus lastStatus;
  // Bumped on every state change. The cancel timer captures it and does nothing if it has moved
  // since.
  std::uint64_t sequence = 0;
  // Set by the destructor, so that ShowRecording and ShowCancelled start no new worker or timer.
  bool closing = false;
  std::vector<Worker> workers;
  std::unique_ptr<base::Timer> cancelTimer;

  // Joins the poll workers that have returned (their last step is setting `done`).
  void JoinEndedWorkersLocked() {
    // Unfinished workers are kept for later, so this never waits on a poll loop that is still
    // running.
    std::vector<Worker> running;
    for (Worker& w : workers) {
      if (w.done->load()) {
        w.thread.join();
      } else {
        running.push_back(std::move(w));
      }
    }
    workers.swap(running);
  }

  void Render(const hudWindowState& s) {
    bridge.ShowRecordingHUD(s.phase, s.mode, s.app, s.appIconPath, s.stateIconPath, s.levels, s.layout, s.style);
  }
  void Close() { bridge.CloseRecordingHUD(); }

  void stopPollingLocked() {
    if (stopCh) {
      stopCh->Close();
      stopCh.reset();
    }
  }
  std::vector<double> snapshotLevelsLocked() {
    // With no level source, the overlay is shown with an empty level list.
    if (!pollLevels) return {};
    std::vector<double> levels = pollLevels();
    return levels;  // a copy of the source's list, never shared with it
  }
  void clearLocked() {
    lastLevels.clear();
    lastPhase.clear();
    lastStatus = TrayStatus{};
  }

  // Runs on a worker thread. It waits for a tick or for stop, then takes render_mu before mu. It
  // returns once stopCh no longer holds this signal, so a worker replaced by a newer ShowRecording
  // never renders. Each tick stores new levels and renders Recording with the status captured when
  // the worker started.
  static void Poll(const std::shared_ptr<Core>& core, base::StopSignal stop, TrayStatus status,
                   std::atomic<bool>& done) {
    // Declared first so that it is destroyed last, after the ticker, which marks the thread as
    // ended on every return path.
    DoneFlag flag{done};
    base::Ticker ticker(core->timers, kPollInterval);
    for (;;) {
      std::optional<base::Empty> tick;
      base::Select sel;
      sel.Stop(stop);
      sel.Recv(ticker.C(), tick);
      sel.Wait();
      if (stop.Closed()) return;
      if (!tick) continue;
      std::lock_guard render(core->render_mu);
      hudWindowState s;
      {
        std::lock_guard lock(core->mu);
        if (!core->stopCh || !core->stopCh->SameAs(stop)) return;
        std::vector<double> levels = core->snapshotLevelsLocked();
        core->lastLevels = levels;
        s = windowState("Recording", levels, core->layout, core->style, status);
      }
      core->Render(s);
    }
  }
};

RecordingHUD::RecordingHUD(windowing::HudSink& bridge, LevelSource poll_levels, base::TimerFactory& timers)
    : core_(std::make_shared<Core>(bridge, std::move(poll_levels), timers)) {}

std::unique_ptr<RecordingHUD> NewRecordingHUD(windowing::HudSink& bridge, LevelSource poll_levels,
                                              base::TimerFactory& timers) {
  return std::make_unique<RecordingHUD>(bridge, std::move(poll_levels), timers);
}

RecordingHUD::~RecordingHUD() {
  // Stops polling and takes the workers and timer out under the lock, then stops and joins outside
  // it, since a poll worker may need mu before it can see the stop.
  std::vector<Worker> workers;
  std::unique_ptr<base::Timer> timer;
  {
    std::lock_guard lock(core_->mu);
    core_->closing = true;
    core_->stopPollingLocked();
    workers.swap(core_->workers);
    timer = std::move(core_->cancelTimer);
  }
  if (timer) timer->Stop();
  for (Worker& w : workers) w.thread.join();
}

// Disabling stops polling, forgets the last state and closes the overlay. Enabling only sets the
// flag and shows nothing until the next Show call.
void RecordingHUD::SetEnabled(bool enabled) {
  Core& c = *core_;
  std::lock_guard render(c.render_mu);
  {
    std::lock_guard lock(c.mu);
    ++c.sequence;
    c.enabled = enabled;
    if (!enabled) {
      c.stopPollingLocked();
      c.clearLocked();
    }
  }
  if (!enabled) c.Close();
}

// Renders the last state again with the new layout, but only when enabled and a phase has been
// shown.
void RecordingHUD::SetLayout(HUDLayout layout) {
  Core& c = *core_;
  std::lock_guard render(c.render_mu);
  std::optional<hudWindowState> s;
  {
    std::lock_guard lock(c.mu);
    c.layout = std::move(layout);
    if (c.enabled && !c.lastPhase.empty()) s = windowState(c.lastPhase, c.lastLevels, c.layout, c.style, c.lastStatus);
  }
  if (s) c.Render(*s);
}

// Same as SetLayout, but for the style.
void RecordingHUD::SetStyle(HUDStyle style) {
  Core& c = *core_;
  std::lock_guard render(c.render_mu);
  std::optional<hudWindowState> s;
  {
    std::lock_guard lock(c.mu);
    c.style = std::move(style);
    if (c.enabled && !c.lastPhase.empty()) s = windowState(c.lastPhase, c.lastLevels, c.layout, c.style, c.lastStatus);
  }
  if (s) c.Render(*s);
}

// Replaces any poll worker: the old stop signal is closed, a fresh one is stored, ended workers
// are joined, and a new worker starts with that signal and this status.
void RecordingHUD::ShowRecording(const TrayStatus& status) {
  Core& c = *core_;
  std::lock_guard render(c.render_mu);
  hudWindowState s;
  base::StopSignal stop;
  {
    std::lock_guard lock(c.mu);
    if (!c.enabled || c.closing) return;
    ++c.sequence;
    c.stopPollingLocked();
    c.lastLevels = c.snapshotLevelsLocked();
    c.lastPhase = "Recording";
    c.lastStatus = status;
    s = windowState(c.lastPhase, c.lastLevels, c.layout, c.style, c.lastStatus);
    // Stored before the worker starts, so the worker's SameAs check matches from its first tick.
    c.stopCh = stop;
    c.JoinEndedWorkersLocked();
    auto done = std::make_shared<std::atomic<bool>>(false);
    c.workers.push_back(Worker{std::thread([core = core_, stop, status, done] {
                                 Core::Poll(core, stop, status, *done);
                               }),
                               done});
  }
  c.Render(s);
}

void RecordingHUD::ShowProcessing(const TrayStatus& status) {
  Core& c = *core_;
  std::lock_guard render(c.render_mu);
  hudWindowState s;
  {
    std::lock_guard lock(c.mu);
    if (!c.enabled) return;
    ++c.sequence;
    c.stopPollingLocked();
    // Keeps the levels last seen while recording, and polls only when none are kept.
    if (c.lastLevels.empty()) c.lastLevels = c.snapshotLevelsLocked();
    c.lastPhase = "Processing";
    c.lastStatus = status;
    s = windowState(c.lastPhase, c.lastLevels, c.layout, c.style, c.lastStatus);
  }
  c.Render(s);
}

void RecordingHUD::ShowCancelled(base::Duration delay, const TrayStatus& status) {
  Core& c = *core_;
  std::lock_guard render(c.render_mu);
  hudWindowState s;
  std::unique_ptr<base::Timer> previous;
  {
    std::lock_guard lock(c.mu);
    if (!c.enabled || c.closing) return;
    const std::uint64_t seq = ++c.sequence;
    c.stopPollingLocked();
    c.lastLevels.clear();
    c.lastPhase = "Cancelled";
    c.lastStatus = status;
    // The Cancelled state is rendered with no levels.
    s = windowState(c.lastPhase, {}, c.layout, c.style, c.lastStatus);
    // An earlier pending hide is no longer current; it may simply be stopped.
    previous = std::move(c.cancelTimer);
    std::weak_ptr<Core> weak = core_;
    // The timer holds only a weak reference, so it does nothing once the core is gone. It closes
    // the overlay only if no other state change has happened since, as seq and the phase show.
    c.cancelTimer = c.timers.AfterFunc(delay, [weak, seq] {
      std::shared_ptr<Core> core = weak.lock();
      if (!core) return;
      std::lock_guard render(core->render_mu);
      {
        std::lock_guard lock(core->mu);
        if (core->sequence != seq || core->lastPhase != "Cancelled") return;
        ++core->sequence;
        core->clearLocked();
      }
      core->Close();
    });
  }
  if (previous) previous->Stop();
  c.Render(s);
}

// Unlike SetEnabled(false), this leaves the enabled flag as it is; it stops polling, forgets the
// last state and closes the overlay.
void RecordingHUD::Hide() {
  Core& c = *core_;
  std::lock_guard render(c.render_mu);
  {
    std::lock_guard lock(c.mu);
    ++c.sequence;
    c.stopPollingLocked();
    c.clearLocked();
  }
  c.Close();
}

}  // namespace talvor::ui
