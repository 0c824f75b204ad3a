// Controls shared by the configuration views.

import type { ComponentChildren } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { bridgeSetHotkeyCapture, type Json } from "../bridge";
import type { SettingsStore } from "../store";
import { HotkeyCaptureField } from "../../shared/hotkey_capture_field";
import { addVocabulary, filterLanguageOptions, languageOptions, vocabularyHighlightAbove, type LanguageOption } from "./config_logic";

export type ViewProps = { store: SettingsStore };

// Replaces one key of the working copy; nothing reaches the service before a save.
export function setField(store: SettingsStore, key: string, value: Json): void {
  const cfg = store.state.config.value;
  if (!cfg) return;
  store.state.config.value = { ...cfg, [key]: value };
}

const copiedMs = 1500;

// Copies a text to the clipboard and shows the copied label for a moment.
export function CopyButton({ text, label = "Copy", copiedLabel = "Copied!" }: { text: string; label?: string; copiedLabel?: string }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | 0>(0);
  useEffect(() => () => clearTimeout(timer.current || undefined), []);
  return (
    <button
      type="button"
      class="button"
      onClick={async () => {
        try {
          await navigator.clipboard.writeText(text);
        } catch (e) {
          console.error("clipboard", e);
          return;
        }
        setCopied(true);
        clearTimeout(timer.current || undefined);
        timer.current = setTimeout(() => setCopied(false), copiedMs);
      }}
    >
      {copied ? copiedLabel : label}
    </button>
  );
}

export function Card(props: { title?: string; children?: ComponentChildren; testid?: string }) {
  return (
    <section class="card" data-testid={props.testid}>
      {props.title && <h2 class="card-title">{props.title}</h2>}
      {props.children}
    </section>
  );
}

export function Row(props: { label: string; hint?: string; children?: ComponentChildren }) {
  return (
    <label class="row">
      <span class="row-label">
        {props.label}
        {props.hint && <span class="row-hint">{props.hint}</span>}
      </span>
      <span class="row-control">{props.children}</span>
    </label>
  );
}

export function Switch(props: { label: string; checked: boolean; disabled?: boolean; onChange: (v: boolean) => void }) {
  return (
    <label class="row switch-row">
      <span class="row-label">{props.label}</span>
      <input
        type="checkbox"
        role="switch"
        aria-label={props.label}
        checked={props.checked}
        disabled={props.disabled}
        onChange={(e) => {
          const want = (e.target as HTMLInputElement).checked;
          props.onChange(want);
          // A refused change snaps back to the value the view holds.
          (e.target as HTMLInputElement).checked = props.checked === want ? want : props.checked;
        }}
      />
    </label>
  );
}

export function NumberField(props: { label: string; value: number; min: number; max: number; hint?: string; onChange: (v: number) => void }) {
  return (
    <Row label={props.label} hint={props.hint}>
      <input
        type="number"
        aria-label={props.label}
        min={props.min}
        max={props.max}
        value={props.value}
        onInput={(e) => {
          const n = Number((e.target as HTMLInputElement).value);
          if (Number.isFinite(n)) props.onChange(n);
        }}
      />
    </Row>
  );
}

export function TextField(props: {
  label: string;
  value: string;
  placeholder?: string;
  disabled?: boolean;
  type?: string;
  onChange: (v: string) => void;
  onBlur?: () => void;
}) {
  return (
    <Row label={props.label}>
      <input
        type={props.type ?? "text"}
        aria-label={props.label}
        value={props.value}
        placeholder={props.placeholder}
        disabled={props.disabled}
        onInput={(e) => props.onChange((e.target as HTMLInputElement).value)}
        onBlur={props.onBlur}
      />
    </Row>
  );
}

export function Select(props: { label: string; value: string; options: [string, string][]; onChange: (v: string) => void }) {
  return (
    <Row label={props.label}>
      <select aria-label={props.label} value={props.value} onChange={(e) => props.onChange((e.target as HTMLSelectElement).value)}>
        {props.options.map(([v, l]) => (
          <option key={v} value={v}>
            {l}
          </option>
        ))}
      </select>
    </Row>
  );
}

export function Tabs(props: { tabs: string[]; current: string; onPick: (t: string) => void }) {
  return (
    <div class="tabs" role="tablist">
      {props.tabs.map((t) => (
        <button key={t} type="button" role="tab" aria-selected={t === props.current} class={`tab${t === props.current ? " active" : ""}`} onClick={() => props.onPick(t)}>
          {t}
        </button>
      ))}
    </div>
  );
}

