/*
 * Runs the app's event loop. One select waits on hotkey actions, toggles, quick captures,
 * dictation and mode control requests, mode selections and a stop signal. Each wake-up goes to a
 * handler. The handlers read the capturer's state to choose between startDictation, stopDictation
 * or refusing. LoopFlags carries push-to-talk and quick-capture holds from a start action to its
 * stop action, and is reset after toggles, cancels and control stops. Mode changes refresh the
 * tray menu and save the manual mode on a worker.
 */
#include "app/event_loop.h"

#include "appmode/controller.h"
#include "audio/capturer.h"
#include "base/log.h"
#include "base/quote.h"
#include "base/select.h"
#include "base/strings.h"
#include "config/manager.h"
#include "config/state_update.h"
#include "hotkey/manager.h"
#include "models/compat.h"
#include "runtimecontrol/errors.h"
#include "runtimecontrol/modes.h"
#include "ui/recording_hud.h"

namespace talvor::app {
namespace {

// A missing callback counts as Cleanup switched off.
bool cleanupFlag(const DictationDeps& deps) { return deps.cleanup_flag && deps.cleanup_flag(); }

void refreshTrayMenu(const DictationDeps& deps) {
  if (deps.menu_refresh) deps.menu_refresh();
}

// Idle starts and Recording stops. Any other state, such as Processing, is only logged as busy.
// The start or stop error is dropped here.
void toggleStep(const DictationDeps& deps, bool cleanup_flag, std::string_view capture_mode) {
  switch (deps.capturer->CurrentState()) {
    case audio::StateIdle:
      (void)startDictation(deps, "", std::nullopt, capture_mode);
      return;
    case audio::StateRecording:
      (void)stopDictation(deps, cleanup_flag);
      return;
    default:
      base::LogLine("busy — transcription in progress");
      return;
  }
}

base::Error modeNotFound(std::string_view ref) {
  return base::NewError(fmt::format("mode {} not found", base::Quote(ref)));
}

}  // namespace

// Toggles and quick captures hold one pending signal; control and selection queues hold four.
LoopInputs LoopInputs::WithActions(base::Chan<hotkey::Action> actions) {
  return {std::move(actions),
          base::Chan<base::Empty>(1),
          base::Chan<base::Empty>(1),
          base::Chan<dictationControlRequest>(4),
          base::Chan<modeControlRequest>(4),
          base::Chan<std::string>(4),
          base::StopSignal()};
}

void handleToggle(const DictationDeps& deps, bool cleanup_flag) {
  toggleStep(deps, cleanup_flag, kCaptureDictation);
}

void handleQuickCaptureToggle(const DictationDeps& deps, bool cleanup_flag) {
  toggleStep(deps, cleanup_flag, kCaptureQuick);
}

void handleCancel(const DictationDeps& deps) {
  // The cancel hotkey exists only while recording; any other cancel was queued before a stop.
  // Acting on it would release a session this loop does not own and clear the state under the
  // transcription worker while its text is still delivered.
  if (deps.capturer->CurrentState() != audio::StateRecording) {
    base::LogLine("cancel ignored: nothing is recording");
    return;
  }
  // The HUD needs a mode name. If the dictation state has none, the status is rebuilt from the
  // current mode resolution.
  ui::TrayStatus status = deps.state->Snapshot().Status;
  if (status.ModeName.empty()) {
    const appmode::Resolution res = deps.modes->Resolution();
    status = captureStatus(res.effective_mode, res);
  }
  // Capture is cancelled first, then the session is released and the state cleared, so nothing is
  // left recording with no session.
  deps.capturer->Cancel();
  if (auto t = deps.transcriber->Get()) t->ReleaseSession();
  deps.state->Clear();
  deps.hotkeys->DisableCancel();
  deps.hud->ShowCancelled(kCancelledDisplay, status);
  refreshTrayMenu(deps);
  base::LogLine("recording cancelled");
  if (deps.cfg->SoundEnabled() && deps.desktop.play) deps.desktop.play(sound::CueCancel);
  if (deps.cfg->HapticFeedbackEnabled() && deps.desktop.haptic) deps.desktop.haptic(2);
}

// Gives each index once: the modes after the effective one, wrapping round, with the effective
// mode last. With three modes and the effective one at index 1, this gives 2, 0, 1. An unknown id
// acts as index 0, giving 1, 2, 0. An empty list gives nothing.
std::vector<std::size_t> nextModeCandidates(const std::vector<mode::Mode>& list,
                                            std::string_view effective_id) {
  std::size_t index = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].id == effective_id) {
      index = i;
      break;
    }
  }
  std::vector<std::size_t> out;
  out.reserve(list.size());
  for (std::size_t j = 1; j <= list.size(); ++j) out.push_back((index + j) % list.size());
  return out;
}

