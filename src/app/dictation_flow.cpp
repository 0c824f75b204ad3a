/*
 * Starts and stops a dictation for the event loop. startDictation checks the capture mode, the
 * model, microphone permission and the chosen mode, makes sure a model session is held, and starts
 * the capturer. It then records the mode, status, LLM override and capture mode in the shared
 * state. stopDictation reads that state back and trims and caps the samples. It then either drops
 * a take too short to transcribe or spawns a worker that runs the transcription with its own copy
 * of the delivery dependencies.
 */
#include "app/dictation_flow.h"

#include <limits>

#include "appmode/controller.h"
#include "audio/capturer.h"
#include "audio/permission.h"
#include "audioprocess/silence.h"
#include "base/log.h"
#include "base/quote.h"
#include "base/strings.h"
#include "config/manager.h"
#include "hotkey/manager.h"
#include "logsafe/logsafe.h"
#include "mode/manager.h"
#include "models/compat.h"
#include "runtimecontrol/errors.h"
#include "runtimecontrol/modes.h"
#include "ui/recording_hud.h"
#include "ui/tray.h"

namespace talvor::app {
namespace {

void notify(const DictationDeps& deps, std::string_view body) {
  if (deps.desktop.notify) deps.desktop.notify(kNotificationTitle, body);
}

void refreshMenu(const DictationDeps& deps) {
  if (deps.menu_refresh) deps.menu_refresh();
}

void releaseSession(const DictationDeps& deps) {
  if (auto t = deps.transcriber->Get()) t->ReleaseSession();
}

// The compatibility of `m` with the configured model and global language, logged when it fails.
base::Error checkCompatible(const DictationDeps& deps, const mode::Mode& m) {
  const std::string model = deps.cfg->ModelSize();
  base::Error err = models::CheckModeCompatibilityWithGlobal(model, deps.cfg->Language(), m);
  if (err) {
    base::Logf("transcription: blocked incompatible mode {} for model {}: {}", safeModeLogRef(m),
               model, err.message());
  }
  return err;
}

double seconds(std::size_t samples) { return static_cast<double>(samples) / kSampleRate; }

}  // namespace

// Copies the fields the transcription worker uses, so the spawned job holds its own copy instead
// of referring back to these deps.
DeliveryDeps DictationDeps::Delivery() const {
  DeliveryDeps d;
  d.cfg = cfg;
  d.transcriber = transcriber;
  d.capturer = capturer;
  d.hud = hud;
  d.history = history;
  d.state = state;
  d.menu_refresh = menu_refresh;
  d.history_menu_refresh = history_menu_refresh;
  d.desktop = desktop;
  d.workers = workers;
  d.llm_clients = llm_clients;
  d.clock = clock;
  return d;
}

std::string safeModeLogRef(const mode::Mode& m) {
  // An id that is blank after trimming falls back to a log-safe label of the name.
  const std::string_view id = base::TrimSpace(m.id);
  if (!id.empty()) return "mode:" + std::string(id);
  return logsafe::Label(m.name);
}

ui::TrayStatus captureStatus(const mode::Mode& m, const appmode::Resolution& res) {
  return ui::TrayStatus{std::string(base::TrimSpace(m.name)), res.source_kind, res.current_app}
      .ForActiveCapture();
}

// Take 10 samples with removed_start 2 and 5 kept: the resize to 7 drops the tail, and erasing 2
// leaves the middle 5. A max_seconds of 0 or below sets no cap. A result under kMinimumSamples
// returns a default GuardedSamples instead of one marked accepted.
GuardedSamples prepareSamplesForTranscription(std::vector<float> samples, std::int64_t max_seconds) {
  const audioprocess::TrimResult trim = audioprocess::TrimLeadingTrailingSilence(samples);
  if (trim.ok) {
    // Trimmed in place: the kept range is moved to the front, never copied to a new buffer.
    samples.resize(trim.removed_start + trim.samples.size());
    samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(trim.removed_start));
  }
  // A cap too large to count in samples cuts nothing.
  if (max_seconds > 0 && max_seconds <= std::numeric_limits<std::int64_t>::max() / kSampleRate) {
    const auto cap = static_cast<std::uint64_t>(max_seconds * kSampleRate);
    if (samples.size() > cap) samples.resize(cap);
  }
  if (samples.size() < kMinimumSamples) return {};
  return {std::move(samples), true};
}