// A dialog over the view; Escape and the backdrop close it.
export function Dialog(props: { title: string; description?: string; onClose: () => void; children?: ComponentChildren; wide?: boolean }) {
  const onClose = useRef(props.onClose);
  onClose.current = props.onClose;
  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.stopPropagation();
      onClose.current();
    };
    document.addEventListener("keydown", key, true);
    return () => document.removeEventListener("keydown", key, true);
  }, []);
  return (
    <div class="dialog-backdrop" onClick={(e) => e.target === e.currentTarget && props.onClose()}>
      <div class={`dialog${props.wide ? " wide" : ""}`} role="dialog" aria-modal="true" aria-label={props.title}>
        <h2>{props.title}</h2>
        {props.description && <p class="dialog-summary">{props.description}</p>}
        {props.children}
      </div>
    </div>
  );
}

// The success (5 s) and error (7 s) message slots; a new action clears both.
export const successMs = 5000;
export const errorMs = 7000;

export function useMessages() {
  const [success, setSuccess] = useState("");
  const [error, setError] = useState("");
  const timers = useRef<{ s: ReturnType<typeof setTimeout> | 0; e: ReturnType<typeof setTimeout> | 0 }>({ s: 0, e: 0 });
  useEffect(
    () => () => {
      clearTimeout(timers.current.s || undefined);
      clearTimeout(timers.current.e || undefined);
    },
    [],
  );
  const clear = () => {
    clearTimeout(timers.current.s || undefined);
    clearTimeout(timers.current.e || undefined);
    setSuccess("");
    setError("");
  };
  const ok = (text: string) => {
    clear();
    if (!text) return;
    setSuccess(text);
    timers.current.s = setTimeout(() => setSuccess(""), successMs);
  };
  const fail = (text: string) => {
    clear();
    if (!text) return;
    setError(text);
    timers.current.e = setTimeout(() => setError(""), errorMs);
  };
  const slots = (
    <div class="message-slots">
      {success && (
        <div class="message success" role="status">
          <span>{success}</span>
          <button type="button" class="close" aria-label="Close message" onClick={() => setSuccess("")}>
            ✕
          </button>
        </div>
      )}
      {error && (
        <div class="message error" role="alert">
          <span>{error}</span>
          <button type="button" class="close" aria-label="Close message" onClick={() => setError("")}>
            ✕
          </button>
        </div>
      )}
    </div>
  );
  return { ok, fail, clear, slots };
}

// Reads the chosen file as text and resets the input so the same file can be chosen again.
export function FileButton(props: { label: string; onText: (text: string) => void; disabled?: boolean }) {
  const ref = useRef<HTMLInputElement>(null);
  return (
    <>
      <button type="button" class="button" disabled={props.disabled} onClick={() => ref.current?.click()}>
        {props.label}
      </button>
      <input
        ref={ref}
        type="file"
        accept="application/json,.json"
        hidden
        aria-label={props.label}
        onChange={async (e) => {
          const input = e.target as HTMLInputElement;
          const file = input.files?.[0];
          input.value = "";
          if (file) props.onText(await file.text());
        }}
      />
    </>
  );
}

