import { useEffect, useState } from "preact/hooks";
import { errorText, type Json } from "../bridge";
import type { SettingsStore } from "../store";
import { approximateSize, modelGroupLabel, modelLanguages } from "./config_logic";
import { Card, Dialog, FileButton, LanguagePicker, NumberField, Row, Select, Switch, setField, type ViewProps } from "./controls";
import { ImportDialog } from "./import_dialog";

function exactSize(bytes: number): string {
  const mb = bytes / (1024 * 1024);
  const short = mb >= 1024 ? `${(mb / 1024).toFixed(1)} GB` : `${Math.round(mb)} MB`;
  return `${short} (${bytes.toLocaleString()} bytes)`;
}

function sortedModels(catalog: Json[] | null): Json[] {
  return [...(catalog ?? [])].sort((a, b) => (Number(a?.sort_order) || 0) - (Number(b?.sort_order) || 0));
}

function ModelSection({ store }: ViewProps) {
  const st = store.state;
  const cfg = st.config.value!;
  const models = sortedModels(st.modelCatalog.value);
  const model = models.find((m) => m.id === cfg.model);
  const groups: [string, Json[]][] = [];
  for (const m of models) {
    const g = modelGroupLabel(m.group ?? "");
    const found = groups.find(([name]) => name === g);
    if (found) found[1].push(m);
    else groups.push([g, [m]]);
  }
  const allowed = modelLanguages(model);
  const lang = String(cfg.language ?? "");
  const willAsk = allowed.length === 1 && lang !== allowed[0] && lang !== "auto";
  const [managing, setManaging] = useState(false);
  return (
    <Card title="Transcription Engine">
      <Row label="Default Transcription Model">
        <select aria-label="Default Transcription Model" value={cfg.model ?? ""} onChange={(e) => setField(store, "model", (e.target as HTMLSelectElement).value)}>
          {!model && <option value={cfg.model ?? ""}>{cfg.model || "Select a model"}</option>}
          {groups.map(([g, list]) => (
            <optgroup key={g} label={g}>
              {list.map((m) => (
                <option key={m.id} value={m.id}>
                  {`${m.display_name || m.id} (${approximateSize(Number(m.approx_bytes) || 0)})`}
                </option>
              ))}
            </optgroup>
          ))}
        </select>
      </Row>
      {model?.recommended_for && <p class="muted">{model.recommended_for}</p>}
      {model?.downloading && (
        <div class="download" data-testid="model-download">
          <span>Downloading {Math.round((Number(model.download_progress) || 0) * 100)}%</span>
          <span class="bar">
            <span class="bar-fill" style={{ width: `${Math.round((Number(model.download_progress) || 0) * 100)}%` }} />
          </span>
        </div>
      )}
      {model && !model.installed && !model.downloading && (
        <p class="muted">
          Not installed yet. <span>Save this change to start downloading the selected Whisper model.</span>
        </p>
      )}
      {model && model.supports_translate === false && <p class="muted">This model cannot translate to English.</p>}
      <Row label="Primary Language">
        <LanguagePicker label="Primary Language" value={lang} catalog={st.languageCatalog.value} allowed={allowed} includeUseGlobal={false} onChange={(c) => setField(store, "language", c)} />
      </Row>
      {willAsk && <p class="muted">This model supports one language only; saving will ask to change the primary language.</p>}
      <button type="button" class="button" onClick={() => setManaging(true)}>
        Manage Installed Models
      </button>
      {managing && <InstalledModelsDialog store={store} onClose={() => setManaging(false)} />}
    </Card>
  );
}