void handleNextMode(const DictationDeps& deps) {
  const appmode::Resolution res = deps.modes->Resolution();
  const std::vector<mode::Mode> list = deps.modes->AllModes();
  if (list.empty()) return;
  const std::string model = deps.cfg->ModelSize();
  const std::string language = deps.cfg->Language();
  // Incompatible candidates are logged and skipped. The first compatible one is made manual. If
  // none fits, the mode does not change.
  for (std::size_t i : nextModeCandidates(list, res.effective_mode.id)) {
    const mode::Mode& candidate = list[i];
    if (base::Error err = models::CheckModeCompatibilityWithGlobal(model, language, candidate)) {
      base::Logf("mode: blocked incompatible mode {} for model {}: {}", safeModeLogRef(candidate),
                 model, err.message());
      continue;
    }
    // The menu refresh and save happen only when SetManualByID reports a change.
    if (deps.modes->SetManualByID(candidate.id)) {
      refreshTrayMenu(deps);
      persistState(deps);
    }
    return;
  }
}

void handleAction(const DictationDeps& deps, hotkey::Action action, LoopFlags& flags) {
  // Actions from ActionToggle to ActionQuickCaptureStart cancel any pending push-to-talk first.
  if (action >= hotkey::ActionToggle && action <= hotkey::ActionQuickCaptureStart) {
    deps.hotkeys->CancelPendingPushToTalk();
    // The push-to-talk key is still held: a shortcut that contains it is part of that hold.
    if (flags.push_to_talk && deps.hotkeys->ActionUsesPushToTalkModifier(action)) return;
  }
  const audio::State state = deps.capturer->CurrentState();
  switch (action) {
    case hotkey::ActionToggle:
      handleToggle(deps, cleanupFlag(deps));
      // Flags are reset so a hold started earlier cannot stop the recording this toggle began.
      flags = {};
      return;
    case hotkey::ActionCancel:
      handleCancel(deps);
      flags = {};
      return;
    case hotkey::ActionMode:
      handleNextMode(deps);
      return;
    case hotkey::ActionSettings:
      if (deps.open_settings) {
        deps.workers->Spawn("open settings", [open = deps.open_settings](const base::StopSignal&) { open(); });
      }
      return;
    case hotkey::ActionQuickCapture:
      handleQuickCaptureToggle(deps, cleanupFlag(deps));
      flags = {};
      return;
    case hotkey::ActionQuickCaptureStart:
      // The hold is set only when the start succeeded. The matching stop then acts only on a hold
      // and only on a quick-capture recording.
      if (state == audio::StateIdle && !startDictation(deps, "", std::nullopt, kCaptureQuick)) {
        flags.quick_hold = true;
      }
      return;
    case hotkey::ActionQuickCaptureStop:
      if (!flags.quick_hold) return;
      if (state == audio::StateRecording && deps.state->Snapshot().CaptureMode == kCaptureQuick) {
        (void)stopDictation(deps, cleanupFlag(deps));
      }
      flags.quick_hold = false;
      return;
    case hotkey::ActionPushToTalkStart:
      // The same pattern is used for push-to-talk, but the stop does not check the capture mode.
      if (state == audio::StateIdle && !startDictation(deps, "", std::nullopt, kCaptureDictation)) {
        flags.push_to_talk = true;
      }
      return;
    case hotkey::ActionPushToTalkStop:
      if (!flags.push_to_talk) return;
      if (state == audio::StateRecording) (void)stopDictation(deps, cleanupFlag(deps));
      flags.push_to_talk = false;
      return;
    default:
      return;
  }
}

// While recording or processing, the capture mode is reported; idle reports an empty one.
runtimecontrol::DictationStatus dictationStatus(const DictationDeps& deps) {
  switch (deps.capturer->CurrentState()) {
    case audio::StateRecording:
      return {"recording", deps.state->Snapshot().CaptureMode};
    case audio::StateProcessing:
      return {"processing", deps.state->Snapshot().CaptureMode};
    default:
      return {"idle", ""};
  }
}

std::pair<runtimecontrol::DictationStatus, base::Error> handleDictationControl(
    const DictationDeps& deps, const runtimecontrol::DictationRequest& req, bool cleanup_flag) {
  const audio::State state = deps.capturer->CurrentState();
  base::Error err;
  // A start is refused while recording or processing. The LLM mode and capture mode are both
  // parsed before startDictation is called.
  if (req.action == "start") {
    if (state == audio::StateRecording) {
      err = runtimecontrol::kErrDictationAlreadyRecording;
    } else if (state == audio::StateProcessing) {
      err = runtimecontrol::kErrDictationStillProcessing;
    } else if (auto llm = runtimecontrol::ParseLLMMode(req.llm_mode); !llm.ok()) {
      err = llm.error();
    } else if (auto capture = runtimecontrol::NormalizeCaptureMode(req.capture_mode); !capture.ok()) {
      err = capture.error();
    } else {
      err = startDictation(deps, req.mode_ref, *llm, *capture);
    }
  } else if (req.action == "stop") {
    if (state == audio::StateIdle) {
      err = runtimecontrol::kErrDictationNotRecording;
    } else if (state == audio::StateProcessing) {
      err = runtimecontrol::kErrDictationStillProcessing;
    } else {
      err = stopDictation(deps, cleanup_flag);
    }
  } else if (req.action != "status") {
    err = runtimecontrol::kErrControlUnavailable;
  }
  return {dictationStatus(deps), std::move(err)};
}

