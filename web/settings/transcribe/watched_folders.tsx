// The Transcribe section's Watched Folders tab: the working copy's folders as cards, with their
// coverage, and an editor that saves through the store.

import { useEffect, useRef, useState } from "preact/hooks";
import * as bridge from "../bridge";
import { errorText, type Json } from "../bridge";
import { liveModes } from "../live_modes";
import { slugify } from "../slug";
import type { SettingsStore } from "../store";
import { stageLabel } from "./batch";
import { coverageLine, llmLine, statusLabel, type FolderStatus } from "./watch_status";

const formatLabels: [string, string][] = [
  ["srt", "SRT"],
  ["vtt", "VTT"],
  ["json", "JSON"],
  ["md", "Markdown"],
];

const formatTime = (t: string) => new Date(t).toLocaleString();

export const replayPollMs = 400;

// "Rerun": re-transcribes a folder's files with the chosen mode, replacements, clean-up and model.
function RerunDialog(props: { folder: Json; modes: { id: string; name: string }[]; onClose: () => void; onDone: () => void }) {
  const f = props.folder;
  const [o, setO] = useState({
    mode_source: "original",
    mode_ref: f.mode_ref ?? "",
    replacement_source: "original",
    llm_mode: "original",
    model_ref: f.model_override ?? "",
  });
  const [job, setJob] = useState<Json>(null);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState("");
  const timer = useRef<ReturnType<typeof setTimeout> | 0>(0);
  const ended = useRef(false);
  useEffect(
    () => () => {
      ended.current = true;
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );
  const llmApplies = llmLine(f) !== "JSON or Markdown";
  const needsMode = o.mode_source === "explicit" && !o.mode_ref;
  const poll = async (jobId: string) => {
    try {
      const status = await bridge.bridgeGetWatchFolderReplayJob(jobId);
      if (ended.current) return;
      setJob(status);
      if (!status?.done) {
        timer.current = setTimeout(() => void poll(jobId), replayPollMs);
        return;
      }
      setRunning(false);
      if (status.error) setError(status.error);
      props.onDone();
    } catch (e) {
      if (ended.current) return;
      setRunning(false);
      setError(errorText(e) || "Replay failed.");
    }
  };
  const run = async () => {
    setError("");
    setRunning(true);
    try {
      const answer = await bridge.bridgeReplayWatchFolder(f.id, { action: "retranscribe", ...o, llm_mode: llmApplies ? o.llm_mode : "original" });
      await poll(answer.job_id);
    } catch (e) {
      setRunning(false);
      setError(errorText(e) || "Replay failed.");
    }
  };
  const select = (key: keyof typeof o, label: string, options: [string, string][], disabled = false) => (
    <label>
      {label}{" "}
      <select aria-label={label} disabled={disabled} value={o[key]} onChange={(e) => setO({ ...o, [key]: (e.target as HTMLSelectElement).value })}>
        {options.map(([v, l]) => <option key={v} value={v}>{l}</option>)}
      </select>
    </label>
  );
  return (
    <div class="dialog-backdrop" onClick={(e) => e.target === e.currentTarget && !running && props.onClose()}>
      <div class="dialog" role="dialog" aria-modal="true" aria-label={`Re-transcribe ${f.name}`}>
        <h2>Re-transcribe {f.name}</h2>
        <div class="folder-editor">
          {select("mode_source", "Mode", [["original", "Original mode snapshot"], ["current", "Current matching mode"], ["explicit", "Choose another live mode"]])}
          {o.mode_source === "explicit" &&
            select("mode_ref", "Live mode", [["", "Choose a mode"], ...props.modes.map((m) => [m.id, m.name] as [string, string])])}
          {select("replacement_source", "Replacements", [["original", "Original"], ["current", "Current"]])}
          {select("llm_mode", "LLM Cleanup", [["original", "Original"], ["on", "Force LLM on"], ["off", "Run without LLM"]], !llmApplies)}
          {!llmApplies && <span class="muted">LLM clean-up applies only to JSON or Markdown exports.</span>}
          <label>
            Model For This Rerun <input aria-label="Model For This Rerun" value={o.model_ref} placeholder="Default model" onInput={(e) => setO({ ...o, model_ref: (e.target as HTMLInputElement).value })} />
          </label>
          {needsMode && <span class="muted">Choose a live mode before running again.</span>}
        </div>
        {job && (
          <div class="batch-status">
            <strong>{stageLabel(job.stage ?? "")}</strong>
            <div class="bar"><div class="bar-fill" style={{ width: `${Math.max(4, Math.round((job.progress ?? 0) * 100))}%` }} /></div>
            {job.message && <p class="muted">{job.message}</p>}
          </div>
        )}
        {error && <p class="view-message" role="alert">{error}</p>}
        <div class="dialog-actions">
          <button class="button" disabled={running} onClick={props.onClose}>Close</button>
          <button class="button primary" disabled={running || needsMode} onClick={() => void run()}>Run Again</button>
        </div>
      </div>
    </div>
  );
}

export function WatchedFolders({ store, statuses, refresh }: { store: SettingsStore; statuses: Record<string, FolderStatus>; refresh?: () => void }) {
  const st = store.state;
  const folders = (st.config.value?.watch_folders ?? []) as Json[];
  const [editing, setEditing] = useState<{ index: number; snapshot: Json | null } | null>(null);
  const [fieldErrors, setFieldErrors] = useState<{ name?: string; path?: string }>({});
  const [saveError, setSaveError] = useState("");
  const [rerun, setRerun] = useState<Json>(null);
  const modelName = (id: string) => st.modelCatalog.value?.find((m) => m.id === id)?.display_name ?? id;
  const defaultModel = st.config.value?.model ?? "";

  const setFolders = (next: Json[]) => {
    if (st.config.value) st.config.value = { ...st.config.value, watch_folders: next };
  };
  const update = (index: number, change: Json) => setFolders(folders.map((f, i) => (i === index ? { ...f, ...change } : f)));

  const add = () => {
    setFolders([...folders, { id: "", name: "", path: "", enabled: true, include_subfolders: true, mode_ref: "", model_override: "", output_dir: "", export_formats: [], llm_cleanup: true }]);
    setEditing({ index: folders.length, snapshot: null });
    setFieldErrors({});
    setSaveError("");
  };
  const cancel = () => {
    if (!editing) return;
    if (editing.snapshot) setFolders(folders.map((f, i) => (i === editing.index ? editing.snapshot : f)));
    else setFolders(folders.filter((_, i) => i !== editing.index));
    setEditing(null);
  };
  const save = async () => {
    if (!editing) return;
    const f = folders[editing.index];
    const errors = {
      name: (f.name ?? "").trim() ? undefined : "Name is required.",
      path: (f.path ?? "").trim() ? undefined : "Folder path is required.",
    };
    setFieldErrors(errors);
    if (errors.name || errors.path) return;
    if (!f.id) update(editing.index, { id: slugify(f.name) });
    await store.save();
    if (st.pendingSaveConfirmation.value || st.saveStatus.value === "error") {
      setSaveError(st.saveError.value || "Could not save this watch folder.");
      return;
    }
    setSaveError("");
    setEditing(null);
  };

  const editor = (f: Json, index: number) => (
    <div class="folder-editor">
      <label>Name <input aria-label="Name" value={f.name} onInput={(e) => update(index, { name: (e.target as HTMLInputElement).value })} /></label>
      {fieldErrors.name && <span class="field-error">{fieldErrors.name}</span>}
      <div class="muted">ID: {f.id || (f.name ? slugify(f.name) : "") || "generated-on-save"}</div>
      <label>
        Folder <input aria-label="Folder path" value={f.path} onInput={(e) => update(index, { path: (e.target as HTMLInputElement).value })} />
      </label>
      <button
        class="button small"
        onClick={async () => {
          try {
            const path = await bridge.bridgePickFolder();
            if (path) update(index, { path });
          } catch (e) {
            setSaveError(errorText(e));
          }
        }}
      >
        Browse
      </button>
      {fieldErrors.path && <span class="field-error">{fieldErrors.path}</span>}
      <label>Mode <input aria-label="Watch mode" value={f.mode_ref} placeholder="Active mode" onInput={(e) => update(index, { mode_ref: (e.target as HTMLInputElement).value })} /></label>
      <label>Model <input aria-label="Model override" value={f.model_override} placeholder="Default model" onInput={(e) => update(index, { model_override: (e.target as HTMLInputElement).value })} /></label>
      <label>Output folder <input aria-label="Watch output folder" value={f.output_dir} placeholder="Beside each source file" onInput={(e) => update(index, { output_dir: (e.target as HTMLInputElement).value })} /></label>
      <div class="row">
        {formatLabels.map(([k, l]) => (
          <label key={k}>
            <input
              type="checkbox"
              checked={(f.export_formats ?? []).includes(k)}
              onChange={() => {
                const list: string[] = f.export_formats ?? [];
                update(index, { export_formats: list.includes(k) ? list.filter((x) => x !== k) : [...list, k] });
              }}
            />{" "}
            {l}
          </label>
        ))}
      </div>
      <label>
        <input
          type="checkbox"
          disabled={llmLine(f) === "JSON or Markdown"}
          checked={f.llm_cleanup !== false}
          onChange={() => update(index, { llm_cleanup: f.llm_cleanup === false })}
        />{" "}
        LLM clean-up (JSON or Markdown exports)
      </label>
      <label><input type="checkbox" checked={!!f.enabled} onChange={() => update(index, { enabled: !f.enabled })} /> Enabled</label>
      <label><input type="checkbox" checked={!!f.include_subfolders} onChange={() => update(index, { include_subfolders: !f.include_subfolders })} /> Include subfolders</label>
      <div class="muted">{coverageLine(statuses[f.id], formatTime)}</div>
      {saveError && <p class="view-message" role="alert">{saveError}</p>}
      <div class="row">
        <button class="button primary" onClick={() => void save()}>Save</button>
        <button class="button" onClick={cancel}>Cancel</button>
      </div>
    </div>
  );

  return (
    <div class="watched">
      <button class="button" disabled={!!editing} onClick={add}>Add watch folder</button>
      {folders.map((f, i) => {
        const s = f.id ? statuses[f.id] : undefined;
        return (
          <div class="card folder" key={i} data-folder={f.id || `new-${i}`}>
            {editing?.index === i ? (
              editor(f, i)
            ) : (
              <>
                <div class="row">
                  <strong>{f.name || "Untitled watch folder"}</strong>
                  <span class="chip folder-status">{statusLabel(s)}</span>
                </div>
                <div class="muted">{f.path}</div>
                <div class="muted">{coverageLine(s, formatTime)}</div>
                <div class="row">
                  <span>{f.enabled ? "Enabled" : "Disabled"}</span>
                  <span>{f.include_subfolders ? "Includes subfolders" : "Top-level only"}</span>
                  <span>Mode: {f.mode_ref || "Active mode"}</span>
                  <span>LLM: {llmLine(f)}</span>
                  <span>{f.model_override ? modelName(f.model_override) : `Default model (${modelName(defaultModel)})`}</span>
                  <span>{(f.export_formats ?? []).length ? f.export_formats.join(", ") : "None"}</span>
                </div>
                <div class="row">
                  <button class="button small" disabled={!!editing} onClick={() => setEditing({ index: i, snapshot: { ...f } })}>Edit</button>
                  <button class="button small" disabled={!!editing} onClick={() => setFolders(folders.filter((_, j) => j !== i))}>Remove</button>
                  {f.id && <button class="button small" onClick={() => setRerun(f)}>Rerun</button>}
                </div>
              </>
            )}
          </div>
        );
      })}
      {rerun && (
        <RerunDialog
          folder={rerun}
          modes={liveModes(st.config.value?.modes, st.communityModePackages.value)}
          onClose={() => setRerun(null)}
          onDone={() => refresh?.()}
        />
      )}
    </div>
  );
}
