/*
 * Turns a Platform's layers into the Desktop operations of the dictation flow and builds the real
 * service factories. The settings and onboarding factories share one process-wide set of
 * browser-tab windows, built under a lock by whichever factory call comes first and reused
 * afterwards; each call starts its own server and wraps it as a service. The batch and watch
 * factories route notifications through the platform's notifier on the main queue when both are
 * given.
 */
#include "app/platform.h"

#include "app/service_adapters.h"
#include "app/settings_desktop.h"

#include <mutex>

#include "config/manager.h"
#include "filebatch/service.h"
#include "haptic/haptic.h"
#include "notify/notify.h"
#include "smartpaste/context.h"
#include "sound/sound.h"
#include "ui/desktop_settings_window.h"
#include "ui/settings_server.h"
#include "watchfolders/manager.h"
#include "watchfolders/sources.h"
#include "windowing/browser_windows.h"
#include "windowing/windows.h"

namespace talvor::app {

// Copies the layer pointers out of the platform so the closures do not hold the Platform itself;
// the objects behind the raw pointers must outlive every call of the returned closures, while the
// clipboard and the sound player are owned through shared pointers.
Desktop PlatformDesktop(const Platform& p) {
  // One clipboard serves both paste and write_clipboard through the shared pointer.
  auto clip = std::make_shared<clipboard::Clipboard>(*p.pasteboard, *p.key_synth, p.paste_sleeper);
  notify::Notifier* notifier = p.notifier;
  haptic::Haptics* haptics = p.haptics;
  base::MainQueue* queue = p.main;
  smartpaste::FocusReader* focus = p.focus;
  std::shared_ptr<sound::Player> player = p.sound;
  return {
      .paste = [clip](std::string_view text, bool local_only,
                      bool preserve) { return clip->Paste(text, local_only, preserve); },
      .write_clipboard = [clip](std::string_view text, bool local_only) { clip->Write(text, local_only); },
      .read_context = [focus] { return focus ? smartpaste::ReadContext(*focus) : smartpaste::ReadContext(); },
      .notify = [notifier, queue](std::string_view title,
                                  std::string_view body) { notify::Show(*notifier, *queue, title, body); },
      .haptic = [haptics, queue](haptic::Kind kind) { haptic::Perform(*haptics, *queue, kind); },
      .play = [player](sound::Cue cue) {
        // A platform without a sound player plays nothing.
        if (player) sound::Play(cue, player);
      },
  };
}

namespace {

// The browser-tab windows of both services, made once the data directory is known.
struct BrowserWindows {
  // Serialises Ensure so the windows are built once even when both factories run it together.
  std::mutex mu;
  // Declared before the objects built on it, so destruction takes down onboarding, settings and
  // windows before the backend they use.
  std::unique_ptr<windowing::BrowserWindowBackend> backend;
  std::unique_ptr<windowing::Windows> windows;
  std::unique_ptr<ui::DesktopSettingsWindow> settings;
  std::unique_ptr<windowing::DesktopWindow> onboarding;

