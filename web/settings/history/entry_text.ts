// How an entry reads in the lists.

export interface HistoryEntry {
  id: number;
  timestamp: string;
  mode_id?: string;
  mode_name?: string;
  source?: string;
  raw_text?: string;
  replacement_text?: string;
  processed_text?: string;
  language?: string;
  llm_enabled?: boolean;
  llm_provider?: string;
  llm_model?: string;
  prompt_used?: string;
  mode_prompt?: string;
  mode_translate?: boolean;
  mode_language?: string;
  mode_snapshot_id?: number;
  mode_snapshot_hash?: string;
  replacement_snapshot_id?: number;
  replacement_snapshot_hash?: string;
  processing_version?: number;
  mode_vocabulary?: string[] | null;
  mode_source_kind?: string;
  community_mode_package?: { id: string; name: string; version?: string };
  community_rule_packages?: { id: string; name: string; version?: string }[];
  reprocessed_from_entry_id?: number;
  global_replacements?: { from: string; to: string; disabled?: boolean }[] | null;
  mode_replacements?: { from: string; to: string; disabled?: boolean }[] | null;
  collections?: { id: string; name: string }[];
  duration_ms?: number;
}

export function entryText(e: HistoryEntry): string {
  return e.processed_text || e.replacement_text || e.raw_text || "";
}

const sourceLabels: Record<string, string> = {
  voice: "Voice",
  text: "Text",
  transcribe: "Transcribe",
  quick_capture: "Quick Capture",
};

export function sourceLabel(source: string | undefined): string {
  if (!source) return "Unknown";
  return sourceLabels[source] ?? source;
}

export function llmLabel(e: HistoryEntry): string {
  if (e.llm_provider && e.llm_model) return `${e.llm_provider} · ${e.llm_model}`;
  if (e.llm_provider) return e.llm_provider;
  return e.llm_enabled ? "Enabled" : "Disabled";
}

export function modeSourceLabel(kind: string | undefined): string {
  if (kind === "community") return "Community mode package";
  if (kind === "local") return "Local mode";
  return "Unknown";
}

// A replacement rule as the details list it.
export function ruleLine(r: { from: string; to: string; disabled?: boolean }): string {
  return `${r.from} → ${r.to}${r.disabled ? " (disabled)" : ""}`;
}

export function packageVersion(version: string | undefined): string {
  return version ? `v${version}` : "Version not set";
}

// After assigning an entry to a collection: `inbox` and any earlier chip of that collection go,
// the new one is added.
export function chipsAfterAssign(chips: { id: string; name: string }[] | undefined, added: { id: string; name: string }) {
  return [...(chips ?? []).filter((c) => c.id !== "inbox" && c.id !== added.id), added];
}