function InstalledModelsDialog({ store, onClose }: { store: SettingsStore; onClose: () => void }) {
  const installed = sortedModels(store.state.modelCatalog.value).filter((m) => m.installed);
  const [asking, setAsking] = useState<Json>(null);
  const [message, setMessage] = useState("");
  const [error, setError] = useState("");
  const remove = async (m: Json) => {
    setAsking(null);
    setMessage("");
    setError("");
    try {
      await store.deleteModel(m.id);
      setMessage(`${m.display_name || m.id} removed from this Mac.`);
    } catch (e) {
      setError(errorText(e));
    }
  };
  return (
    <Dialog title="Installed Models" onClose={onClose} wide>
      {message && <p role="status">{message}</p>}
      {error && <p class="error-text" role="alert">{error}</p>}
      {installed.length === 0 && <p class="muted">No models are installed.</p>}
      <ul class="model-list">
        {installed.map((m) => (
          <li key={m.id} class="model-item" data-model={m.id}>
            <div>
              <strong>{m.display_name || m.id}</strong>
              {m.current && <span class="badge">Current</span>}
              {Array.isArray(m.watch_folder_refs) && m.watch_folder_refs.length > 0 && <span class="badge">Watch folders</span>}
            </div>
            <div class="muted">{m.id}</div>
            <div class="muted">{exactSize(Number(m.file_bytes ?? m.approx_bytes) || 0)}</div>
            {m.delete_block_reason && <div class="muted">{m.delete_block_reason}</div>}
            {Array.isArray(m.watch_folder_refs) &&
              m.watch_folder_refs.map((f: Json) => (
                <div key={f.id} class="muted">
                  {f.name || f.id}
                </div>
              ))}
            <button type="button" class="button" disabled={m.delete_blocked === true} onClick={() => setAsking(m)}>
              Delete
            </button>
          </li>
        ))}
      </ul>
      <div class="dialog-actions">
        <button type="button" class="button" onClick={onClose}>
          Close
        </button>
      </div>
      {asking && (
        <Dialog title="Delete Model?" description={`${asking.display_name || asking.id} will be deleted from disk.`} onClose={() => setAsking(null)}>
          <div class="dialog-actions">
            <button type="button" class="button" onClick={() => setAsking(null)}>
              Cancel
            </button>
            <button type="button" class="button primary" onClick={() => void remove(asking)}>
              Delete
            </button>
          </div>
        </Dialog>
      )}
    </Dialog>
  );
}

function LaunchOnLogin({ store }: ViewProps) {
  const l = store.state.launchOnLogin.value;
  const status = l.status ?? {};
  const disabled = l.loading || l.toggling || status.supported === false;
  const note = l.error || status.message || (l.status ? "" : "Checking macOS login item state…");
  return (
    <>
      <Switch label="Launch on Login" checked={status.enabled === true} disabled={disabled} onChange={(v) => void store.setLaunchOnLogin(v)} />
      {note && (
        <p class={l.error ? "error-text" : "muted"} data-testid="launch-note">
          {note}
        </p>
      )}
      {l.status && status.registered && status.matches_current_app === false && status.registered_path && (
        <p class="muted">Registered copy: {status.registered_path}</p>
      )}
    </>
  );
}

function Transfer({ store }: ViewProps) {
  const [message, setMessage] = useState("");
  const [error, setError] = useState("");
  const st = store.state;
  return (
    <Card title="Settings Transfer">
      <div class="actions">
        <button
          type="button"
          class="button"
          onClick={async () => {
            setMessage("");
            setError("");
            try {
              const answer = await store.exportConfig();
              if (answer?.canceled) return;
              setMessage(answer?.path ? `Exported to ${answer.path}` : "Settings exported.");
            } catch (e) {
              setError(errorText(e));
            }
          }}
        >
          Export Settings
        </button>
        <FileButton
          label="Import Settings"
          disabled={st.importBusy.value}
          onText={(text) => {
            setMessage("");
            setError("");
            void store.previewConfigImport(text);
          }}
        />
      </div>
      {message && <p role="status">{message}</p>}
      {(error || (!st.importPreview.value && st.importError.value)) && (
        <p class="error-text" role="alert">
          {error || st.importError.value}
        </p>
      )}
      {st.importPreview.value && <ImportDialog store={store} onDone={(text) => setMessage(text)} />}
    </Card>
  );
}

