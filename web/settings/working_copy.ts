// The configuration working copy: the service's document with every key present, page-only
// fields on modes and bindings, and the payload form that goes back to the service (whose
// decoder refuses keys it does not know).

import type { Json } from "./bridge";

export const grokDefaultBaseURL = "https://api.x.ai/v1";

const stringDefaults: Record<string, string> = {
  model: "",
  language: "auto",
  log_level: "info",
  logs_dir: "",
  hud_layout: "full",
  hud_style: "ribbon",
  tray_style: "full",
  llm_backend: "none",
  claude_api_key: "",
  claude_credential_status: "not_configured",
  claude_model: "",
  ollama_model: "",
  ollama_host: "",
  openai_api_key: "",
  openai_credential_status: "not_configured",
  openai_model: "",
  grok_api_key: "",
  grok_credential_status: "not_configured",
  grok_model: "",
  grok_base_url: grokDefaultBaseURL,
  hotkey_toggle: "",
  hotkey_push_to_talk: "",
  hotkey_quick_capture: "",
  hotkey_cancel: "",
  hotkey_mode: "",
  hotkey_settings: "",
  prompt: "",
};

const numberDefaults: Record<string, number> = {
  max_recording_seconds: 0,
  model_unload_timeout_seconds: 0,
  max_history_entries: 0,
  log_max_size_mb: 10,
  log_max_backups: 7,
  log_retention_days: 14,
  claude_timeout_seconds: 0,
  claude_max_output_tokens: 0,
  ollama_timeout_seconds: 0,
  openai_timeout_seconds: 0,
  openai_max_output_tokens: 0,
  grok_timeout_seconds: 0,
  grok_max_output_tokens: 0,
};

const switchDefaults: Record<string, boolean> = {
  sound_enabled: false,
  notifications_enabled: false,
  haptic_feedback: false,
  smart_paste: true,
  show_menu_bar: true,
  show_recording_hud: true,
  universal_clipboard: false,
  preserve_clipboard: false,
};

const listKeys = ["custom_llm_providers", "rule_packages", "replacements", "vocabulary", "modes", "watch_folders"];

export const workingCopyDefaults: Readonly<Record<string, unknown>> = {
  ...stringDefaults,
  ...numberDefaults,
  ...switchDefaults,
  ...Object.fromEntries(listKeys.map((k) => [k, []])),
};

export interface PageBinding {
  bundle_id: string;
  url_pattern?: string;
  row_id: string;
  is_url_rule: boolean;
  [key: string]: Json;
}

export interface PageMode {
  id: string;
  name: string;
  language: string;
  translate: boolean;
  apps: PageBinding[];
  expanded: boolean;
  app_query: string;
  url_rule_query: string;
  [key: string]: Json;
}

export type WorkingCopy = Record<string, Json> & { modes: PageMode[] };

const pageModeFields = ["expanded", "app_query", "url_rule_query"];
const pageBindingFields = ["row_id", "is_url_rule"];

let rowSeq = 0;
function nextRowId(): string {
  rowSeq += 1;
  return `row-${rowSeq}`;
}

function isObject(v: unknown): v is Record<string, Json> {
  return !!v && typeof v === "object" && !Array.isArray(v);
}

function hasValue(v: unknown): boolean {
  return v !== undefined && v !== null;
}

function normalizeProvider(raw: unknown): Json {
  const p = isObject(raw) ? { ...raw } : {};
  if (!p.protocol) p.protocol = "openai_compatible";
  if (!p.auth_mode) p.auth_mode = "bearer";
  if (!p.timeout_seconds) p.timeout_seconds = 15;
  if (!p.max_output_tokens) p.max_output_tokens = 8192;
  if (!p.credential_status) p.credential_status = "not_configured";
  return p;
}

function normalizeMode(raw: unknown): PageMode {
  const m = isObject(raw) ? { ...raw } : {};
  if (!m.language) m.language = "global";
  m.translate = m.translate === true;
  m.vocabulary = Array.isArray(m.vocabulary) ? m.vocabulary : [];
  m.replacements = Array.isArray(m.replacements) ? m.replacements : [];
  m.apps = (Array.isArray(m.apps) ? m.apps : []).map((b: unknown): PageBinding => {
    const binding = isObject(b) ? { ...b } : {};
    return {
      ...binding,
      bundle_id: typeof binding.bundle_id === "string" ? binding.bundle_id : "",
      row_id: nextRowId(),
      is_url_rule: typeof binding.url_pattern === "string" && binding.url_pattern !== "",
    };
  });
  m.expanded = false;
  m.app_query = "";
  m.url_rule_query = "";
  return m as PageMode;
}

function normalizeWatchFolder(raw: unknown): Json {
  const w = isObject(raw) ? { ...raw } : {};
  w.llm_cleanup = w.llm_cleanup !== false;
  w.export_formats = Array.isArray(w.export_formats) ? w.export_formats : [];
  return w;
}

// Whether a watched folder's LLM clean-up takes effect: only JSON exports carry it.
export function watchFolderCleanupCounts(folder: Json): boolean {
  return folder.llm_cleanup !== false && Array.isArray(folder.export_formats) && folder.export_formats.includes("json");
}

export function normalizeWorkingCopy(raw: unknown): WorkingCopy {
  const src = isObject(raw) ? raw : {};
  const out: Record<string, Json> = { ...src };
  for (const [k, v] of Object.entries(workingCopyDefaults)) {
    if (!hasValue(out[k])) out[k] = Array.isArray(v) ? [] : v;
  }
  out.custom_llm_providers = (out.custom_llm_providers as unknown[]).map(normalizeProvider);
  out.modes = (out.modes as unknown[]).map(normalizeMode);
  out.watch_folders = (out.watch_folders as unknown[]).map(normalizeWatchFolder);
  return out as WorkingCopy;
}

// The document to send: page-only fields gone, empty bindings dropped, the chosen backend set.
export function toPayload(copy: WorkingCopy, llmBackend: string): Json {
  const out: Record<string, Json> = { ...copy };
  out.modes = copy.modes.map((mode) => {
    const m: Record<string, Json> = { ...mode };
    for (const f of pageModeFields) delete m[f];
    m.apps = mode.apps
      .filter((b) => !!b.bundle_id && (!b.is_url_rule || !!b.url_pattern))
      .map((b) => {
        const binding: Record<string, Json> = { ...b };
        for (const f of pageBindingFields) delete binding[f];
        return binding;
      });
    return m;
  });
  out.llm_backend = llmBackend;
  return out;
}

// The backend the answer names, or when it names none the one its settings point to.
export function chooseLLMBackend(config: Json): string {
  if (typeof config.llm_backend === "string" && config.llm_backend !== "") return config.llm_backend;
  if (config.ollama_model) return "ollama";
  for (const name of ["claude", "openai", "grok"]) {
    const status = config[`${name}_credential_status`];
    if (status && status !== "not_configured") return name;
  }
  return "none";
}

// JSON with object keys sorted, so equal documents compare equal whatever their key order.
export function canonicalJSON(v: unknown): string {
  return JSON.stringify(sortKeys(v));
}

function sortKeys(v: unknown): unknown {
  if (Array.isArray(v)) return v.map(sortKeys);
  if (isObject(v)) {
    const out: Record<string, unknown> = {};
    for (const k of Object.keys(v).sort()) out[k] = sortKeys(v[k]);
    return out;
  }
  return v;
}
