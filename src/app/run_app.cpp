/*
 * Runs the menu-bar application. runApp creates the configuration, logging, model, history,
 * capturer, HUD, services and tray in order, and registers each teardown with Closers so that
 * RunAll undoes them last-first. A shared FatalState lets any thread end the process after
 * clearing the endpoint file and closing the log. QuitLatch carries signal-driven quit requests to
 * a tray that may not exist yet. ProcessLayers installs the platform's layers process-wide for the
 * run. DefaultAppParts keeps the MenuBuild and frontmost tracker in a shared KeptWiring, so they
 * outlive the tray loop.
 */
#include "app/run_app.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <optional>

#include "app/logging.h"
#include "app/menu_build.h"
#include "app/model_selection.h"
#include "app/signal_quit.h"
#include "app/upload_transcribe.h"
#include "audio/capturer.h"
#include "base/log.h"
#include "base/quote.h"
#include "base/strings.h"
#include "clipboard/pasteboard.h"
#include "config/manager.h"
#include "filebatch/service.h"
#include "haptic/haptic.h"
#include "history/log.h"
#include "history/open_db.h"
#include "hotkey/accessibility.h"
#include "notify/notify.h"
#include "onboarding/paths.h"
#include "runtimecontrol/endpoint_file.h"
#include "store/issue.h"
#include "transcribe/bridge.h"
#include "transcribe/transcriber.h"
#include "ui/recording_hud.h"
#include "ui/settings_server.h"
#include "ui/tray.h"
#include "watchfolders/manager.h"
#include "windowing/bridge.h"
#include "windowing/hud.h"

namespace talvor::app {

// If listing fails, the error is dropped and the result is an empty list.
std::vector<std::string> listDevices(audio::Capturer& capturer) {
  std::vector<std::string> names;
  auto devices = capturer.ListDevices();
  if (!devices.ok()) return names;
  names.reserve(devices->size());
  for (const auto& d : *devices) names.push_back(d.name);
  return names;
}

base::Error applyDevice(audio::Capturer& capturer, std::string_view name) {
  // "Default" clears the device choice without listing devices.
  if (name == "Default") {
    capturer.SetDevice(std::nullopt);
    return {};
  }
  auto devices = capturer.ListDevices();
  if (!devices.ok()) return devices.error();
  // The first device whose name matches exactly is chosen.
  for (const auto& d : *devices) {
    if (d.name == name) {
      capturer.SetDevice(d.id);
      return {};
    }
  }
  return base::Errorf("unknown input device {}", base::Quote(name));
}

std::string getCapturerState(audio::Capturer& capturer) {
  switch (capturer.CurrentState()) {
    case audio::StateRecording:
      return "recording";
    case audio::StateProcessing:
      return "processing";
    // Any state other than recording or processing reports as "idle".
    default:
      return "idle";
  }
}

void reportConfigStatus(const config::Status& status, const Desktop& desktop) {
  // An empty message means nothing changed worth reporting. A notification is only shown when the
  // desktop has a notifier.
  if (status.message.empty()) return;
  base::Logf("config: {}", status.message);
  if (desktop.notify) desktop.notify(kNotificationTitle, status.message);
}

std::string loadingModelLine(std::string_view model_id) {
  return "loading model: " + modelLogName(model_id);
}

namespace {

// The closing steps, run last registered first.
class Closers {
 public:
  void Add(std::function<void()> step) { steps_.push_back(std::move(step)); }
  // Each step is moved out and popped before it runs, so a step that calls Add queues a new step
  // that RunAll runs next.
  void RunAll() {
    while (!steps_.empty()) {
      auto step = std::move(steps_.back());
      steps_.pop_back();
      step();
    }
  }

 private:
  std::vector<std::function<void()>> steps_;
};

// What a fatal exit needs, reachable from any worker for as long as the process lives.
struct FatalState {
  std::mutex mu;
  std::string data_dir;
  LogFile* log = nullptr;
  std::function<void(int)> exit;

