// The Transcribe section's Batch tab: choose files, set the options, upload, follow the job.

import { useEffect, useRef, useState } from "preact/hooks";
import * as bridge from "../bridge";
import { bridgeFetch, errorText } from "../bridge";
import { liveModes } from "../live_modes";
import type { SettingsStore } from "../store";
import { barPercent, batchOutcome, stageLabel, type BatchStatus } from "./batch";
import { WatchedFolders } from "./watched_folders";
import type { FolderStatus } from "./watch_status";
import { addFiles, batchBlock, buildUploadForm, outputFolderNeeded, type UploadFile, type UploadOptions } from "./upload";

export const jobPollMs = 400;
export const folderStatusPollMs = 2000;

const formats: [string, string][] = [
  ["srt", "SRT"],
  ["vtt", "VTT"],
  ["json", "JSON"],
  ["md", "Markdown"],
];

function CopyButton({ text }: { text: string }) {
  const [copied, setCopied] = useState(false);
  return (
    <button
      class="button small"
      onClick={async () => {
        await navigator.clipboard?.writeText(text);
        setCopied(true);
        setTimeout(() => setCopied(false), 1500);
      }}
    >
      {copied ? "Copied!" : "Copy"}
    </button>
  );
}

export function TranscribeView({ store }: { store: SettingsStore }) {
  const [tab, setTab] = useState<"batch" | "watched">("batch");
  const [files, setFiles] = useState<UploadFile[]>([]);
  const [opts, setOpts] = useState<UploadOptions>({ mode: "", model: "", outputDir: "", formats: [], saveHistory: true, llmCleanup: true });
  const [phase, setPhase] = useState<"idle" | "uploading" | "working" | "done" | "error">("idle");
  const [job, setJob] = useState<BatchStatus | null>(null);
  const [error, setError] = useState("");
  const [savedHistory, setSavedHistory] = useState(true);
  const timer = useRef<ReturnType<typeof setTimeout> | 0>(0);
  const ended = useRef(false);
  const ffmpeg = store.state.transcribeCapabilities.value.ffmpeg_available;
  const modes = liveModes(store.state.config.value?.modes, store.state.communityModePackages.value);
  const catalog = store.state.modelCatalog.value ?? [];

  const [folderStatus, setFolderStatus] = useState<Record<string, FolderStatus>>({});
  const refreshFolders = useRef<() => void>(() => {});
  useEffect(() => {
    // The folders' coverage, while the view exists (it stays alive while hidden).
    const refresh = async () => {
      try {
        const answer = await bridge.bridgeGetWatchFolderStatus();
        if (ended.current || !Array.isArray(answer?.folders)) return;
        setFolderStatus(Object.fromEntries(answer.folders.map((f: FolderStatus) => [f.id, f])));
      } catch (e) {
        console.error("watch folder status refresh failed", e);
      }
    };
    refreshFolders.current = () => void refresh();
    void refresh();
    const statusTimer = setInterval(() => void refresh(), folderStatusPollMs);
    return () => {
      ended.current = true;
      clearInterval(statusTimer);
      if (timer.current) clearTimeout(timer.current);
    };
  }, []);

  const take = (incoming: UploadFile[]) => {
    const next = addFiles(files, incoming, ffmpeg);
    setFiles(next.files);
    setJob(null);
    setPhase(next.ignored ? "error" : "idle");
    setError(next.ignored);
  };
  const fromInput = (input: HTMLInputElement, folder: boolean) => {
    const chosen = [...(input.files ?? [])].map((file) => ({
      file,
      relativePath: folder ? (file as File & { webkitRelativePath?: string }).webkitRelativePath ?? "" : "",
    }));
    input.value = "";
    take(chosen);
  };

  const poll = async (jobId: string) => {
    try {
      const res = await bridgeFetch(`/transcribe/${encodeURIComponent(jobId)}`);
      if (!res.ok) throw new Error((await res.text()).replace(/\n$/, ""));
      const status = (await res.json()) as BatchStatus;
      if (ended.current) return;
      setJob(status);
      const outcome = batchOutcome(status);
      if (outcome === "working") {
        timer.current = setTimeout(() => void poll(jobId), jobPollMs);
        return;
      }
      setPhase(outcome);
      setError(outcome === "error" ? status.error ?? "" : "");
    } catch (e) {
      if (ended.current) return;
      setPhase("error");
      setError(errorText(e));
    }
  };

  const run = async () => {
    const block = batchBlock(files, phase === "uploading" || phase === "working", opts);
    if (block === "output-dir") {
      setError(outputFolderNeeded);
      return;
    }
    if (block) return;
    setError("");
    setJob(null);
    setPhase("uploading");
    setSavedHistory(opts.saveHistory);
    try {
      const res = await bridgeFetch("/transcribe", { method: "POST", body: buildUploadForm(files, opts) });
      if (!res.ok) throw new Error((await res.text()).replace(/\n$/, ""));
      const answer = await res.json();
      setPhase("working");
      await poll(answer.job_id);
    } catch (e) {
      setPhase("error");
      setError(errorText(e));
    }
  };

  const running = phase === "uploading" || phase === "working";
  const toggleFormat = (f: string) =>
    setOpts((o) => ({ ...o, formats: o.formats.includes(f) ? o.formats.filter((x) => x !== f) : [...o.formats, f] }));

  return (
    <div class="view transcribe" data-view="transcribe">
      <div class="tabs" role="tablist">
        <button role="tab" aria-selected={tab === "batch"} class={`tab${tab === "batch" ? " active" : ""}`} onClick={() => setTab("batch")}>
          Batch / Manual
        </button>
        <button role="tab" aria-selected={tab === "watched"} class={`tab${tab === "watched" ? " active" : ""}`} onClick={() => setTab("watched")}>
          Watched Folders
        </button>
      </div>
      {tab === "watched" && <WatchedFolders store={store} statuses={folderStatus} refresh={() => refreshFolders.current()} />}
      {tab === "batch" && (
        <div>
          <div
            class="drop-zone"
            data-testid="drop-zone"
            onDragOver={(e) => e.preventDefault()}
            onDrop={(e) => {
              e.preventDefault();
              take([...(e.dataTransfer?.files ?? [])].map((file) => ({ file, relativePath: "" })));
            }}
          >
            <label class="button">
              Choose files
              <input type="file" multiple hidden aria-label="Choose files" onChange={(e) => fromInput(e.target as HTMLInputElement, false)} />
            </label>
            <label class="button">
              Choose folder
              <input
                type="file"
                hidden
                aria-label="Choose folder"
                {...{ webkitdirectory: true, directory: true }}
                onChange={(e) => fromInput(e.target as HTMLInputElement, true)}
              />
            </label>
            <span class="muted">or drop files here</span>
          </div>
          {files.length > 0 && (
            <ul class="file-list">
              {files.map((f, i) => (
                <li key={i}>
                  <span>{f.relativePath || f.file.name}</span>
                  <button
                    class="button small"
                    aria-label={`Remove ${f.relativePath || f.file.name}`}
                    onClick={() => {
                      setFiles(files.filter((_, j) => j !== i));
                      setJob(null);
                      setPhase("idle");
                    }}
                  >
                    Remove
                  </button>
                </li>
              ))}
              <li>
                <button class="button small" onClick={() => { setFiles([]); setJob(null); setPhase("idle"); setError(""); }}>Clear</button>
              </li>
            </ul>
          )}
          <div class="options">
            <select aria-label="Mode" value={opts.mode} onChange={(e) => setOpts({ ...opts, mode: (e.target as HTMLSelectElement).value })}>
              <option value="">Active mode</option>
              {modes.map((m) => <option key={m.id} value={m.id}>{m.name || m.id}</option>)}
            </select>
            <select aria-label="Model" value={opts.model} onChange={(e) => setOpts({ ...opts, model: (e.target as HTMLSelectElement).value })}>
              <option value="">Default model</option>
              {catalog.map((m) => <option key={m.id} value={m.id}>{m.display_name || m.id}</option>)}
            </select>
            <input aria-label="Output folder" placeholder="Output folder" value={opts.outputDir} onInput={(e) => setOpts({ ...opts, outputDir: (e.target as HTMLInputElement).value })} />
            <button
              class="button"
              onClick={async () => {
                try {
                  const path = await bridge.bridgePickFolder();
                  if (path) setOpts((o) => ({ ...o, outputDir: path }));
                } catch (e) {
                  setError(errorText(e));
                }
              }}
            >
              Browse
            </button>
            {formats.map(([f, label]) => (
              <label key={f}>
                <input type="checkbox" checked={opts.formats.includes(f)} onChange={() => toggleFormat(f)} /> {label}
              </label>
            ))}
            <label>
              <input type="checkbox" checked={opts.saveHistory} onChange={() => setOpts({ ...opts, saveHistory: !opts.saveHistory })} /> Save to history
            </label>
            <label>
              <input type="checkbox" checked={opts.llmCleanup} onChange={() => setOpts({ ...opts, llmCleanup: !opts.llmCleanup })} /> LLM clean-up for JSON or Markdown
            </label>
          </div>
          <button class="button primary" disabled={files.length === 0 || running} onClick={() => void run()}>
            Transcribe Batch
          </button>
          {error && <p class="view-message" role="alert">{error}</p>}
          {phase === "uploading" && <p class="muted">Preparing upload...</p>}
          {job && (
            <div class="batch-status" data-outcome={batchOutcome(job)}>
              <div class="row">
                <strong class="batch-stage">{stageLabel(job.stage)}</strong>
                <span>
                  {job.completed} / {job.total ?? job.files?.length ?? 0} complete
                </span>
              </div>
              <div class="bar"><div class="bar-fill" style={{ width: `${barPercent(job)}%` }} /></div>
              <p class="muted">{job.message || "Files are transcribed one after another."}</p>
              <div class="row counts">
                <span>Succeeded {job.succeeded}</span>
                <span>Failed {job.failed}</span>
                <span>Total {job.total ?? job.files?.length ?? 0}</span>
              </div>
              <ul class="file-results">
                {(job.files ?? []).map((f) => (
                  <li key={f.id}>
                    <div class="row">
                      <strong>{f.name}</strong>
                      <span class="chip">{stageLabel(f.stage)}</span>
                      {f.error && <span class="field-error">{f.error}</span>}
                    </div>
                    {f.result && (
                      <div>
                        <div class="muted">{f.result.mode} · {f.result.model}</div>
                        <div class="entry-text">{f.result.text}</div>
                        <CopyButton text={f.result.text} />
                        {(f.result.artifacts ?? []).map((a) => (
                          <div class="muted" key={a.path}>{a.format}: {a.path}</div>
                        ))}
                      </div>
                    )}
                  </li>
                ))}
              </ul>
              {batchOutcome(job) !== "working" && (
                <p class="muted">{savedHistory ? "Results are saved to history." : "Results were not saved to history."}</p>
              )}
            </div>
          )}
        </div>
      )}
    </div>
  );
}
