/*
 * Wires the application's platform interface to in-memory fakes and records what the tray, HUD and
 * sound cues received. Recorded is a mutex-guarded string list whose condition variable wakes
 * WaitFor on every append. TooltipMenu forwards every call to the real MenuModel and logs tooltips
 * and item titles, PhaseSurface turns each HUD draw list into one phase string, and CuePlayer
 * turns file paths back into cue numbers. The HeadlessPlatform constructor builds these adapters
 * inside Impl and points every platform member at an owned fake. Capture and exit go through
 * lambdas that read or write Impl's state under Impl::mu.
 */
#include "testing/headless_platform.h"

#include <chrono>

#include "app/service_adapters.h"
#include "onboarding/server.h"
#include "smartpaste/context.h"
#include "sound/sound.h"
#include "testing/fake_runner.h"
#include "ui/settings_server.h"

namespace talvor::testing {

void Recorded::Add(std::string s) {
  {
    std::lock_guard lock(mu_);
    values_.push_back(std::move(s));
  }
  // The notification comes after the lock is released, so a woken waiter can take mu_ straight
  // away.
  cv_.notify_all();
}

void Recorded::AddChange(std::string s) {
  {
    std::lock_guard lock(mu_);
    // A repeat of the last value returns before notifying, so waiters are not woken for it.
    if (!values_.empty() && values_.back() == s) return;
    values_.push_back(std::move(s));
  }
  cv_.notify_all();
}

std::vector<std::string> Recorded::values() const {
  std::lock_guard lock(mu_);
  return values_;
}

bool Recorded::WaitFor(std::string_view value, std::size_t n) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, std::chrono::seconds(30), [&] {
    std::size_t count = 0;
    // Counts matches across the whole list, so WaitFor("x", 2) holds after x, y, x; with AddChange
    // a value counts twice only if another value came between.
    for (const auto& v : values_) count += v == value ? 1 : 0;
    return count >= n;
  });
}

void FakeAccessibility::SetTrusted(bool trusted) {
  std::lock_guard lock(mu_);
  trusted_ = trusted;
}

int FakeAccessibility::prompts() const {
  std::lock_guard lock(mu_);
  return prompts_;
}

bool FakeAccessibility::Trusted() {
  std::lock_guard lock(mu_);
  return trusted_;
}

// Counts the prompt but leaves trust unchanged; only SetTrusted changes the answer.
bool FakeAccessibility::Prompt() {
  std::lock_guard lock(mu_);
  ++prompts_;
  return trusted_;
}

namespace {

// The text menu, with every tooltip change of the status item recorded.
class TooltipMenu final : public ui::MenuBackend {
 public:
  TooltipMenu(ui::MenuModel& model, Recorded& tooltips, Recorded& items)
      : m_(model), tooltips_(tooltips), items_(items) {}
  void Run(std::function<void()> on_ready, std::function<void()> on_exit) override {
    m_.Run(std::move(on_ready), std::move(on_exit));
  }
  void Quit() override { m_.Quit(); }
  void SetTitle(std::string_view title) override { m_.SetTitle(title); }
  void SetTooltip(std::string_view tooltip) override {
    m_.SetTooltip(tooltip);
    // Forwarded first, then recorded with AddChange, so setting the same tooltip twice in a row
    // logs it once.
    tooltips_.AddChange(std::string(tooltip));
  }
  void SetIcon(std::string_view bytes, bool template_icon) override { m_.SetIcon(bytes, template_icon); }
  ui::ItemId AddItem(std::string_view title, std::string_view tooltip) override {
    const ui::ItemId id = m_.AddItem(title, tooltip);
    // Every top-level title is logged, duplicates included; sub-items go through AddSubItem and
    // are not logged.
    items_.Add(std::string(title));
    return id;
  }
  void AddSeparator() override { m_.AddSeparator(); }
  ui::ItemId AddSubItem(ui::ItemId parent, std::string_view title, std::string_view tooltip) override {
    return m_.AddSubItem(parent, title, tooltip);
  }
  void SetItemTitle(ui::ItemId id, std::string_view title) override { m_.SetItemTitle(id, title); }
  void SetItemTooltip(ui::ItemId id, std::string_view tooltip) override { m_.SetItemTooltip(id, tooltip); }
  void SetItemEnabled(ui::ItemId id, bool enabled) override { m_.SetItemEnabled(id, enabled); }
  void SetItemChecked(ui::ItemId id, bool checked) override { m_.SetItemChecked(id, checked); }
  void SetItemVisible(ui::ItemId id, bool visible) override { m_.SetItemVisible(id, visible); }
  bool WaitClick(ui::ItemId id) override { return m_.WaitClick(id); }
  void CloseClicks() override { m_.CloseClicks(); }