base::Error startDictation(const DictationDeps& deps, std::string_view one_shot,
                           std::optional<bool> llm_override, std::string_view capture_mode) {
  // An unknown capture mode is refused first, before any notification, permission check or
  // session.
  auto capture = runtimecontrol::NormalizeCaptureMode(capture_mode);
  if (!capture.ok()) return capture.error();

  const auto transcriber = deps.transcriber->Get();
  // Without a model the caller gets unavailable, which the settings service answers with 503, and
  // the user gets a notification.
  if (!transcriber) {
    notify(deps, kNoModelInstalled);
    return runtimecontrol::kErrControlUnavailable;
  }

  base::Error perm = deps.ensure_permission ? deps.ensure_permission() : audio::EnsurePermission();
  if (perm) {
    base::Logf("mic: permission check failed: {}", perm.message());
    notify(deps, kMicrophoneRequired);
    return perm;
  }

  const appmode::Resolution res = deps.modes->Resolution();
  mode::Mode m = res.effective_mode;
  const std::string_view ref = base::TrimSpace(one_shot);
  // A one-shot reference is looked up in a separate chooser over the configured modes, or the
  // builtin ones when none are configured, so the current mode is untouched. Its failures go back
  // to the caller unannounced, while an incompatible resolved mode is also notified.
  if (!ref.empty()) {
    std::vector<mode::Mode> list = deps.modes->AllModes();
    if (list.empty()) list = mode::BuiltinModes();
    mode::Manager chooser(std::move(list));
    if (!chooser.SetByRef(ref)) {
      return base::NewError(fmt::format("mode {} not found", base::Quote(ref)));
    }
    m = chooser.Current();
    if (base::Error err = checkCompatible(deps, m)) return err;
  } else if (base::Error err = checkCompatible(deps, m)) {
    notify(deps, err.message());
    return err;
  }

  const ui::TrayStatus status = captureStatus(m, res);
  // When no session can be acquired, the tray shows loading while EnsureLoaded reloads the model.
  // A failed reload releases the session, notifies and refreshes the menu.
  if (!transcriber->AcquireSession()) {
    deps.tray->SetLoading(ui::TrayStatusFromResolution(res));
    base::LogLine("model: reloading after idle unload…");
    if (base::Error err = transcriber->EnsureLoaded()) {
      transcriber->ReleaseSession();
      base::Logf("model: reload failed: {}", err.message());
      notify(deps, "Failed to reload model: " + err.message());
      refreshMenu(deps);
      return err;
    }
  }

  if (deps.cfg->SoundEnabled() && deps.desktop.play) deps.desktop.play(sound::CueStart);

  if (base::Error err = deps.capturer->Start()) {
    transcriber->ReleaseSession();
    base::Logf("failed to start recording: {}", err.message());
    // Only an error text containing "No device" gets the microphone hint, or kNoMicrophone when
    // there is no hint or it is empty.
    if (err.message().find("No device") != std::string::npos) {
      std::string hint = deps.mic_hint ? deps.mic_hint() : std::string();
      notify(deps, hint.empty() ? std::string(kNoMicrophone) : hint);
    } else {
      notify(deps, kStartFailed);
    }
    refreshMenu(deps);
    return err;
  }

  if (deps.cfg->HapticFeedbackEnabled() && deps.desktop.haptic) deps.desktop.haptic(0);

  deps.state->Set({.Mode = m, .Status = status, .LLMOverride = llm_override, .CaptureMode = *capture});
  // The state is set before the override is consumed. Only a start without a one-shot reference
  // uses up an override-sourced mode.
  if (ref.empty() && res.source_kind == appmode::kSourceOverride) {
    deps.modes->ConsumeOverrideOnRecordingStart();
  }
  deps.hotkeys->EnableCancel();
  deps.tray->SetRecording(status);
  deps.hud->ShowRecording(status);
  refreshMenu(deps);
  base::Logf("{} started with {}", *capture == kCaptureQuick ? "quick capture" : "recording",
             safeModeLogRef(m));
  return {};
}

base::Error stopDictation(const DictationDeps& deps, bool cleanup_flag) {
  // A failed stop releases the session and leaves the state, tray and HUD unchanged.
  auto stopped = deps.capturer->Stop();
  if (!stopped.ok()) {
    releaseSession(deps);
    base::Logf("failed to stop recording: {}", stopped.error().message());
    return stopped.error();
  }
  std::vector<float> samples = std::move(stopped).value();
  deps.hotkeys->DisableCancel();

  const DictationFields fields = deps.state->Snapshot();
  mode::Mode m = fields.Mode;
  ui::TrayStatus status = fields.Status;
  // A mode or status missing from the state is filled from the current resolution, so the tray and
  // HUD always get a mode to show.
  if (m.id.empty() || status.ModeName.empty()) {
    const appmode::Resolution res = deps.modes->Resolution();
    if (m.id.empty()) m = res.effective_mode;
    if (status.ModeName.empty()) status = captureStatus(m, res);
  }

  deps.tray->SetProcessing(status);
  deps.hud->ShowProcessing(status);
  refreshMenu(deps);
  if (deps.cfg->SoundEnabled() && deps.desktop.play) deps.desktop.play(sound::CueStop);

  const std::size_t captured = samples.size();
  GuardedSamples kept = prepareSamplesForTranscription(std::move(samples), deps.cfg->MaxRecordingSeconds());
  if (kept.accepted && kept.samples.size() != captured) {
    base::Logf("recording preprocessed from {:.2f}s to {:.2f}s ({} samples removed before Whisper)",
               seconds(captured), seconds(kept.samples.size()), captured - kept.samples.size());
  }
  // A rejected take ends here with no error: the state is cleared, the HUD hidden, the session
  // released and the capturer set idle, and no job is spawned.
  if (!kept.accepted) {
    deps.state->Clear();
    deps.hud->Hide();
    refreshMenu(deps);
    releaseSession(deps);
    deps.capturer->SetIdle();
    base::Logf("recording ignored: too short to transcribe ({} samples)", captured);
    return {};
  }

  base::Logf("captured {} samples ({:.1f}s) — RMS energy: {:.6f} — transcribing...",
             kept.samples.size(), seconds(kept.samples.size()), audioprocess::WindowRMS(kept.samples));
  // An empty capture mode in the state defaults to dictation. The last field is the sample count
  // before trimming and capping.
  TranscriptionJob job{std::move(m), cleanup_flag, std::move(kept.samples),
                       fields.CaptureMode.empty() ? std::string(kCaptureDictation) : fields.CaptureMode,
                       static_cast<std::int64_t>(captured)};
  // The lambda is mutable so the job can be moved into runTranscription; the stop signal is never
  // read.
  auto work = [delivery = deps.Delivery(), job = std::move(job)](const base::StopSignal&) mutable {
    runTranscription(delivery, std::move(job));
  };
  deps.workers->Spawn("transcription", std::move(work));
  return {};
}

}  // namespace talvor::app
