// The settings import dialog: sections to take, their values, and which modes and custom
// providers come along.

import { useState } from "preact/hooks";
import type { Json } from "../bridge";
import type { SettingsStore } from "../store";
import { importItemKeys, selectImportItems } from "./config_logic";
import { Dialog } from "./controls";

const sectionKeys: Record<string, string[]> = {
  general: ["model", "language", "max_recording_seconds", "model_unload_timeout_seconds", "sound_enabled", "notifications_enabled", "smart_paste", "preserve_clipboard", "universal_clipboard", "show_recording_hud", "hud_layout", "hud_style", "tray_style", "log_level"],
  hotkeys: ["hotkey_toggle", "hotkey_push_to_talk", "hotkey_quick_capture", "hotkey_cancel", "hotkey_mode", "hotkey_settings"],
  llm: ["llm_backend", "claude_model", "openai_model", "grok_model", "ollama_model", "ollama_host"],
  global_text: ["vocabulary", "replacements", "prompt"],
  modes: [],
};

function valueText(v: Json): string {
  if (v === true) return "On";
  if (v === false) return "Off";
  if (v === undefined || v === null || v === "" || (Array.isArray(v) && v.length === 0)) return "Unset";
  if (Array.isArray(v)) return `${v.length} item${v.length === 1 ? "" : "s"}`;
  if (typeof v === "object") return JSON.stringify(v);
  return String(v);
}

function ItemChecks(props: { items: Json[]; idField: string; selected: Set<string>; onChange: (s: Set<string>) => void; testid: string }) {
  const keys = importItemKeys(props.items, props.idField);
  return (
    <div class="import-items" data-testid={props.testid}>
      <button type="button" class="button" onClick={() => props.onChange(new Set(keys))}>
        Select all
      </button>
      <button type="button" class="button" onClick={() => props.onChange(new Set())}>
        Clear
      </button>
      {props.items.map((item, i) => (
        <label key={keys[i]} class="check">
          <input
            type="checkbox"
            checked={props.selected.has(keys[i])}
            onChange={(e) => {
              const next = new Set(props.selected);
              if ((e.target as HTMLInputElement).checked) next.add(keys[i]);
              else next.delete(keys[i]);
              props.onChange(next);
            }}
          />
          {item?.name || item?.[props.idField] || `#${i + 1}`}
        </label>
      ))}
    </div>
  );
}

export function ImportDialog({ store, onDone }: { store: SettingsStore; onDone: (text: string) => void }) {
  const st = store.state;
  const preview = st.importPreview.value;
  const config: Json = preview?.config ?? {};
  const modes: Json[] = Array.isArray(config.modes) ? config.modes : [];
  const providers: Json[] = Array.isArray(config.custom_llm_providers) ? config.custom_llm_providers : [];
  const [modeSel, setModeSel] = useState(() => new Set(importItemKeys(modes, "id")));
  const [providerSel, setProviderSel] = useState(() => new Set(importItemKeys(providers, "provider_id")));
  const [open, setOpen] = useState<string[]>([]);
  const sections: Json[] = Array.isArray(preview?.sections) ? preview.sections : [];
  const chosen = st.importSections.value;
  const modesBlocked = chosen.includes("modes") && modes.length > 0 && modeSel.size === 0;
  const busy = st.importBusy.value;
  const follow = preview?.credential_followup ?? {};
  const refs: string[] = Array.isArray(preview?.referenced_model_ids) ? preview.referenced_model_ids : [];

  const apply = async () => {
    st.importPreview.value = {
      ...preview,
      config: {
        ...config,
        modes: selectImportItems(modes, "id", modeSel),
        custom_llm_providers: selectImportItems(providers, "provider_id", providerSel),
      },
    };
    await store.applyConfigImport();
    if (!st.importPreview.value) onDone("Settings imported.");
    else if (!st.importError.value) st.importError.value = "Import failed.";
  };

  const description = [preview?.version !== undefined ? `Version ${preview.version}` : "", preview?.app?.name ?? "", preview?.exported_at ?? ""]
    .filter(Boolean)
    .join(" · ");

  return (
    <Dialog title="Import Settings" description={description} onClose={() => store.dismissImportPreview()} wide>
      {sections.map((sec) => {
        const key = String(sec?.key ?? "");
        const shown = open.includes(key);
        return (
          <div key={key} class="import-section" data-section={key}>
            <label class="check">
              <input
                type="checkbox"
                aria-label={sec?.label ?? key}
                checked={chosen.includes(key)}
                onChange={(e) => {
                  const on = (e.target as HTMLInputElement).checked;
                  st.importSections.value = on ? [...chosen.filter((k) => k !== key), key] : chosen.filter((k) => k !== key);
                }}
              />
              <strong>{sec?.label ?? key}</strong> <span class="muted">{sec?.summary ?? ""}</span>
            </label>
            <button type="button" class="button" onClick={() => setOpen((o) => (o.includes(key) ? o.filter((k) => k !== key) : [...o, key]))}>
              {shown ? "Hide" : "Inspect"}
            </button>
            {shown && (
              <div class="import-values">
                {(sectionKeys[key] ?? []).length > 0 && (
                  <table>
                    <tbody>
                      {(sectionKeys[key] ?? []).map((k) => (
                        <tr key={k}>
                          <td>{k}</td>
                          <td>{valueText(config[k])}</td>
                        </tr>
                      ))}
                    </tbody>
                  </table>
                )}
                {key === "llm" && <ItemChecks items={providers} idField="provider_id" selected={providerSel} onChange={setProviderSel} testid="import-providers" />}
                {key === "modes" && <ItemChecks items={modes} idField="id" selected={modeSel} onChange={setModeSel} testid="import-modes" />}
              </div>
            )}
          </div>
        );
      })}
      <div class="import-refs">
        <h3>Referenced models</h3>
        {refs.length === 0 ? <p class="muted">No model references found.</p> : <p>{refs.join(", ")}</p>}
        <p class="muted">
          {follow.required ? follow.message || "Credentials must be re-entered after import." : "No extra credential set-up is needed."}
        </p>
      </div>
      {modesBlocked && <p class="error-text">Select at least one mode or turn off the Modes section before applying this import.</p>}
      {st.importError.value && (
        <p class="error-text" role="alert">
          {st.importError.value}
        </p>
      )}
      <div class="dialog-actions">
        <button type="button" class="button" onClick={() => store.dismissImportPreview()}>
          Cancel
        </button>
        <button type="button" class="button primary" disabled={busy || chosen.length === 0 || modesBlocked} onClick={() => void apply()}>
          Apply Import
        </button>
      </div>
    </Dialog>
  );
}
