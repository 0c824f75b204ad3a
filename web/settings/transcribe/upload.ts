// The batch upload: which files are taken, and the multipart form that POST /transcribe reads.

const baseExtensions = [".wav", ".aiff", ".aif", ".mp3", ".m4a", ".mp4", ".mov", ".m4v", ".aac", ".flac"];
const ffmpegExtensions = [".ogg", ".opus", ".webm", ".mkv"];

export const ignoredWithFFmpeg = "Some files were ignored because their formats are not supported.";
export const ignoredWithoutFFmpeg = "Some files were ignored. OGG, Opus, WebM, and MKV require ffmpeg.";
export const outputFolderNeeded = "Choose an output folder before exporting from Settings uploads.";

export interface UploadFile {
  file: File;
  relativePath: string; // inside a chosen folder, else ""
}

function extensionOf(name: string): string {
  const base = name.slice(name.lastIndexOf("/") + 1);
  const dot = base.lastIndexOf(".");
  return dot > 0 ? base.slice(dot).toLowerCase() : "";
}

export function isAcceptedFile(name: string, ffmpegAvailable: boolean): boolean {
  const ext = extensionOf(name);
  if (ext === "") return true;
  return baseExtensions.includes(ext) || (ffmpegAvailable && ffmpegExtensions.includes(ext));
}

export function ignoredMessage(ffmpegAvailable: boolean): string {
  return ffmpegAvailable ? ignoredWithFFmpeg : ignoredWithoutFFmpeg;
}

function keyOf(f: UploadFile): string {
  return JSON.stringify([f.file.name, f.file.size, f.file.lastModified, f.relativePath]);
}

// The list with the accepted new files added once each; `ignored` when some were dropped.
export function addFiles(
  list: UploadFile[],
  incoming: UploadFile[],
  ffmpegAvailable: boolean,
): { files: UploadFile[]; ignored: string } {
  const seen = new Set(list.map(keyOf));
  const files = [...list];
  let dropped = false;
  for (const f of incoming) {
    if (!isAcceptedFile(f.relativePath || f.file.name, ffmpegAvailable)) {
      dropped = true;
      continue;
    }
    const key = keyOf(f);
    if (seen.has(key)) continue;
    seen.add(key);
    files.push(f);
  }
  return { files, ignored: dropped ? ignoredMessage(ffmpegAvailable) : "" };
}

export interface UploadOptions {
  mode: string;
  model: string;
  outputDir: string;
  formats: string[]; // among "srt", "vtt", "json", "md"
  saveHistory: boolean;
  llmCleanup: boolean;
}

export function cleanupApplies(formats: string[]): boolean {
  return formats.includes("json") || formats.includes("md");
}

// Why "Transcribe Batch" cannot run now: "" when it can.
export function batchBlock(files: UploadFile[], running: boolean, o: UploadOptions): "no-files" | "running" | "output-dir" | "" {
  if (files.length === 0) return "no-files";
  if (running) return "running";
  if (o.formats.length > 0 && o.outputDir.trim() === "") return "output-dir";
  return "";
}

export function buildUploadForm(files: UploadFile[], o: UploadOptions): FormData {
  const form = new FormData();
  for (const f of files) form.append("files", f.file, f.relativePath || f.file.name);
  if (o.mode) form.append("mode", o.mode);
  if (o.model) form.append("model", o.model);
  if (o.outputDir.trim()) form.append("output_dir", o.outputDir.trim());
  for (const format of o.formats) form.append("format", format);
  form.append("save_history", o.saveHistory ? "true" : "false");
  form.append("llm_cleanup", o.llmCleanup && cleanupApplies(o.formats) ? "true" : "false");
  return form;
}