modeControlResult handleModeControl(const DictationDeps& deps, const std::string& mode_ref) {
  // A blank ref only reports the manual mode.
  if (!base::TrimSpace(mode_ref).empty()) {
    // An unknown ref is answered with an empty result and a not-found error.
    if (!deps.modes->SetManualByRef(mode_ref)) return {{}, modeNotFound(mode_ref)};
    refreshTrayMenu(deps);
    persistState(deps);
  }
  const mode::Mode manual = deps.modes->Resolution().manual_mode;
  // Reports the manual mode, not the effective one.
  return {{manual.id, manual.name}, {}};
}

void handleModeSelection(const DictationDeps& deps, const std::string& selection) {
  // An empty selection means the modes, the model ID and the language are reloaded from the
  // config.
  if (selection.empty()) {
    const std::vector<mode::Mode> modes = deps.cfg->Modes();
    deps.modes->ReloadModes(modes);
    deps.modes->SetModelID(deps.cfg->ModelSize());
    deps.modes->SetGlobalLanguage(deps.cfg->Language());
    base::Logf("config: modes reloaded ({} modes)", modes.size());
    refreshTrayMenu(deps);
    return;
  }
  if (deps.modes->SetManualByRef(selection)) {
    refreshTrayMenu(deps);
    persistState(deps);
  }
}

void persistState(const DictationDeps& deps) {
  const mode::Mode manual = deps.modes->Resolution().manual_mode;
  // The directory, id and language are captured before spawning, so the save writes the mode
  // current at this call.
  auto save = [dir = deps.cfg->Dir(), id = manual.id, language = manual.language,
               flag = deps.cleanup_flag](const base::StopSignal&) {
    // The Cleanup flag is read on the worker when the save runs. It is stored inverted as
    // cleanup_disabled.
    const bool cleanup = flag && flag();
    base::Error err = config::UpdateState(dir, [&](config::State& s) {
      s.last_mode = id;
      s.last_language = language;
      s.cleanup_disabled = !cleanup;
    });
    if (err) base::Logf("state: save failed: {}", err.message());
  };
  deps.workers->Spawn("state save", std::move(save));
}

void runEventLoop(const DictationDeps& deps, const LoopInputs& in) {
  refreshTrayMenu(deps);
  base::LogLine(kReadyLine);
  // Any dictation state left from before the loop starts is cleared.
  deps.state->Clear();
  LoopFlags flags;

  // A closed control or selection queue is switched off (a nil channel is never ready), so it
  // cannot keep the loop spinning; only the three queues below, or the stop signal, end the loop.
  base::Chan<dictationControlRequest> dictation = in.dictation;
  base::Chan<modeControlRequest> mode = in.mode;
  base::Chan<std::string> selections = in.selections;

  std::optional<hotkey::Action> action;
  std::optional<base::Empty> toggle, quick;
  std::optional<dictationControlRequest> control;
  std::optional<modeControlRequest> mode_req;
  std::optional<std::string> selection;

  // The select is rebuilt only after a control or selection queue is switched off. Otherwise the
  // inner loop keeps waiting on the same select.
  for (bool rebuild = true;;) {
    base::Select sel;
    sel.Rotate();
    const size_t c_action = sel.Recv(in.actions, action);
    const size_t c_toggle = sel.Recv(in.toggles, toggle);
    const size_t c_quick = sel.Recv(in.quick_captures, quick);
    const size_t c_dictation = sel.Recv(dictation, control);
    const size_t c_mode = sel.Recv(mode, mode_req);
    sel.Recv(selections, selection);
    const size_t c_stop = sel.Stop(in.stop);
    rebuild = false;
    while (!rebuild) {
      const size_t chosen = sel.Wait();
      if (chosen == c_stop) return;
      if (chosen == c_action) {
        // An empty value means the queue closed. For actions, toggles and quick captures this ends
        // the loop.
        if (!action) return;
        handleAction(deps, *action, flags);
      } else if (chosen == c_toggle) {
        if (!toggle) return;
        handleToggle(deps, cleanupFlag(deps));
        flags = {};
      } else if (chosen == c_quick) {
        if (!quick) return;
        handleQuickCaptureToggle(deps, cleanupFlag(deps));
        flags = {};
      } else if (chosen == c_dictation) {
        if (!control) {
          dictation = {};
          rebuild = true;
          continue;
        }
        // Claim fails when the request is already claimed; it is skipped with no reply.
        if (!control->claim->Claim()) continue;  // its asker was already told "unavailable"
        auto [status, err] = handleDictationControl(deps, control->request, cleanupFlag(deps));
        // Only a successful control stop resets the holds.
        if (!err && control->request.action == "stop") flags = {};
        control->reply.Set({std::move(status), std::move(err)});
      } else if (chosen == c_mode) {
        if (!mode_req) {
          mode = {};
          rebuild = true;
          continue;
        }
        mode_req->reply.Set(handleModeControl(deps, mode_req->modeRef));
      } else {
        if (!selection) {
          selections = {};
          rebuild = true;
          continue;
        }
        handleModeSelection(deps, *selection);
      }
    }
  }
}

}  // namespace talvor::app