  // The lock serialises concurrent Exit calls with the log closer, which clears `log` under the
  // same lock.
  void Exit(int status) {
    {
      std::lock_guard lock(mu);
      // A stale endpoint file would make clients report "unavailable" instead of "not running".
      if (!data_dir.empty()) (void)runtimecontrol::Clear(data_dir);
      if (log) (void)log->Close();
      std::fflush(stdout);
      std::fflush(stderr);
    }
    // With a platform exit, Exit returns to its caller once that exit returns.
    if (exit) {
      exit(status);
      return;
    }
    // Worker threads still run: no destructors, no atexit handlers.
    _exit(status);
  }
};

// Asks the tray to quit once there is one; a request made earlier is kept until then.
class QuitLatch {
 public:
  void Request() {
    std::lock_guard lock(mu_);
    // The flag persists, so an Attach made later still delivers the request.
    requested_ = true;
    if (tray_) tray_->Quit();
  }
  void Attach(ui::Tray* tray) {
    std::lock_guard lock(mu_);
    tray_ = tray;
    // A request made before the tray existed is delivered as soon as it is attached.
    if (tray_ && requested_) tray_->Quit();
  }

 private:
  std::mutex mu_;
  ui::Tray* tray_ = nullptr;
  bool requested_ = false;
};

// Where the HUD goes when the platform has no panel.
class NoHud final : public windowing::HudSink {
 public:
  void ShowRecordingHUD(std::string_view, std::string_view, std::string_view, std::string_view, std::string_view,
                        std::span<const double>, std::string_view, std::string_view) override {}
  void CloseRecordingHUD() override {}
};

class NoScreen final : public windowing::ScreenInfo {
 public:
  std::optional<windowing::Rect> MainVisibleFrame() override { return std::nullopt; }
};

// Puts the platform's layers where the process-wide functions find them, and back afterwards.
class ProcessLayers {
 public:
  // Each setter is called only for layers the platform supplies. Its return value is stored and
  // handed back to that setter on destruction. The recogniser bridge is installed but not
  // restored.
  explicit ProcessLayers(const Platform& p)
      : pasteboard_(p.pasteboard ? clipboard::SetPasteboard(p.pasteboard) : nullptr),
        notifier_(p.notifier ? notify::SetNotifier(p.notifier) : nullptr),
        haptics_(p.haptics ? haptic::SetHaptics(p.haptics) : nullptr),
        set_pasteboard_(p.pasteboard != nullptr),
        set_notifier_(p.notifier != nullptr),
        set_haptics_(p.haptics != nullptr) {
    if (p.recogniser) transcribe::SetDefaultBridge(p.recogniser);
  }
  ~ProcessLayers() {
    if (set_pasteboard_) clipboard::SetPasteboard(pasteboard_);
    if (set_notifier_) notify::SetNotifier(notifier_);
    if (set_haptics_) haptic::SetHaptics(haptics_);
  }
  ProcessLayers(const ProcessLayers&) = delete;
  ProcessLayers& operator=(const ProcessLayers&) = delete;

