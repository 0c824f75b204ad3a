// The first-run guide: seven steps from permissions to a first dictation.

import type { ComponentChildren } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { HotkeyCaptureField } from "../shared/hotkey_capture_field";
import { comboOf, releaseMatches } from "../shared/hotkey_keys";
import { api, errorText } from "./api";
import {
  accessibilityHint,
  anyDownloading,
  bothGranted,
  canFinish,
  microphoneButtonLabel,
  microphoneHeadline,
  modelHint,
  needsInstall,
  percent,
  selectedChoice,
  selectedModel,
  sizeText,
  stepCounter,
  transition,
  type Choice,
  type Hotkeys,
  type ModelEntry,
  type Status,
  type Step,
  type StepEvent,
} from "./logic";
import { OnboardingModal } from "./modal";

export const statusPollMs = 1500;
export const capturerPollMs = 300;
export const holdDelayMs = 180;
export const toggleDelayMs = 120;
export const completedText = "Setup is complete. You can close this tab.";

const headlines: Record<Step, [string, string]> = {
  welcome: ["Turn speech into clean text without leaving your current app.", "Ready to begin"],
  accessibility: ["Grant Accessibility and Microphone access before setup continues.", "Accessibility required"],
  model: ["Choose your first transcription path.", "Ready to continue"],
  microphone: ["Choose your microphone.", "Microphone"],
  hotkey: ["Confirm your hotkeys.", "Hotkeys"],
  try: ["Try your first dictation.", "First dictation"],
  done: ["You're all set.", "Setup complete"],
};

const paragraphs: Record<Step, string> = {
  welcome: "Talvor listens when you press a hotkey, transcribes on this Mac and pastes the text where you are typing.",
  accessibility: "Talvor needs Accessibility to paste into other apps and Microphone access to hear you.",
  model: "Pick the path that fits how you speak. Talvor downloads its model once and keeps it on this Mac.",
  microphone: "Pick the input Talvor records from.",
  hotkey: "These shortcuts start and stop dictation from any app.",
  try: "Click into the field below, then dictate a sentence with your hotkey.",
  done: "Talvor is ready in your menu bar.",
};

const emptyHotkeys: Hotkeys = { toggle: "", push_to_talk: "", cancel: "", mode: "" };

function hotkeysFrom(answer: any, fallback: Hotkeys): Hotkeys {
  if (!answer || typeof answer !== "object") return fallback;
  const text = (v: unknown) => (typeof v === "string" ? v : "");
  return { toggle: text(answer.toggle), push_to_talk: text(answer.push_to_talk), cancel: text(answer.cancel), mode: text(answer.mode) };
}

