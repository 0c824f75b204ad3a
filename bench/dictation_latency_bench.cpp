// From the stop action entering the hotkey action queue to the text reaching the pasteboard,
// through the real event loop, recording guard, transcription worker and text pipeline. The
// scripted recogniser answers at once and the paste waits are zero. Goal: under 5 ms for
// 10 s and 60 s recordings (report the medians).

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/dictation_flow.h"
#include "app/event_loop.h"
#include "appmode/controller.h"
#include "audio/capturer.h"
#include "base/log.h"
#include "base/main_queue.h"
#include "clipboard/clipboard.h"
#include "config/credentials.h"
#include "config/keynames.h"
#include "config/manager.h"
#include "hotkey/manager.h"
#include "testing/fake_registrar.h"
#include "testing/files.h"
#include "testing/manual_backend.h"
#include "testing/mem_pasteboard.h"
#include "testing/scripted_recogniser.h"
#include "transcribe/transcriber.h"
#include "ui/menu_model.h"
#include "ui/recording_hud.h"
#include "ui/tray.h"

namespace {

using namespace talvor;
using Clock = std::chrono::steady_clock;

// Every HUD call is dropped, so the recording HUD runs with no window behind it.
class NullHud final : public windowing::HudSink {
 public:
  void ShowRecordingHUD(std::string_view, std::string_view, std::string_view, std::string_view,
                        std::string_view, std::span<const double>, std::string_view, std::string_view) override {}
  void CloseRecordingHUD() override {}
};

// Counts events and wakes a waiter.
struct Counter {
  std::mutex mu;
  std::condition_variable cv;
  int n = 0;
  // The count rises under the lock, but the notify comes after the lock is released, so a woken
  // waiter does not block again on the mutex.
  void Bump() {
    {
      std::lock_guard lock(mu);
      ++n;
    }
    cv.notify_all();
  }
  // The predicate makes this return at once when the count already reached `want` before the wait
  // began, and it also guards against spurious wake-ups.
  void WaitFor(int want) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return n >= want; });
  }
};

// The whole application is wired once from fakes. Members are initialised in declaration order,
// and later ones use earlier ones (capturer from backend, hud from sink, menu from queue, tray
// from menu, clip from pasteboard and focused), so reordering them would hand out members that are
// not yet built.
struct World {
  std::string home;
  std::unique_ptr<config::Manager> cfg;
  testing::ScriptedRecogniser bridge;
  app::TranscriberSlot slot;
  std::shared_ptr<testing::ManualBackend> backend = std::make_shared<testing::ManualBackend>();
  std::unique_ptr<audio::Capturer> capturer = audio::Capturer::New(backend);
  NullHud sink;
  ui::RecordingHUD hud{sink, {}};
  base::MainQueue queue;
  ui::MenuModel menu{queue};
  ui::Tray tray{menu};
  testing::FakeRegistrar registrar;
  std::unique_ptr<hotkey::Manager> hotkeys;
  std::unique_ptr<appmode::Controller> modes;
  app::DictationState state;
  app::WorkerGroup workers;
  testing::MemPasteboard pasteboard;
  testing::FakeFocusedApp focused{pasteboard};
  clipboard::Clipboard clip{pasteboard, focused, [](base::Duration) {}};
  Counter starts, finishes;
  // Written by the paste callback on the loop's side and read by the benchmark only after
  // finishes.WaitFor returns for that stop.
  Clock::time_point pasted;
  app::LoopInputs inputs;
  std::thread loop;