 private:
  ui::MenuModel& m_;
  Recorded& tooltips_;
  Recorded& items_;
};

// The HUD panel as the phase it shows.
class PhaseSurface final : public windowing::HudSurface {
 public:
  explicit PhaseSurface(Recorded& phases) : phases_(phases) {}
  void Show(const windowing::Rect&, const windowing::DrawList& content) override {
    // Only text items count. Any text starting with Processing wins; Cancelled or Recording counts
    // only when no phase was found earlier in the list. Otherwise all texts are joined with "|",
    // so ["Recording", "Processing 2s"] gives Processing and ["A", "B"] gives A|B.
    std::string phase, texts;
    for (const auto& item : content) {
      const auto* t = std::get_if<windowing::TextItem>(&item);
      if (!t) continue;
      if (t->text.rfind("Processing", 0) == 0) phase = "Processing";
      if (t->text == "Cancelled" && phase.empty()) phase = "Cancelled";
      if (t->text == "Recording" && phase.empty()) phase = "Recording";
      texts += (texts.empty() ? "" : "|") + t->text;
    }
    phases_.AddChange(phase.empty() ? texts : phase);
  }
  void Dismiss() override { phases_.AddChange("hidden"); }

 private:
  Recorded& phases_;
};

class CuePlayer final : public sound::Player {
 public:
  explicit CuePlayer(Recorded& cues) : cues_(cues) {}
  void PlayFile(const std::string& path) override {
    // Walks the cue values from CueStart to CueCancel and logs the number of the first whose sound
    // path equals the played path; any other path is logged as it is.
    for (int cue = sound::CueStart; cue <= sound::CueCancel; ++cue) {
      if (sound::soundPath(static_cast<sound::Cue>(cue)) == std::optional<std::string_view>(path)) {
        cues_.Add(std::to_string(cue));
        return;
      }
    }
    cues_.Add(path);
  }

 private:
  Recorded& cues_;
};

}  // namespace

// Holds the main queue, the recorders and adapters, the runner, and the capture and exit state; mu
// guards backend, capture_err and exits.
struct HeadlessPlatform::Impl {
  base::MainQueue main;
  Recorded tooltips, items, phases, cues;
  std::unique_ptr<TooltipMenu> menu;
  std::unique_ptr<PhaseSurface> surface;
  FakeRunner runner;
  std::mutex mu;
  std::shared_ptr<audio::CaptureBackend> backend;
  base::Error capture_err;
  std::vector<int> exits;
};