export function OnboardingApp() {
  const [loading, setLoading] = useState(true);
  const [saving, setSaving] = useState(false);
  const [completing, setCompleting] = useState(false);
  const [completed, setCompleted] = useState(false);
  const [installing, setInstalling] = useState(false);
  const [openingAccessibility, setOpeningAccessibility] = useState(false);
  const [savingDevice, setSavingDevice] = useState(false);
  const [savingHotkeys, setSavingHotkeys] = useState(false);
  const [error, setError] = useState("");
  const [status, setStatus] = useState<Status | null>(null);
  const [models, setModels] = useState<ModelEntry[]>([]);
  const [step, setStep] = useState<Step>("welcome");
  const [devices, setDevices] = useState<string[]>(["Default"]);
  const [selectedDevice, setSelectedDevice] = useState("Default");
  const [hotkeys, setHotkeys] = useState<Hotkeys>(emptyHotkeys);
  const [editHotkeys, setEditHotkeys] = useState<Hotkeys>(emptyHotkeys);
  const [hotkeyEditing, setHotkeyEditing] = useState(false);
  const [tryText, setTryText] = useState("");
  const [tryState, setTryState] = useState("idle");
  const [tryAccepted, setTryAccepted] = useState(false);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [pendingPath, setPendingPath] = useState("");
  const [confirmedPath, setConfirmedPath] = useState("");

  // What the timers and key handlers read: always the latest values.
  const live = useRef({
    status: null as Status | null,
    step: "welcome" as Step,
    tryText: "",
    tryState: "idle",
    started: false,
    processed: false,
    accepted: false,
    baseline: "",
    holdPending: false,
    holdStarted: false,
    keyTimer: 0 as ReturnType<typeof setTimeout> | 0,
    capturerTimer: 0 as ReturnType<typeof setInterval> | 0,
  });
  live.current.status = status;
  live.current.step = step;
  const textarea = useRef<HTMLTextAreaElement>(null);

  const granted = bothGranted(status);
  const choice = selectedChoice(status);
  const model = selectedModel(status, models);
  const finishable = canFinish(status, { saving, completing });
  const locked = completed;

  const go = (event: StepEvent) => {
    const next = transition(live.current.step, event, {
      bothGranted: bothGranted(live.current.status),
      accepted: live.current.accepted,
    });
    if (next) setStep(next);
    return next;
  };

  const applyStatus = (s: Status) => {
    setStatus(s);
    live.current.status = s;
    if (live.current.step === "accessibility" && bothGranted(s)) setStep("model");
  };

  const refreshStatus = async () => {
    try {
      applyStatus(await api.status());
    } catch (e) {
      setError(errorText(e));
    }
  };

  // First load, then the status poll while a permission is missing or a download runs.
  useEffect(() => {
    let ended = false;
    void (async () => {
      try {
        const [s, m] = await Promise.all([api.status(), api.models()]);
        if (ended) return;
        setModels(Array.isArray(m) ? m : []);
        applyStatus(s);
      } catch (e) {
        if (!ended) setError(errorText(e));
      } finally {
        if (!ended) setLoading(false);
      }
    })();
    const timer = setInterval(() => {
      const s = live.current.status;
      if (!bothGranted(s) || anyDownloading(s)) void refreshStatus();
    }, statusPollMs);
    return () => {
      ended = true;
      clearInterval(timer);
      stopCapturerTimer();
      clearKeyTimer();
    };
  }, []);

  // The download dialog opens for a selected path whose model still has to be installed.
  useEffect(() => {
    if (dialogOpen || step !== "model" || installing || !needsInstall(status)) return;
    if (status!.selected_path === confirmedPath) return;
    setPendingPath(status!.selected_path);
    setDialogOpen(true);
  }, [step, status, installing, confirmedPath, dialogOpen]);

  const run = async (action: () => Promise<unknown>, busy?: (b: boolean) => void): Promise<boolean> => {
    setError("");
    busy?.(true);
    try {
      await action();
      return true;
    } catch (e) {
      setError(errorText(e));
      return false;
    } finally {
      busy?.(false);
    }
  };

  // Accessibility step.
  const openAccessibility = async () => {
    if (await run(api.openAccessibility, setOpeningAccessibility)) await refreshStatus();
  };
  const requestMicrophone = async () => {
    await run(api.requestMicrophone);
    await refreshStatus();
  };

  // Model step.
  const choosePath = async (path: string) => {
    if (!bothGranted(live.current.status)) {
      go("choose_without_permissions");
      return;
    }
    setConfirmedPath("");
    setStatus((s) => (s ? { ...s, selected_path: path } : s));
    if (await run(() => api.choose(path), setSaving)) {
      await refreshStatus();
    } else {
      setDialogOpen(false);
      setPendingPath("");
      await refreshStatus();
    }
  };
  const cancelDownload = async () => {
    setDialogOpen(false);
    setPendingPath("");
    setConfirmedPath("");
    // Cleared here at once too, so the dialog does not open again before the refresh.
    setStatus((s) => (s ? { ...s, selected_path: "" } : s));
    await run(api.clearChoice);
    await refreshStatus();
  };
  const confirmDownload = async () => {
    const path = pendingPath;
    if (!path) return;
    setConfirmedPath(path);
    setDialogOpen(false);
    const id = selectedChoice(live.current.status)?.id ?? path;
    if (await run(() => api.install(id), setInstalling)) await refreshStatus();
    setPendingPath("");
  };
  const activatePath = async () => {
    if (!(await run(api.activatePath, setSaving))) return;
    await loadDevices();
    go("next");
  };

  // Microphone step.
  const loadDevices = async () => {
    try {
      const answer = await api.devices();
      const list = Array.isArray(answer?.devices) && answer.devices.length > 0 ? answer.devices : ["Default"];
      setDevices(list);
      setSelectedDevice(typeof answer?.selected === "string" && answer.selected ? answer.selected : "Default");
    } catch {
      setDevices(["Default"]);
      setSelectedDevice("Default");
    }
  };
  const pickDevice = async (name: string) => {
    if (await run(() => api.setDevice(name), setSavingDevice)) setSelectedDevice(name);
  };
  const toHotkeys = async () => {
    try {
      const loaded = hotkeysFrom(await api.hotkeys(), hotkeys);
      setHotkeys(loaded);
      setEditHotkeys(loaded);
    } catch {
      // Unchanged hotkeys.
    }
    go("next");
  };

  // Hotkey step.
  const captureAction = (active: boolean) => async () => {
    try {
      await api.hotkeyCapture(active);
      return "";
    } catch (e) {
      return errorText(e);
    }
  };
  const saveHotkeys = async () => {
    if (await run(() => api.saveHotkeys(editHotkeys), setSavingHotkeys)) {
      setHotkeys(editHotkeys);
      setHotkeyEditing(false);
    }
  };

  // Try step.
  const clearKeyTimer = () => {
    if (live.current.keyTimer) clearTimeout(live.current.keyTimer);
    live.current.keyTimer = 0;
  };
  const stopCapturerTimer = () => {
    if (live.current.capturerTimer) clearInterval(live.current.capturerTimer);
    live.current.capturerTimer = 0;
  };
  const resetTry = () => {
    clearKeyTimer();
    Object.assign(live.current, {
      tryText: "",
      tryState: "idle",
      started: false,
      processed: false,
      accepted: false,
      baseline: "",
      holdPending: false,
      holdStarted: false,
    });
    setTryText("");
    setTryState("idle");
    setTryAccepted(false);
  };
  const seeState = (state: string) => {
    const l = live.current;
    if (!l.started && state === "recording") {
      l.started = true;
      l.baseline = l.tryText;
    }
    if (l.started && state === "processing") l.processed = true;
    const text = l.tryText.trim();
    if (l.started && l.processed && state === "idle" && text !== "" && text !== l.baseline.trim()) {
      l.accepted = true;
      setTryAccepted(true);
    }
    l.tryState = state;
    setTryState(state);
  };
  const pollCapturer = async () => {
    try {
      const answer = await api.capturerState();
      seeState(typeof answer?.state === "string" && answer.state ? answer.state : "idle");
    } catch {
      // Polls ignore failures.
    }
  };
  const startTry = () => {
    if (!canFinish(live.current.status, { saving, completing }) || hotkeyEditing) return;
    resetTry();
    go("next");
    stopCapturerTimer();
    live.current.capturerTimer = setInterval(() => void pollCapturer(), capturerPollMs);
    requestAnimationFrame(() => textarea.current?.focus());
  };
  const leaveTry = (event: StepEvent) => {
    if (go(event)) {
      stopCapturerTimer();
      clearKeyTimer();
    }
  };
  const toggle = async (): Promise<boolean> => run(api.capturerToggle);

  const onTryKeyDown = (e: KeyboardEvent) => {
    const l = live.current;
    const ptt = hotkeys.push_to_talk;
    if (ptt && comboOf(e, true) === ptt) {
      e.preventDefault();
      if (e.repeat) return;
      if (!l.holdPending && !l.holdStarted && l.tryState === "idle") {
        l.holdPending = true;
        clearKeyTimer();
        l.keyTimer = setTimeout(async () => {
          l.keyTimer = 0;
          if (!l.holdPending || l.tryState !== "idle") return;
          l.holdPending = false;
          l.holdStarted = true;
          if (!(await toggle())) l.holdStarted = false;
        }, holdDelayMs);
      }
      return;
    }
    if (hotkeys.toggle && comboOf(e, false) === hotkeys.toggle) {
      e.preventDefault();
      if (e.repeat) return;
      const remembered = l.tryState;
      clearKeyTimer();
      l.keyTimer = setTimeout(async () => {
        l.keyTimer = 0;
        try {
          const answer = await api.capturerState();
          const now = typeof answer?.state === "string" && answer.state ? answer.state : "idle";
          if (now !== remembered) {
            seeState(now);
            return;
          }
        } catch (err) {
          setError(errorText(err));
          return;
        }
        await toggle();
      }, toggleDelayMs);
      return;
    }
    if (e.metaKey || e.ctrlKey || e.altKey) return;
    if (e.key.length === 1 || e.key === "Backspace" || e.key === "Delete" || e.key === "Enter") e.preventDefault();
  };
  const onTryKeyUp = (e: KeyboardEvent) => {
    const l = live.current;
    const ptt = hotkeys.push_to_talk;
    if (!ptt || !releaseMatches(e, ptt)) return;
    e.preventDefault();
    if (l.holdPending) {
      l.holdPending = false;
      clearKeyTimer();
      return;
    }
    if (l.holdStarted) {
      l.holdStarted = false;
      void toggle();
    }
  };

  // Done step.
  const complete = async () => {
    if (!canFinish(live.current.status, { saving, completing })) return;
    if (await run(api.complete, setCompleting)) {
      // The service has stopped; a tab it opened cannot always be closed by the page.
      window.close();
      setCompleted(true);
    } else {
      await refreshStatus();
    }
  };

  if (loading) {
    return <div class="ob-loading">Loading onboarding…</div>;
  }

  const [headline, footerHeading] = headlines[step];
  let content: ComponentChildren = null;
  let hint = "";
  let buttons: ComponentChildren = null;
  const modelOf = (c: Choice) => models.find((m) => m.id === c.model_id);

  switch (step) {
    case "welcome":
      content = (
        <div class="cards three">
          <div class="card"><h3>Hotkey-first dictation</h3><p>Press a shortcut in any app, speak, and the text is pasted where you type.</p></div>
          <div class="card"><h3>On-device transcription</h3><p>Speech is recognised on this Mac; no audio leaves it.</p></div>
          <div class="card"><h3>History and clean-up</h3><p>Find past dictations later and add an optional LLM clean-up when you want it.</p></div>
        </div>
      );
      hint = "Start with permissions, then pick a model.";
      buttons = <button class="primary" disabled={locked} onClick={() => go("next")}>Next</button>;
      break;
    case "accessibility": {
      const a = !!status?.accessibility_granted;
      const m = !!status?.microphone_granted;
      content = (
        <div>
          <div class="panels">
            <div class={`panel ${a ? "ok" : "warn"}`} data-panel="accessibility">
              <span class="badge">{a ? "Ready" : "Blocked"}</span>
              <h3>{a ? "Access granted" : "Waiting for access"}</h3>
              <p>Enable Talvor in System Settings, Privacy & Security, Accessibility, then return here.</p>
            </div>
            <div class={`panel ${m ? "ok" : "warn"}`} data-panel="microphone">
              <span class="badge">{m ? "Ready" : "Blocked"}</span>
              <h3>{microphoneHeadline(status)}</h3>
              <p>{m ? "Talvor can hear your microphone." : "Talvor needs the microphone to record your dictation."}</p>
            </div>
          </div>
          <ol class="steps-list">
            <li>Open the Accessibility pane and enable Talvor.</li>
            <li>Request microphone access, or open the Microphone pane and enable Talvor.</li>
            <li>Come back here; both statuses switch by themselves.</li>
          </ol>
        </div>
      );
      hint = accessibilityHint(status);
      buttons = (
        <>
          <button disabled={locked || openingAccessibility} onClick={() => void openAccessibility()}>
            {openingAccessibility ? "Opening…" : "Open Accessibility Settings"}
          </button>
          <button disabled={locked || m} onClick={() => void requestMicrophone()}>{microphoneButtonLabel(status)}</button>
          <button class="primary" disabled={locked || !granted} onClick={() => go("next")}>Next</button>
        </>
      );
      break;
    }
    case "model":
      content = (
        <div>
          <p class="note">Pick a path and confirm its download. Cancelling the confirmation leaves no path selected.</p>
          <div class="cards">
            {(status?.choices ?? []).map((c) => {
              const m = modelOf(c);
              const selected = c.id === status?.selected_path;
              return (
                <div class={`card choice${selected ? " selected" : ""}`} data-choice={c.id} key={c.id}>
                  <div class="choice-head">
                    <h3>{c.title}</h3>
                    {c.id === status?.recommended_path && <span class="badge">Recommended</span>}
                  </div>
                  <p>{c.description}</p>
                  {m && (
                    <div class="model-facts">
                      <div class="label">Selected Model</div>
                      <div>
                        {m.display_name} [{m.id}]
                      </div>
                      {m.recommended_for && <div class="muted">{m.recommended_for}</div>}
                      {sizeText(m.approx_bytes) && <div class="muted">{sizeText(m.approx_bytes)}</div>}
                      <div class="install-state">
                        {c.model_installed
                          ? "Installed"
                          : c.model_downloading
                            ? `Downloading ${percent(c.model_download_progress)}%`
                            : "Not installed yet"}
                      </div>
                      {c.model_download_error && <div class="error">Last download failed: {c.model_download_error}</div>}
                    </div>
                  )}
                  <button
                    class={selected ? "" : "primary"}
                    disabled={locked || saving || completing || c.model_downloading}
                    onClick={() => void choosePath(c.id)}
                  >
                    {c.model_downloading ? `Downloading ${percent(c.model_download_progress)}%` : selected ? "Selected" : `Use ${c.title}`}
                  </button>
                </div>
              );
            })}
          </div>
        </div>
      );
      hint = modelHint(status, models);
      buttons = (
        <>
          <button disabled={locked || saving || completing} onClick={() => go("back")}>Back</button>
          <button class="primary" disabled={locked || !finishable} onClick={() => void activatePath()}>Next</button>
        </>
      );
      break;
    case "microphone":
      content = (
        <div class="devices">
          {devices.map((d) => (
            <button
              class={`device${d === selectedDevice ? " selected" : ""}`}
              key={d}
              disabled={locked || savingDevice}
              onClick={() => void pickDevice(d)}
            >
              <span class="device-name">{d}</span>
              {d === "Default" && <span class="muted">Use the macOS system default input device.</span>}
              {d === selectedDevice && <span class="badge">Selected</span>}
            </button>
          ))}
        </div>
      );
      hint = `Using ${selectedDevice}. You can change this at any time from the tray menu.`;
      buttons = (
        <>
          <button disabled={locked || savingDevice} onClick={() => go("back")}>Back</button>
          <button class="primary" disabled={locked || savingDevice} onClick={() => void toHotkeys()}>Next</button>
        </>
      );
      break;
    case "hotkey": {
      const rows: [keyof Hotkeys, string][] = [
        ["toggle", "Toggle recording"],
        ["push_to_talk", "Push to Talk"],
        ["cancel", "Cancel recording"],
        ["mode", "Cycle mode"],
      ];
      content = (
        <div>
          <div class="hotkeys">
            {rows.map(([key, label]) => (
              <div class="hotkey-row" key={key} data-hotkey={key}>
                <div class="label">{label}</div>
                {hotkeyEditing ? (
                  <HotkeyCaptureField
                    value={editHotkeys[key]}
                    onChange={(v) => setEditHotkeys((h) => ({ ...h, [key]: v }))}
                    placeholder=""
                    theme="onboarding"
                    mode={key === "push_to_talk" ? "hold" : "combo"}
                    label={label}
                    onCaptureStart={captureAction(true)}
                    onCaptureStop={captureAction(false)}
                  />
                ) : (
                  <div class="hotkey-value">{hotkeys[key] || "—"}</div>
                )}
              </div>
            ))}
          </div>
          <div class="row">
            {hotkeyEditing ? (
              <>
                <button class="primary" disabled={locked || savingHotkeys} onClick={() => void saveHotkeys()}>
                  {savingHotkeys ? "Saving…" : "Save hotkeys"}
                </button>
                <button
                  disabled={locked || savingHotkeys}
                  onClick={() => {
                    setEditHotkeys(hotkeys);
                    setHotkeyEditing(false);
                  }}
                >
                  Cancel
                </button>
              </>
            ) : (
              <button
                disabled={locked}
                onClick={() => {
                  setEditHotkeys(hotkeys);
                  setHotkeyEditing(true);
                }}
              >
                Edit hotkeys
              </button>
            )}
          </div>
          <p class="note">
            Shortcuts are a modifier and a key, such as option+space. Push to Talk may also be a single modifier, a plain key or a
            combination. Changes take effect after onboarding.
          </p>
        </div>
      );
      hint = "Review your shortcuts, then continue to the final step.";
      buttons = (
        <>
          <button disabled={locked || completing || hotkeyEditing} onClick={() => go("back")}>Back</button>
          <button class="primary" disabled={locked || !finishable || hotkeyEditing} onClick={startTry}>Next</button>
        </>
      );
      break;
    }
    case "try": {
      const recording = tryState === "recording";
      const processing = tryState === "processing";
      const hasText = tryText !== "";
      content = (
        <div class="try">
          <div class="try-keys">
            {hotkeys.toggle && (
              <div class="try-key"><kbd>{hotkeys.toggle}</kbd> <span>Toggle Recording</span></div>
            )}
            {hotkeys.push_to_talk && (
              <div class="try-key">
                <kbd>{hotkeys.push_to_talk}</kbd> <span>Push to Talk</span>
                <span class="muted">Hold to record. Release to stop and paste.</span>
              </div>
            )}
            {!hotkeys.toggle && !hotkeys.push_to_talk && (
              <div class="try-key"><kbd>—</kbd> <span>Recording</span></div>
            )}
            <span class={`chip${recording ? " recording" : ""}`} data-testid="try-chip">
              {recording ? (
                <>
                  <span class="dot" aria-hidden="true" />
                  Recording
                </>
              ) : processing ? "Processing…" : hasText ? "✓ Done" : "Ready"}
            </span>
          </div>
          <div class="try-area">
            <textarea
              id="try-textarea"
              ref={textarea}
              rows={5}
              spellcheck={false}
              autocomplete="off"
              autocorrect="off"
              autocapitalize="off"
              value={tryText}
              placeholder={
                recording ? "Listening…" : processing ? "Transcribing…" : "Click here, then use Toggle Recording or hold Push to Talk and speak…"
              }
              onInput={(e) => {
                const v = (e.target as HTMLTextAreaElement).value;
                live.current.tryText = v;
                setTryText(v);
              }}
              onKeyDown={onTryKeyDown}
              onKeyUp={onTryKeyUp}
            />
            {hasText && tryState === "idle" && <div class="complete-mark">Transcription complete</div>}
          </div>
          {hasText && (
            <div class="row">
              <button
                disabled={locked}
                onClick={() => {
                  resetTry();
                  textarea.current?.focus();
                }}
              >
                Try again
              </button>
              <span>Happy with the result? Continue to finish setup.</span>
            </div>
          )}
        </div>
      );
      hint = tryAccepted
        ? "Your first transcription worked. Continue or try again."
        : recording || processing
          ? "Keep the field focused while Talvor records and transcribes."
          : "Only a real dictation counts here. You can also skip this step.";
      buttons = (
        <>
          <button disabled={locked} onClick={() => leaveTry("back")}>Back</button>
          <button disabled={locked} onClick={() => leaveTry("skip")}>Skip for now</button>
          <button class="primary" disabled={locked || !tryAccepted} onClick={() => leaveTry("continue")}>Continue</button>
        </>
      );
      break;
    }
    case "done":
      content = (
        <div>
          <div class="cards four">
            <div class="card"><div class="label">Transcription path</div><div>{choice?.title || "—"}</div><div class="muted">{model?.display_name ?? ""}</div></div>
            <div class="card"><div class="label">Microphone</div><div>{selectedDevice}</div></div>
            <div class="card"><div class="label">Toggle recording</div><div>{hotkeys.toggle || "—"}</div></div>
            <div class="card"><div class="label">Push to Talk</div><div>{hotkeys.push_to_talk || "—"}</div></div>
          </div>
          <h3>What to explore next</h3>
          <div class="cards four">
            <div class="card"><h4>Modes</h4><p>Different prompts and vocabularies per app.</p></div>
            <div class="card"><h4>Rules</h4><p>Replacements that fix words the same way every time.</p></div>
            <div class="card"><h4>History</h4><p>Search and reuse what you dictated.</p></div>
            <div class="card"><h4>Transcription</h4><p>Transcribe audio and video files and watched folders.</p></div>
          </div>
          {completed && <p class="closing">{completedText}</p>}
        </div>
      );
      hint = "Ready to transcribe. This window will close when you start Talvor.";
      buttons = (
        <>
          <button disabled={locked || completing} onClick={() => go("back")}>Back</button>
          <button class="primary" disabled={locked || !finishable} onClick={() => void complete()}>
            {completing ? "Starting…" : "Start using Talvor"}
          </button>
        </>
      );
      break;
  }

  return (
    <div class="ob">
      <main class="ob-step" data-step={step}>
        <div class="kicker">Talvor Onboarding</div>
        <div class="counter">{stepCounter(step)}</div>
        <h1>{headline}</h1>
        <p class="lead">{paragraphs[step]}</p>
        {error && <p class="error-line" role="alert">{error}</p>}
        <div class="ob-content">{content}</div>
      </main>
      <footer class="ob-footer">
        <div>
          <h2>{footerHeading}</h2>
          <p class="hint">{hint}</p>
        </div>
        <div class="ob-buttons">{buttons}</div>
      </footer>
      <OnboardingModal
        open={dialogOpen}
        title="Download selected model?"
        description={model ? `${model.display_name} is needed before this path can continue.` : undefined}
        closeOnBackdrop={false}
        onClose={() => {
          if (!installing) void cancelDownload();
        }}
        footer={
          <>
            <button disabled={installing} onClick={() => void cancelDownload()}>Cancel</button>
            <button class="primary" disabled={saving || installing || !pendingPath} onClick={() => void confirmDownload()}>
              {saving ? "Saving selection…" : installing ? "Starting download…" : "Download model"}
            </button>
          </>
        }
      >
        {choice && (
          <div class="download-facts">
            <div class="label">{choice.title}</div>
            {model && (
              <>
                <div>{model.display_name}</div>
                {model.recommended_for && <div class="muted">{model.recommended_for}</div>}
                {sizeText(model.approx_bytes) && <div class="muted">{sizeText(model.approx_bytes)}</div>}
              </>
            )}
            <p class="note">The model is downloaded to the local models folder and stays on this Mac.</p>
          </div>
        )}
      </OnboardingModal>
    </div>
  );
}