  World() {
    // Log output is discarded so the loop's logging does not reach the terminal while it is being
    // timed.
    base::SetLogSink([](std::string_view) {});
    char tmpl[] = "/tmp/talvor-bench-XXXXXX";
    home = mkdtemp(tmpl);
    // HOME points at the temporary directory for everything created after this line.
    setenv("HOME", home.c_str(), 1);
    const std::string dir = home + "/cfg";
    std::filesystem::create_directories(dir);
    testing::WriteAll(dir + "/config.yaml",
                      "model: small\nlanguage: en\nsmart_paste: false\nsound_enabled: false\n"
                      "haptic_feedback: false\n");
    config::ManagerOptions options;
    options.store = std::make_shared<config::ProcessMemoryCredentialStore>();
    cfg = std::move(config::Manager::Load(dir + "/config.yaml", std::move(options))).value();
    testing::WriteAll(home + "/ggml-small.bin", "m");
    testing::ScriptedAnswer answer;
    answer.segments = {{0, 500, " so we shipped the release today"}, {500, 1000, " and it works well."}};
    bridge.AddAnswer(answer);
    slot.Replace(std::move(transcribe::Transcriber::New(home + "/ggml-small.bin", base::Duration{},
                                                        {&bridge, nullptr}))
                     .value());
    // Hotkeys register through the fake registrar; their action channel becomes the loop's input,
    // and the benchmark sends toggles into it directly.
    hotkeys = std::move(hotkey::Manager::New(config::Combo{{config::kOptionKey}, 49}, {}, {}, {}, {}, {},
                                             hotkey::Platform{&registrar, {}}))
                  .value();
    modes = std::make_unique<appmode::Controller>(cfg->Modes(), cfg->ModelSize(), cfg->Language());
    inputs = app::LoopInputs::WithActions(hotkeys->C());
    // The loop runs on its own thread for the rest of the process and builds its dependencies from
    // this World through Deps(), which captures `this`.
    loop = std::thread([this] { app::runEventLoop(Deps(), inputs); });
    // The constructor returns only after the loop's first refresh has seen an idle capturer, so
    // the benchmark's starting counts include that refresh.
    finishes.WaitFor(1);  // the loop's first menu refresh
  }

  app::DictationDeps Deps() {
    app::DictationDeps d;
    d.capturer = capturer.get();
    d.transcriber = &slot;
    d.hotkeys = hotkeys.get();
    d.tray = &tray;
    d.hud = &hud;
    d.modes = modes.get();
    d.cfg = cfg.get();
    d.state = &state;
    d.cleanup_flag = [] { return false; };
    // The loop calls this on each menu refresh. A recording capturer bumps starts and an idle one
    // bumps finishes, and that is how the benchmark learns that a toggle took effect.
    d.menu_refresh = [this] {
      if (capturer->CurrentState() == audio::StateRecording) starts.Bump();
      if (capturer->CurrentState() == audio::StateIdle) finishes.Bump();
    };
    // The time is stamped before clip.Paste runs, so the measured span ends when the text is
    // handed to the pasteboard.
    d.desktop.paste = [this](std::string_view text, bool local_only, bool preserve) {
      pasted = Clock::now();
      return clip.Paste(text, local_only, preserve);
    };
    // Permission is always granted, so the flow never stops to ask for it.
    d.ensure_permission = [] { return base::Error(); };
    d.workers = &workers;
    return d;
  }
};

// Built on first use and never deleted, so the loop thread and its fakes live until exit. The
// atexit handler then removes the temporary HOME.
World& TheWorld() {
  static World* w = [] {
    auto* world = new World();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(TheWorld().home, ec);
    });
    return world;
  }();
  return *w;
}

// Each iteration toggles recording on, waits until it is recording, feeds range(0) blocks of 16
// 000 samples (Arg(60) feeds 960 000), then times the span from just before the stopping toggle to
// the paste stamp.
void BM_StopToPasteboard(benchmark::State& st) {
  World& w = TheWorld();
  const std::vector<float> second(16'000, 0.25f);
  int starts, finishes;
  {
    std::lock_guard a(w.starts.mu);
    std::lock_guard b(w.finishes.mu);
    starts = w.starts.n;
    finishes = w.finishes.n;
  }
  for (auto _ : st) {
    w.inputs.actions.TrySend(hotkey::ActionToggle);
    w.starts.WaitFor(++starts);
    for (int s = 0; s < st.range(0); ++s) w.backend->Feed(second);
    const auto sent = Clock::now();
    w.inputs.actions.TrySend(hotkey::ActionToggle);
    w.finishes.WaitFor(++finishes);
    // Only the stop-to-paste span is reported. The start, the wait and the feeding are left out of
    // the manual time.
    st.SetIterationTime(std::chrono::duration<double>(w.pasted - sent).count());
  }
}

// Five repetitions of 20 iterations for each length; only the aggregates, the median among them,
// are printed.
BENCHMARK(BM_StopToPasteboard)
    ->Arg(10)
    ->Arg(60)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Iterations(20);

}  // namespace
