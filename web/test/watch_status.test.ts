import { describe, expect, it } from "vitest";
import { slugify } from "../settings/slug";
import { coverageLine, llmLine, statusLabel, type FolderStatus } from "../settings/transcribe/watch_status";

const s = (over: Partial<FolderStatus>): FolderStatus => ({
  id: "w", total_files: 4, transcribed_files: 4, pending_files: 0, history_available: true, ...over,
});

describe("watched folder card", () => {
  it.each([
    [undefined, "Status after save", "Save the settings to see this folder's coverage."],
    [s({ error: "folder missing" }), "Folder unavailable", "folder missing"],
    [s({ history_available: false, transcribed_files: 0 }), "History unavailable", "4 supported files found."],
    [s({ total_files: 0, transcribed_files: 0 }), "No supported files", "0/0 transcribed"],
    [s({ pending_files: 3, transcribed_files: 1 }), "3 pending", "1/4 transcribed"],
    [s({ latest_timestamp: "T" }), "Up to date", "4/4 transcribed · Last processed <T>"],
  ])("%o", (status, label, coverage) => {
    expect(statusLabel(status)).toBe(label);
    expect(coverageLine(status, (t) => `<${t}>`)).toBe(coverage);
  });

  it.each([
    [{ llm_cleanup: true, export_formats: ["srt"] }, "JSON or Markdown"],
    [{ llm_cleanup: true, export_formats: ["md"] }, "On"],
    [{ llm_cleanup: false, export_formats: ["json"] }, "Off"],
    [{ export_formats: ["json"] }, "On"],
  ])("LLM line %o", (folder, want) => {
    expect(llmLine(folder)).toBe(want);
  });

  it.each([
    ["Meeting Notes", "meeting-notes"],
    ["  --Déjà vu!! 2  ", "d-j-vu-2"],
    ["***", ""],
  ])("slug of %s", (name, want) => {
    expect(slugify(name)).toBe(want);
  });
});