export function LanguagePicker(props: {
  value: string;
  catalog: Json[] | null;
  allowed: readonly string[];
  includeUseGlobal: boolean;
  label: string;
  onChange: (code: string) => void;
}) {
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState("");
  const ref = useRef<HTMLDivElement>(null);
  const options = languageOptions(props.catalog, props.includeUseGlobal, props.allowed);
  const chosen = options.find((o) => o.code === props.value);
  useEffect(() => {
    if (!open) return;
    const outside = (e: MouseEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", outside);
    return () => document.removeEventListener("mousedown", outside);
  }, [open]);
  const shown = filterLanguageOptions(options, query);
  const groups: [string, LanguageOption[]][] = [];
  for (const o of shown) {
    const last = groups[groups.length - 1];
    if (last && last[0] === o.group) last[1].push(o);
    else groups.push([o.group, [o]]);
  }
  return (
    <div class="language-picker" ref={ref}>
      <button type="button" class="button picker-field" aria-label={props.label} aria-expanded={open} onClick={() => setOpen(!open)}>
        {chosen?.label ?? (props.value || "Select language")}
      </button>
      {open && (
        <div
          class="picker-list"
          onKeyDown={(e) => {
            if (e.key === "Escape") {
              e.stopPropagation();
              setOpen(false);
            }
          }}
        >
          <input type="search" aria-label="Search languages" value={query} autoFocus onInput={(e) => setQuery((e.target as HTMLInputElement).value)} />
          {shown.length === 0 && <p class="muted">No languages match that search.</p>}
          {groups.map(([g, list]) => (
            <div key={g} class="picker-group">
              <div class="picker-group-title">{g}</div>
              {list.map((o) => (
                <button
                  key={o.code}
                  type="button"
                  role="option"
                  aria-selected={o.code === props.value}
                  class="picker-option"
                  data-code={o.code}
                  onClick={() => {
                    props.onChange(o.code);
                    setOpen(false);
                    setQuery("");
                  }}
                >
                  {o.label}
                </button>
              ))}
            </div>
          ))}
        </div>
      )}
    </div>
  );
}

export function VocabularyInput(props: { value: string[]; label: string; onChange: (v: string[]) => void }) {
  const [text, setText] = useState("");
  const list = props.value ?? [];
  const add = (t: string) => {
    const next = addVocabulary(list, t);
    if (next.length !== list.length) props.onChange(next);
    setText("");
  };
  return (
    <div class="vocabulary">
      <div class="chips">
        {list.map((w, i) => (
          <span class="chip" key={`${w}-${i}`}>
            {w}
            <button type="button" aria-label={`Remove ${w}`} onClick={() => props.onChange(list.filter((_, j) => j !== i))}>
              ✕
            </button>
          </span>
        ))}
        <input
          type="text"
          aria-label={props.label}
          value={text}
          onInput={(e) => {
            const v = (e.target as HTMLInputElement).value;
            if (v.includes(",")) add(v);
            else setText(v);
          }}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              add(text);
            } else if (e.key === "Backspace" && text === "" && list.length > 0) {
              props.onChange(list.slice(0, -1));
            }
          }}
          onPaste={(e) => {
            const pasted = e.clipboardData?.getData("text") ?? "";
            if (!/[,\r\n]/.test(pasted)) return;
            e.preventDefault();
            add(text + pasted);
          }}
        />
      </div>
      <p class="muted vocabulary-count">
        <span class={list.length > vocabularyHighlightAbove ? "over" : ""} data-testid="vocabulary-count">
          {list.length} words
        </span>{" "}
        — Enter or a comma adds a word; lists can be pasted. Beyond about 150 words the recogniser favours the last ones.
      </p>
    </div>
  );
}

export function ReplacementEditor(props: { value: Json[]; onChange: (v: Json[]) => void }) {
  const rows: Json[] = props.value ?? [];
  const put = (i: number, change: Json) => props.onChange(rows.map((r, j) => (j === i ? { ...r, ...change } : r)));
  return (
    <div class="replacements">
      {rows.map((r, i) => (
        <div class="replacement-row" key={i}>
          <input type="text" aria-label="Match" placeholder="Match" value={r.from ?? ""} onInput={(e) => put(i, { from: (e.target as HTMLInputElement).value })} />
          <input type="text" aria-label="Replace With" placeholder="Replace With" value={r.to ?? ""} onInput={(e) => put(i, { to: (e.target as HTMLInputElement).value })} />
          <input type="checkbox" role="switch" aria-label="Enabled" checked={r.disabled !== true} onChange={(e) => put(i, { disabled: !(e.target as HTMLInputElement).checked })} />
          <button type="button" class="button" onClick={() => props.onChange(rows.filter((_, j) => j !== i))}>
            Remove
          </button>
        </div>
      ))}
      <button type="button" class="button" onClick={() => props.onChange([...rows, { from: "", to: "", disabled: false }])}>
        Add rule
      </button>
      <p class="muted">Rules run in order, match case-insensitively on word boundaries and run before the LLM clean-up.</p>
    </div>
  );
}

// The capture field of the settings page: the global hotkeys are suspended while it listens.
export function CaptureField(props: { label: string; value: string; hold?: boolean; onChange: (v: string) => void }) {
  return (
    <div class="row capture-row">
      <span class="row-label">{props.label}</span>
      <HotkeyCaptureField
        label={props.label}
        value={props.value}
        mode={props.hold ? "hold" : "combo"}
        theme="settings"
        onChange={props.onChange}
        onCaptureStart={() => bridgeSetHotkeyCapture(true)}
        onCaptureStop={() => bridgeSetHotkeyCapture(false)}
      />
    </div>
  );
}
