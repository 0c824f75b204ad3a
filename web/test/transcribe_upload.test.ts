import { describe, expect, it } from "vitest";
import {
  addFiles,
  batchBlock,
  buildUploadForm,
  ignoredWithFFmpeg,
  ignoredWithoutFFmpeg,
  isAcceptedFile,
  type UploadFile,
  type UploadOptions,
} from "../settings/transcribe/upload";

const file = (name: string, relativePath = "", size = 3, lastModified = 1): UploadFile => ({
  file: new File([new Uint8Array(size)], name, { lastModified }),
  relativePath,
});
const options = (over: Partial<UploadOptions> = {}): UploadOptions => ({
  mode: "",
  model: "",
  outputDir: "",
  formats: [],
  saveHistory: true,
  llmCleanup: true,
  ...over,
});

describe("accepted files", () => {
  it.each([
    ["a.wav", true, true],
    ["b.MP3", true, true],
    ["c.aif", true, true],
    ["d.m4v", true, true],
    ["e.flac", true, true],
    ["f.ogg", false, true],
    ["g.opus", false, true],
    ["h.webm", false, true],
    ["i.mkv", false, true],
    ["notes.txt", false, false],
    ["README", true, true],
    [".hidden", true, true],
  ])("%s: without ffmpeg %s, with %s", (name, without, withFF) => {
    expect(isAcceptedFile(name, false)).toBe(without);
    expect(isAcceptedFile(name, true)).toBe(withFF);
  });

  it("drops others with the message that fits, and adds a file once", () => {
    const first = addFiles([], [file("a.wav"), file("b.ogg"), file("a.wav")], false);
    expect(first.files.map((f) => f.file.name)).toEqual(["a.wav"]);
    expect(first.ignored).toBe(ignoredWithoutFFmpeg);
    const second = addFiles(first.files, [file("b.ogg"), file("c.txt"), file("a.wav", "", 4)], true);
    expect(second.files.map((f) => [f.file.name, f.file.size])).toEqual([
      ["a.wav", 3],
      ["b.ogg", 3],
      ["a.wav", 4],
    ]);
    expect(second.ignored).toBe(ignoredWithFFmpeg);
    expect(addFiles(second.files, [file("a.wav", "x/a.wav")], true).files).toHaveLength(4);
  });
});

describe("the upload form", () => {
  function fields(form: FormData) {
    return [...form.entries()].map(([k, v]) => [k, typeof v === "string" ? v : (v as File).name]);
  }

  it("names folder files by their relative paths", () => {
    const form = buildUploadForm([file("a.wav", "talks/day1/a.wav"), file("b.mp3")], options({ mode: "notes", model: "small" }));
    expect(fields(form)).toEqual([
      ["files", "talks/day1/a.wav"],
      ["files", "b.mp3"],
      ["mode", "notes"],
      ["model", "small"],
      ["save_history", "true"],
      ["llm_cleanup", "false"],
    ]);
  });

  it.each([
    [["srt", "vtt"], true, "false"],
    [["srt", "json"], true, "true"],
    [["md"], true, "true"],
    [["md"], false, "false"],
    [[], true, "false"],
  ])("formats %j with clean-up %s send llm_cleanup %s", (formats, cleanup, want) => {
    const form = buildUploadForm([file("a.wav")], options({ formats, llmCleanup: cleanup, outputDir: " /out ", saveHistory: false }));
    expect(form.getAll("format")).toEqual(formats);
    expect(form.get("llm_cleanup")).toBe(want);
    expect(form.get("save_history")).toBe("false");
    expect(form.get("output_dir")).toBe("/out");
  });

  it.each([
    [[], false, options(), "no-files"],
    [[file("a.wav")], true, options(), "running"],
    [[file("a.wav")], false, options({ formats: ["srt"] }), "output-dir"],
    [[file("a.wav")], false, options({ formats: ["srt"], outputDir: "/out" }), ""],
    [[file("a.wav")], false, options(), ""],
  ])("blocks: %#", (files, running, o, want) => {
    expect(batchBlock(files, running, o)).toBe(want);
  });
});
