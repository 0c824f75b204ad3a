// Reading a batch job's answer: what the Batch tab shows.

export interface FileStatus {
  id: string;
  name: string;
  stage: string;
  progress: number;
  error?: string;
  result?: { text: string; mode: string; model: string; artifacts?: { format: string; path: string }[] };
}

export interface BatchStatus {
  job_id?: string;
  stage: string;
  progress: number;
  message?: string;
  total?: number;
  completed: number;
  succeeded: number;
  failed: number;
  done: boolean;
  error?: string;
  files: FileStatus[] | null;
}

const stageLabels: Record<string, string> = {
  queued: "Queued",
  decoding: "Decoding",
  transcribing: "Transcribing",
  cleaning_up: "Cleaning up",
  done: "Done",
  error: "Error",
};

export function stageLabel(stage: string): string {
  return stageLabels[stage] ?? "Working";
}

// "done" or "error" once the job has finished: an error with no file done well is a failure.
export function batchOutcome(s: BatchStatus): "working" | "done" | "error" {
  if (!s.done) return "working";
  return s.error && !(s.succeeded > 0) ? "error" : "done";
}

// The bar's width in percent: full when done, empty on error, else the progress, at least 4.
export function barPercent(s: BatchStatus): number {
  const outcome = batchOutcome(s);
  if (outcome === "done") return 100;
  if (outcome === "error") return 0;
  return Math.max(4, Math.round((s.progress || 0) * 100));
}