export function GeneralView({ store }: ViewProps) {
  const st = store.state;
  useEffect(() => {
    void store.loadLaunchOnLogin();
    if (!st.languageCatalog.value) void store.loadLanguageCatalog();
    if (!st.modelCatalog.value) void store.loadModelCatalog();
  }, []);
  const [logMessage, setLogMessage] = useState("");
  const cfg = st.config.value;
  if (!cfg) return null;
  const set = (k: string) => (v: unknown) => setField(store, k, v);
  return (
    <div class="view" data-view="general">
      <ModelSection store={store} />
      <Card title="Recording">
        <NumberField label="Max Recording Time" hint="seconds" min={10} max={600} value={cfg.max_recording_seconds} onChange={set("max_recording_seconds")} />
        <NumberField label="Model Unload Time" hint="seconds; 0 keeps the model loaded" min={0} max={3600} value={cfg.model_unload_timeout_seconds} onChange={set("model_unload_timeout_seconds")} />
      </Card>
      <Card title="App Behavior">
        <LaunchOnLogin store={store} />
        <Switch label="Sound Effects" checked={cfg.sound_enabled === true} onChange={set("sound_enabled")} />
        <Switch label="Notifications" checked={cfg.notifications_enabled === true} onChange={set("notifications_enabled")} />
        <Switch label="Trackpad Haptics" checked={cfg.haptic_feedback === true} onChange={set("haptic_feedback")} />
        <Switch label="Smart Paste (Experimental)" checked={cfg.smart_paste === true} onChange={set("smart_paste")} />
        <Switch
          label="Keep in Clipboard"
          checked={cfg.preserve_clipboard === true}
          onChange={(v) => {
            // Universal Clipboard hands the text over through the clipboard, so it must stay there.
            if (!v && cfg.universal_clipboard === true) return;
            setField(store, "preserve_clipboard", v);
          }}
        />
        <Switch
          label="Universal Clipboard"
          checked={cfg.universal_clipboard === true}
          onChange={(v) => {
            const c = st.config.value!;
            st.config.value = v ? { ...c, universal_clipboard: true, preserve_clipboard: true } : { ...c, universal_clipboard: false };
          }}
        />
      </Card>
      <Card title="Appearance">
        <Switch label="Recording overlay" checked={cfg.show_recording_hud === true} onChange={set("show_recording_hud")} />
        <Select label="Overlay Layout" value={cfg.hud_layout ?? "full"} options={[["full", "Full"], ["compact", "Compact"]]} onChange={set("hud_layout")} />
        <Select label="Overlay Animation" value={cfg.hud_style ?? "ribbon"} options={[["ribbon", "Ribbon"], ["bars", "Bars"], ["orbs", "Orbs"]]} onChange={set("hud_style")} />
        <Select label="Menu Bar Style" value={cfg.tray_style ?? "full"} options={[["full", "Full"], ["compact", "Compact"]]} onChange={set("tray_style")} />
      </Card>
      <Transfer store={store} />
      <Card title="Diagnostics">
        <Select label="Log Level" value={cfg.log_level ?? "info"} options={[["info", "Info"], ["debug", "Debug"]]} onChange={set("log_level")} />
        <NumberField label="Max Log Size (MB)" min={1} max={100} value={cfg.log_max_size_mb} onChange={set("log_max_size_mb")} />
        <NumberField label="Rotated Files" min={1} max={100} value={cfg.log_max_backups} onChange={set("log_max_backups")} />
        <NumberField label="Retention (days)" min={1} max={365} value={cfg.log_retention_days} onChange={set("log_retention_days")} />
        <Row label="Logs Folder">
          <input type="text" aria-label="Logs Folder" readOnly value={cfg.logs_dir ?? ""} />
          <button
            type="button"
            class="button"
            onClick={async () => {
              setLogMessage("");
              try {
                await store.openLogsFolder();
              } catch (e) {
                setLogMessage(errorText(e));
              }
            }}
          >
            Open
          </button>
        </Row>
        {logMessage && <p class="error-text">{logMessage}</p>}
      </Card>
    </div>
  );
}
