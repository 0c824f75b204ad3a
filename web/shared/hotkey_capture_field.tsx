// The shortcut capture field of both pages: click, press a shortcut, and the field holds its
// combination. While it captures, the application's global hotkeys are suspended through the
// start and stop actions.

import { useEffect, useRef, useState } from "preact/hooks";
import { readKeyEvent, releaseMatches } from "./hotkey_keys";
import "./hotkey_capture_field.css";

export const captureMessages = {
  listening: "Listening for shortcut…",
  cleared: "Shortcut cleared.",
  timedOut: "Capture timed out. Click again and try the shortcut one more time.",
  capsLock: "Caps Lock is not supported yet.",
  unsupportedCombo: "Use any supported key, including punctuation, navigation keys, or F-keys.",
  unsupportedHold: "Use any supported key, including punctuation, navigation keys, or F-keys, or a single modifier.",
};

// An action answers "" when it worked, else the message to show.
export type CaptureAction = () => Promise<string>;

export interface HotkeyCaptureFieldProps {
  value: string;
  onChange: (value: string) => void;
  disabled?: boolean;
  placeholder?: string;
  theme?: "settings" | "onboarding";
  timeoutMs?: number;
  mode?: "combo" | "hold";
  onCaptureStart?: CaptureAction;
  onCaptureStop?: CaptureAction;
  id?: string;
  label?: string;
}

export function HotkeyCaptureField(props: HotkeyCaptureFieldProps) {
  const {
    value,
    disabled = false,
    placeholder = "Click to capture",
    theme = "settings",
  } = props;
  const [capturing, setCapturing] = useState(false);
  const [message, setMessage] = useState("");
  const ref = useRef<HTMLDivElement>(null);
  // Kept outside the render state: the key handlers and the time-out read the latest values.
  const live = useRef({ capturing: false, starting: false, pending: "", timer: 0 as ReturnType<typeof setTimeout> | 0 });
  const propsRef = useRef(props);
  propsRef.current = props;

  const clearTimer = () => {
    if (live.current.timer) clearTimeout(live.current.timer);
    live.current.timer = 0;
  };

  const stop = (opts: { cancelled?: boolean; message?: string } = {}) => {
    if (!live.current.capturing) return;
    live.current.capturing = false;
    live.current.pending = "";
    clearTimer();
    setCapturing(false);
    if (opts.cancelled) setMessage("");
    if (opts.message !== undefined) setMessage(opts.message);
    const action = propsRef.current.onCaptureStop;
    if (action) {
      void action().then((failure) => {
        if (failure) setMessage(failure);
      });
    }
  };

  const restartTimer = () => {
    clearTimer();
    live.current.timer = setTimeout(() => stop({ message: captureMessages.timedOut }), propsRef.current.timeoutMs ?? 8000);
  };

  const start = async () => {
    if (propsRef.current.disabled || live.current.capturing || live.current.starting) return;
    setMessage("");
    live.current.pending = "";
    const action = propsRef.current.onCaptureStart;
    if (action) {
      live.current.starting = true;
      const failure = await action();
      live.current.starting = false;
      if (failure) {
        setMessage(failure);
        return;
      }
    }
    live.current.capturing = true;
    setCapturing(true);
    restartTimer();
    ref.current?.focus();
  };

  // A field that goes away mid-capture still ends it, so the hotkeys come back.
  useEffect(() => () => stop(), []);

  const take = (combo: string) => {
    propsRef.current.onChange(combo);
    setMessage("");
    stop();
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if (!live.current.capturing) {
      if (e.key === "Enter" || e.key === " ") {
        e.preventDefault();
        void start();
      }
      return;
    }
    e.preventDefault();
    e.stopPropagation();
    if (e.repeat) return;
    const hold = (propsRef.current.mode ?? "combo") === "hold";
    const r = readKeyEvent(e, hold);
    switch (r.kind) {
      case "pending":
        restartTimer();
        return;
      case "unsupported":
        setMessage(r.capsLock ? captureMessages.capsLock : hold ? captureMessages.unsupportedHold : captureMessages.unsupportedCombo);
        if (hold) live.current.pending = "";
        restartTimer();
        return;
      case "modifier":
        live.current.pending = r.combo;
        restartTimer();
        return;
      case "complete":
        take(r.combo);
        return;
    }
  };

  const onKeyUp = (e: KeyboardEvent) => {
    if (!live.current.capturing) return;
    e.preventDefault();
    e.stopPropagation();
    if ((propsRef.current.mode ?? "combo") !== "hold") return;
    const pending = live.current.pending;
    if (pending && releaseMatches(e, pending)) {
      take(pending);
      return;
    }
    restartTimer();
  };

  const shown = capturing ? message || captureMessages.listening : value || placeholder;
  return (
    <div class={`hotkey-field theme-${theme}${capturing ? " capturing" : ""}${disabled ? " disabled" : ""}`}>
      <div
        ref={ref}
        id={props.id}
        class={`hotkey-display${!capturing && !value ? " placeholder" : ""}`}
        role="button"
        tabIndex={disabled ? -1 : 0}
        aria-disabled={disabled}
        aria-label={props.label}
        onClick={() => void start()}
        onKeyDown={onKeyDown}
        onKeyUp={onKeyUp}
      >
        {shown}
      </div>
      {capturing ? (
        <button type="button" class="hotkey-action" onMouseDown={(e) => e.preventDefault()} onClick={() => stop({ cancelled: true })}>
          Cancel
        </button>
      ) : (
        value &&
        !disabled && (
          <button
            type="button"
            class="hotkey-action"
            onClick={() => {
              propsRef.current.onChange("");
              setMessage(captureMessages.cleared);
            }}
          >
            Clear
          </button>
        )
      )}
      {!capturing && message && <div class="hotkey-message">{message}</div>}
    </div>
  );
}