HeadlessPlatform::HeadlessPlatform() : impl_(std::make_unique<Impl>()) {
  // The model must exist before TooltipMenu binds a reference to it. menu_model_ is declared after
  // impl_, so it is destroyed before the queue it was built on.
  menu_model_ = std::make_unique<ui::MenuModel>(impl_->main);
  impl_->menu = std::make_unique<TooltipMenu>(*menu_model_, impl_->tooltips, impl_->items);
  impl_->surface = std::make_unique<PhaseSurface>(impl_->phases);
  // The no-op deleter makes this shared_ptr a non-owning handle to the manual member, which the
  // platform itself owns.
  impl_->backend = std::shared_ptr<audio::CaptureBackend>(&manual, [](audio::CaptureBackend*) {});

  Impl* impl = impl_.get();
  // Reads the backend and error under the lock at each call; a set error wins over any backend.
  capture = [impl]() -> base::Result<std::shared_ptr<audio::CaptureBackend>> {
    std::lock_guard lock(impl->mu);
    if (impl->capture_err) return impl->capture_err;
    return impl->backend;
  };
  mic = &mic_fake;
  recogniser = &recogniser_fake;
  this->sound = std::make_shared<CuePlayer>(impl_->cues);
  key_tap = &key_tap_fake;
  registrar = &registrar_fake;
  accessibility = &accessibility_fake;
  pasteboard = &pasteboard_fake;
  key_synth = &focused_app;
  // Returns at once, so paste pauses cost no time.
  paste_sleeper = [](base::Duration) {};
  // Focus, clock and timers use the system implementations rather than fakes.
  focus = &smartpaste::SystemFocusReader();
  notifier = &notifier_fake;
  haptics = &haptics_fake;
  workspace = &workspace_fake;
  scripts = &scripts_fake;
  menu = impl_->menu.get();
  hud = impl_->surface.get();
  screen = &screen_fake;
  measure = &measure_fake;
  images = &images_fake;
  runner = &impl_->runner;
  clock = &base::SystemClock();
  timers = &base::SystemTimers();
  main = &impl_->main;

  settings = [](config::Manager& cfg, history::Log* hist, std::optional<store::Issue> issue)
      -> base::Result<std::unique_ptr<app::SettingsService>> {
    auto server = ui::StartSettingsServer(cfg, hist, std::move(issue));
    if (!server.ok()) return server.error();
    return std::unique_ptr<app::SettingsService>(std::make_unique<app::SettingsServerService>(std::move(server).value()));
  };
  // Captures this, so each accessibility check in onboarding reads the fake's trust at that
  // moment; onboarding shares the platform's runner.
  onboarding = [this](config::Manager& cfg, talvor::onboarding::ListDevicesFunc list,
                      talvor::onboarding::ApplyDeviceFunc apply, talvor::onboarding::CapturerStateFunc state)
      -> base::Result<std::unique_ptr<app::OnboardingService>> {
    talvor::onboarding::RunOptions opts;
    opts.permissions.accessibility = [this] { return accessibility_fake.Trusted(); };
    opts.runner = &impl_->runner;
    auto server = talvor::onboarding::Run(cfg, std::move(list), std::move(apply), std::move(state), opts);
    if (!server.ok()) return server.error();
    return std::unique_ptr<app::OnboardingService>(
        std::make_unique<app::OnboardingServerService>(std::move(server).value()));
  };
  batch = app::RealBatchFactory(notifier, main);
  watch = app::RealWatchFactory(notifier, main);
  // Records the status under the lock, then quits the menu loop so the run returns to the test.
  exit = [this](int status) {
    {
      std::lock_guard lock(impl_->mu);
      impl_->exits.push_back(status);
    }
    // The process would end here: end the tray loop instead.
    menu_model_->Quit();
  };
}

HeadlessPlatform::~HeadlessPlatform() = default;

void HeadlessPlatform::SetCaptureBackend(std::shared_ptr<audio::CaptureBackend> backend) {
  std::lock_guard lock(impl_->mu);
  impl_->backend = std::move(backend);
}

void HeadlessPlatform::FailCapture(base::Error err) {
  std::lock_guard lock(impl_->mu);
  impl_->capture_err = std::move(err);
}

const Recorded& HeadlessPlatform::tooltips() const { return impl_->tooltips; }
const Recorded& HeadlessPlatform::items() const { return impl_->items; }
const Recorded& HeadlessPlatform::hud_phases() const { return impl_->phases; }
const Recorded& HeadlessPlatform::cues() const { return impl_->cues; }

std::vector<int> HeadlessPlatform::exits() const {
  std::lock_guard lock(impl_->mu);
  return impl_->exits;
}

}  // namespace talvor::testing