  void Ensure(const std::string& data_dir, proc::Runner& runner, base::MainQueue& queue) {
    std::lock_guard lock(mu);
    // Only the first call builds; its data_dir and runner are the ones kept, and later arguments
    // are ignored.
    if (backend) return;
    backend = std::make_unique<windowing::BrowserWindowBackend>(data_dir, runner);
    windows = std::make_unique<windowing::Windows>(*backend, queue);
    settings = std::make_unique<ui::DesktopSettingsWindow>(*windows, backend.get());
    onboarding = std::make_unique<windowing::DesktopWindow>(windowing::WindowKind::kOnboarding, *windows,
                                                            backend.get());
  }
};

// A function-local static: one set of windows per process, filled in lazily by Ensure; each
// factory keeps its own shared_ptr copy.
std::shared_ptr<BrowserWindows> SharedBrowserWindows() {
  static const auto windows = std::make_shared<BrowserWindows>();
  return windows;
}

filebatch::NotifyFunc NotifyOn(notify::Notifier* notifier, base::MainQueue* main) {
  // Without both a notifier and a main queue, falls back to the notify::Show form that takes
  // neither.
  if (!notifier || !main) return [](std::string_view title, std::string_view body) { notify::Show(title, body); };
  return [notifier, main](std::string_view title, std::string_view body) {
    notify::Show(*notifier, *main, title, body);
  };
}

}  // namespace

SettingsFactory RealSettingsFactory() {
  auto windows = SharedBrowserWindows();
  return [windows](config::Manager& cfg, history::Log* hist, std::optional<store::Issue> issue) {
    // Builds the shared windows on the first call, then starts a settings server for this call
    // that opens in the shared settings window.
    windows->Ensure(cfg.Dir(), proc::SystemRunner(), base::MainQueue::Shared());
    ui::SettingsServerOptions opts;
    opts.window = windows->settings.get();
    opts.desktop = runtimeDesktopOptions();
    auto server = ui::StartSettingsServer(cfg, hist, std::move(issue), opts);
    if (!server.ok()) return base::Result<std::unique_ptr<SettingsService>>(server.error());
    return base::Result<std::unique_ptr<SettingsService>>(
        std::make_unique<SettingsServerService>(std::move(server).value()));
  };
}

OnboardingFactory RealOnboardingFactory() {
  auto windows = SharedBrowserWindows();
  return [windows](config::Manager& cfg, onboarding::ListDevicesFunc list, onboarding::ApplyDeviceFunc apply,
                   onboarding::CapturerStateFunc state) {
    windows->Ensure(cfg.Dir(), proc::SystemRunner(), base::MainQueue::Shared());
    onboarding::RunOptions opts;
    opts.window = windows->onboarding.get();
    auto server = onboarding::Run(cfg, std::move(list), std::move(apply), std::move(state), opts);
    if (!server.ok()) return base::Result<std::unique_ptr<OnboardingService>>(server.error());
    return base::Result<std::unique_ptr<OnboardingService>>(
        std::make_unique<OnboardingServerService>(std::move(server).value()));
  };
}

BatchFactory RealBatchFactory(notify::Notifier* notifier, base::MainQueue* main) {
  return [notifier, main](const config::Manager& cfg, history::Log* hist, transcribe::DefaultModelProvider models,
                          const LLMSetup& llm) {
    std::vector<filebatch::Option> options;
    // The notifier option is added only when both pointers are present; otherwise the batch
    // service gets no notifier option at all.
    if (notifier && main) options.push_back(filebatch::WithNotifier(NotifyOn(notifier, main)));
    return std::make_unique<FileBatchService>(filebatch::NewService(
        cfg, hist, std::move(models), llm.processor, llm.default_prompt, llm.provider, llm.model, std::move(options)));
  };
}

WatchFactory RealWatchFactory(notify::Notifier* notifier, base::MainQueue* main) {
  return [notifier, main](const config::Manager& cfg, history::Log* hist, BatchService* batch,
                          const LLMSetup& llm) -> std::unique_ptr<WatchFolderManager> {
    // The manager runs its batches on the real batch service only.
    auto* real = dynamic_cast<FileBatchService*>(batch);
    // Any other BatchService, or none, leaves the watch manager with a null runner.
    filebatch::batchRunner* runner = real ? &real->service() : nullptr;
    std::vector<watchfolders::Option> options;
    // Unlike the batch factory, a notifier is always set, falling back through NotifyOn to the
    // queue-less notify::Show.
    options.push_back(watchfolders::WithNotifier(NotifyOn(notifier, main)));
    options.push_back(watchfolders::WithReprocessConfig(llm.processor, llm.default_prompt, llm.provider, llm.model));
    return std::make_unique<WatchFoldersManager>(watchfolders::Manager::New(
        &cfg, hist ? watchfolders::LogHistory(*hist) : nullptr, runner, std::move(options)));
  };
}

}  // namespace talvor::app
