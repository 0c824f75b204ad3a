// The words of a watched folder's card.

export interface FolderStatus {
  id: string;
  total_files: number;
  transcribed_files: number;
  pending_files: number;
  latest_timestamp?: string;
  history_available: boolean;
  error?: string;
}

export function statusLabel(s: FolderStatus | undefined): string {
  if (!s) return "Status after save";
  if (s.error) return "Folder unavailable";
  if (!s.history_available) return "History unavailable";
  if (s.total_files === 0) return "No supported files";
  if (s.pending_files > 0) return `${s.pending_files} pending`;
  return "Up to date";
}

export function coverageLine(s: FolderStatus | undefined, formatTime: (t: string) => string): string {
  if (!s) return "Save the settings to see this folder's coverage.";
  if (s.error) return s.error;
  if (!s.history_available) return `${s.total_files} supported files found.`;
  const base = `${s.transcribed_files}/${s.total_files} transcribed`;
  return s.latest_timestamp ? `${base} · Last processed ${formatTime(s.latest_timestamp)}` : base;
}

export function llmLine(folder: { llm_cleanup?: boolean; export_formats?: string[] }): string {
  const formats = folder.export_formats ?? [];
  if (!formats.includes("json") && !formats.includes("md")) return "JSON or Markdown";
  return folder.llm_cleanup !== false ? "On" : "Off";
}