 private:
  clipboard::Pasteboard* pasteboard_;
  notify::Notifier* notifier_;
  haptic::Haptics* haptics_;
  bool set_pasteboard_, set_notifier_, set_haptics_;
};

// Not there (as opposed to there, or not answering): only then does start-up skip the model.
bool ModelFileMissing(const std::string& path) {
  // Only ENOENT counts as missing. Permission or I/O errors count as present, so loading is tried
  // and its failure goes through model recovery.
  struct stat st;
  return ::stat(path.c_str(), &st) != 0 && errno == ENOENT;
}

}  // namespace

// Returns 1 only when the configuration or the capture backend fails. Every other path returns 0
// or ends through FatalState.
int runApp(const Platform& p, std::string_view config_path, const AppParts& parts) {
  // Before any other thread starts, so every later thread inherits the blocked signals.
  QuitLatch quit;
  // Kept for the whole run, so the signal handling lasts until runApp returns.
  std::unique_ptr<SignalQuit> signals;
  if (p.handle_signals) {
    auto started = SignalQuit::Start([&quit](int) { quit.Request(); });
    if (started.ok()) {
      signals = std::move(started).value();
    } else {
      base::Logf("{}", started.error().message());
    }
  }
  ProcessLayers layers(p);
  const Desktop desktop = PlatformDesktop(p);
  // Shared ownership, because closers and the fatal_exit lambda handed to the menu build may
  // outlive this frame.
  auto fatal = std::make_shared<FatalState>();
  fatal->exit = p.exit;
  Closers closers;

  // 1.
  if (p.recogniser) transcribe::Transcriber::SuppressLogs(*p.recogniser);

  // 2.
  auto loaded = config::Manager::Load(config_path);
  if (!loaded.ok()) {
    base::Logf("failed to load config: {}", loaded.error().message());
    return 1;
  }
  std::unique_ptr<config::Manager> cfg = std::move(loaded).value();
  // Registered first, so the configuration closes after everything else.
  closers.Add([&cfg] { cfg->Close(); });

  // 3.
  reportConfigStatus(cfg->Status(), desktop);

  // 4.
  std::unique_ptr<LogFile> log = setupLogging(cfg->Dir(), cfg->LogLevel(), cfg->LogPolicy(),
                                              p.clock ? *p.clock : base::SystemClock(), p.out);
  {
    std::lock_guard lock(fatal->mu);
    // Published under the lock, so a worker's Exit can close the log.
    fatal->log = log.get();
  }
  // After this step clears the pointer, a later Exit skips the log instead of closing it again.
  closers.Add([&log, fatal] {
    {
      std::lock_guard lock(fatal->mu);
      fatal->log = nullptr;
    }
    if (log) (void)log->Close();
  });

  // 5.
  cfg->OnStatusChange([desktop](const config::Status& status) { reportConfigStatus(status, desktop); });

  // 6.
  TranscriberSlot slot;
  {
    const std::string path = cfg->ModelPath();
    // With no model file, the slot stays empty and start-up continues. A model can be loaded later
    // through the slot.
    if (ModelFileMissing(path)) {
      base::LogLine(kModelNotFoundLine);
    } else {
      base::LogLine(loadingModelLine(cfg->ModelSize()));
      transcribe::TranscriberOptions opts{.bridge = p.recogniser, .timers = p.timers};
      auto t = transcribe::Transcriber::New(path, base::kSecond * cfg->ModelUnloadTimeoutSeconds(), opts);
      if (!t.ok()) {
        ModelEnv env;
        env.notify = desktop.notify;
        env.clock = p.clock;
        // A load failure goes to recovery with no running model, and start-up continues without
        // one.
        recoverUnreadableModel(*cfg, nullptr, path, kModelReasonStartup, t.error(), env);
      } else {
        slot.Replace(std::shared_ptr<transcribe::RuntimeModel>(std::move(t).value()));
        base::LogLine("model loaded");
      }
    }
  }
  // Whatever the slot holds by then, also a model loaded later.
  closers.Add([&slot] {
    // Replace hands back the previous model, which is closed only if there was one.
    if (auto t = slot.Replace(nullptr)) t->Close();
  });

  // 7.
  std::unique_ptr<history::Log> hist;
  std::optional<store::Issue> issue;
  {
    auto opened = history::Open(cfg->Dir());
    if (opened.ok()) {
      hist = std::move(opened).value();
      closers.Add([&hist] { (void)hist->Close(); });
    } else {
      // When the error maps to an issue, the issue is passed to the settings service. Either way
      // hist stays null and services get a null history.
      issue = store::IssueFromError(opened.error());
      if (issue) {
        base::Logf("history: unavailable: {}", history::FormatOpenError(opened.error()));
      } else {
        base::Logf("history: could not open database: {} — history disabled", opened.error().message());
      }
    }
  }

  // 8.
  std::unique_ptr<audio::Capturer> capturer;
  {
    // A platform without a capture layer gets a synthetic error, so it takes the same return-1
    // path as a failed backend.
    auto backend = p.capture ? p.capture() : base::Result<std::shared_ptr<audio::CaptureBackend>>(
                                                 base::Errorf("audio: init context: no capture layer"));
    if (!backend.ok()) {
      base::Logf("failed to init audio: {}", backend.error().message());
      return 1;
    }
    capturer = audio::Capturer::New(std::move(backend).value());
  }
  // Registered before the drain step, so the capturer closes only after workers have drained.
  closers.Add([&capturer] { capturer->Close(); });
  // Quit waits here, after the services have stopped taking requests and before the capturer,
  // the history and the transcriber close under a dictation still being delivered.
  WorkerGroup workers;
  closers.Add([&capturer, &workers, fatal] {
    // An in-progress recording is cancelled, not transcribed.
    if (capturer->CurrentState() == audio::StateRecording) capturer->Cancel();
    // Ends the event loop and the pollers; a dictation's transcription and history workers do
    // not look at the signal, so what was said is still delivered and stored.
    workers.RequestStop();
    // Waits up to kQuitDrain (30 s). If any named workers remain, the process ends with status 0,
    // and the closers registered earlier never run.
    const auto left = workers.Drain(kQuitDrain);
    if (!left.empty()) {
      base::Logf("quit: still running after {}: {}", kQuitDrain, base::Join(left, ", "));
      fatal->Exit(0);
    }
  });

  // 9.
  NoScreen no_screen;
  NoHud no_hud;
  std::unique_ptr<windowing::Hud> panel;
  std::unique_ptr<windowing::HudBridge> bridge;
  windowing::HudSink* sink = &no_hud;
  // The real panel needs all four hooks. Otherwise the HUD draws into NoHud, and a missing screen
  // hook falls back to NoScreen's empty frame.
  if (p.hud && p.measure && p.images && p.main) {
    panel = std::make_unique<windowing::Hud>(*p.hud, p.screen ? *p.screen : no_screen, *p.measure, *p.images);
    bridge = std::make_unique<windowing::HudBridge>(*panel, *p.main);
    sink = bridge.get();
  }
  audio::Capturer* cap = capturer.get();
  auto hud = ui::NewRecordingHUD(
      *sink,
      [cap] {
        const auto levels = cap->MeterLevels();
        return std::vector<double>(levels.begin(), levels.end());
      },
      p.timers ? *p.timers : base::SystemTimers());
  hud->SetEnabled(cfg->ShowRecordingHUD());
  hud->SetLayout(cfg->HUDLayout());
  hud->SetStyle(cfg->HUDStyle());

  // 10.
  std::unique_ptr<SettingsService> settings;
  if (p.settings) {
    auto started = p.settings(*cfg, hist.get(), issue);
    if (started.ok()) {
      settings = std::move(started).value();
      std::lock_guard lock(fatal->mu);
      // data_dir is set only once the settings server is running, so a fatal exit clears the
      // endpoint file only after it can exist.
      fatal->data_dir = cfg->Dir();
    } else {
      base::Logf("ui: could not start settings server: {}", started.error().message());
    }
  }

  // 11.
  const LLMSetup llm = resolveLLMSetup(*cfg);
  if (settings) {
    settings->SetReprocessConfig(llm.processor, llm.default_prompt, llm.provider, llm.model);
    // Stop runs after the watch and onboarding closers registered below it, and before the drain.
    closers.Add([&settings] { settings->Stop(); });
  }

  // 12.
  std::unique_ptr<BatchService> batch;
  if (p.batch) batch = p.batch(*cfg, hist.get(), defaultModelProvider(*cfg, slot), llm);

  // 13.
  std::unique_ptr<WatchFolderManager> watch;
  // watch receives the batch pointer, which is null when the platform has no batch factory.
  if (p.watch) watch = p.watch(*cfg, hist.get(), batch.get(), llm);
  if (settings && watch) {
    WatchFolderManager* w = watch.get();
    settings->SetWatchFolderReplayFunc(
        [w](std::string_view id, const ui::WatchFolderReplayRequest& req, const ui::ProgressFunc& progress) {
          // Maps the UI request onto reprocessing selectors, and the replay result onto the job
          // outcome the settings server expects.
          processing::ReprocessSelectors sel{.mode_source = req.ModeSource,
                                             .mode_ref = req.ModeRef,
                                             .replacement_source = req.ReplacementSource,
                                             .llm_mode = req.LLMMode};
          auto r = w->ReplayFolder(id, req.Action, sel, req.ModelRef, progress);
          return ui::JobOutcome{std::move(r.status), std::move(r.err)};
        });
  }
  if (watch) {
    // A failed start is logged and no close step is registered, but the manager is still handed to
    // the menu build.
    if (base::Error err = watch->Start()) {
      base::Logf("watch folders: start failed: {}", err.message());
    } else {
      closers.Add([&watch] { (void)watch->Close(); });
    }
  }

  // 14.
  bool onboarding_needed = false;
  // An unreadable onboarding state counts as not needed, so the Accessibility gate applies.
  if (auto needs = onboarding::NeedsOnboarding(cfg->Dir()); needs.ok()) {
    onboarding_needed = *needs;
  } else {
    base::Logf("onboarding: could not read state: {}", needs.error().message());
  }
  std::unique_ptr<OnboardingService> onboarding;
  if (!onboarding_needed) {
    const bool trusted =
        p.accessibility ? hotkey::PromptAccessibilityAccess(*p.accessibility) : hotkey::PromptAccessibilityAccess();
    if (!trusted) {
      // %.*s is used because string_view data is not null-terminated.
      std::fprintf(p.out, "%.*s\n%.*s\n", static_cast<int>(kAccessibilityLine1.size()), kAccessibilityLine1.data(),
                   static_cast<int>(kAccessibilityLine2.size()), kAccessibilityLine2.data());
      // If the platform's exit returns, runApp returns 0 without running the closers.
      fatal->Exit(0);
      return 0;
    }
  } else {
    if (p.onboarding) {
      auto started = p.onboarding(
          *cfg, [cap] { return listDevices(*cap); }, [cap](std::string_view name) { return applyDevice(*cap, name); },
          [cap] { return getCapturerState(*cap); });
      if (started.ok()) {
        onboarding = std::move(started).value();
        closers.Add([&onboarding] { onboarding->Stop(); });
      } else {
        base::Logf("onboarding: could not start server: {}", started.error().message());
      }
    }
  }

  // 15.
  ui::Tray tray(*p.menu);
  tray.SetVisible(cfg->ShowMenuBar());
  tray.SetStyle(cfg->TrayStyle());

  // 16.
  appactivation::StopFunc frontmost_stop;
  // Registered last, so it runs first. The menu build fills frontmost_stop later, and an empty
  // function is skipped.
  closers.Add([&frontmost_stop] {
    if (frontmost_stop) frontmost_stop();
  });
  SettingsService* svc = settings.get();
  MenuBuildInputs inputs{
      .platform = &p,
      .settings = svc,
      .tray = &tray,
      .open_settings =
          [svc] {
            // Without a settings server these menu actions do nothing.
            if (!svc) return;
            if (base::Error err = svc->OpenWindow()) base::Logf("ui: open settings: {}", err.message());
          },
      .open_history =
          [svc] {
            if (!svc) return;
            if (base::Error err = svc->OpenWindowSection("history")) base::Logf("ui: open history: {}", err.message());
          },
      .config_path = std::string(config_path),
      .cfg = cfg.get(),
      .onboarding = onboarding.get(),
      .onboarding_active = onboarding_needed,
      .capturer = cap,
      .transcriber = &slot,
      .history = hist.get(),
      .batch = batch.get(),
      .watch = watch.get(),
      .hud = hud.get(),
      .frontmost_stop = &frontmost_stop,
      .workers = &workers,
      .desktop = desktop,
      .fatal_exit = [fatal](int status) { fatal->Exit(status); },
  };
  quit.Attach(&tray);
  // Blocks the calling thread until the tray quits. The menu build runs inside the loop, and only
  // when parts supply one.
  tray.Run([&parts, &inputs] {
    if (parts.menu_build) parts.menu_build(inputs);
  });
  // Detached, so a late signal only sets the flag instead of touching a tray about to be
  // destroyed.
  quit.Attach(nullptr);

  // Order: frontmost stop, onboarding, watch, settings, the drain, capturer, history, transcriber,
  // log, configuration.
  closers.RunAll();
  return 0;
}

namespace {

// What the menu wiring keeps past the tray loop, so late clicks and deliveries find it. The
// tracker goes first: it ends the frontmost deliveries into the menu build.
struct KeptWiring {
  std::unique_ptr<MenuBuild> build;
  std::unique_ptr<appactivation::Tracker> frontmost;
};

}  // namespace

AppParts DefaultAppParts() {
  // The lambda's copy of kept holds the MenuBuild and tracker for as long as parts.menu_build
  // exists.
  auto kept = std::make_shared<KeptWiring>();
  AppParts parts;
  parts.menu_build = [kept](const MenuBuildInputs& in) {
    const Platform& p = *in.platform;
    MenuDeps d;
    // The frontmost application comes from this platform's workspace, read on the queue its
    // menu loop drives; the process-wide tracker knows neither.
    if (p.workspace && p.scripts && p.main) {
      kept->frontmost = std::make_unique<appactivation::Tracker>(*p.workspace, *p.scripts, *p.main,
                                                                 p.timers ? *p.timers : base::SystemTimers());
      appactivation::Tracker* tracker = kept->frontmost.get();
      d.frontmost_now = [tracker] { return tracker->CurrentFrontmost(); };
      d.frontmost_watch = [tracker](std::function<void(const appmode::App&)> cb) {
        return tracker->WatchFrontmostChanges(std::move(cb));
      };
    }
    d.settings = in.settings;
    d.tray = in.tray;
    d.open_settings = in.open_settings;
    d.open_history = in.open_history;
    d.config_path = in.config_path;
    d.cfg = in.cfg;
    d.capturer = in.capturer;
    d.slot = in.transcriber;
    d.history = in.history;
    d.batch = in.batch;
    d.watch = in.watch;
    d.onboarding = in.onboarding;
    d.onboarding_needed = in.onboarding_active;
    d.hud = in.hud;
    d.frontmost_stop = in.frontmost_stop;
    d.desktop = in.desktop;
    d.workers = in.workers;
    d.timers = p.timers;
    // MenuDeps' own hotkey defaults are overwritten only by hooks the platform supplies.
    if (p.registrar) d.hotkey_platform.registrar = p.registrar;
    if (p.key_tap) d.hotkey_platform.monitors.tap = p.key_tap;
    if (p.timers) d.hotkey_platform.monitors.timers = p.timers;
    d.access = p.accessibility;
    d.models.notify = in.desktop.notify;
    d.models.clock = p.clock;
    d.runner = p.runner;
    d.clock = p.clock;
    auto fatal = in.fatal_exit;
    // A hotkey registration failure is logged and ends the process with status 1.
    d.fatal = [fatal](const base::Error& err) {
      base::Logf("failed to register hotkeys: {}", err.message());
      fatal(1);
    };
    // A second call replaces the stored build, destroying the previous one.
    kept->build = std::make_unique<MenuBuild>(std::move(d));
    kept->build->Build();
  };
  return parts;
}

}  // namespace talvor::app
