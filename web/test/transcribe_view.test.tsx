// @vitest-environment happy-dom
import { render } from "preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createSettingsStore } from "../settings/store";
import { TranscribeView } from "../settings/transcribe/transcribe_view";
import { FakeService } from "./fake_service";

let root: HTMLElement;
beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.useFakeTimers();
  root = document.createElement("div");
  document.body.append(root);
});
afterEach(() => {
  render(null, root);
  root.remove();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

async function tick(times = 20) {
  for (let i = 0; i < times; i++) await vi.advanceTimersByTimeAsync(1);
}
function mount(service: FakeService, ffmpeg = false) {
  service.install();
  const store = createSettingsStore();
  store.state.config.value = { modes: [{ id: "notes", name: "Notes" }] } as never;
  store.state.transcribeCapabilities.value = { ffmpeg_available: ffmpeg };
  render(<TranscribeView store={store} />, root);
}
async function choose(...names: string[]) {
  const input = root.querySelector('input[aria-label="Choose files"]') as HTMLInputElement;
  Object.defineProperty(input, "files", { value: names.map((n) => new File(["x"], n)), configurable: true });
  input.dispatchEvent(new Event("change", { bubbles: true }));
  await tick();
}
const click = (text: string) => [...root.querySelectorAll("button")].find((b) => b.textContent === text)!.click();
const status = (over: Record<string, unknown>) => ({
  body: { stage: "transcribing", progress: 0.5, completed: 0, succeeded: 0, failed: 0, done: false, total: 2, files: [], ...over },
});

describe("TranscribeView batch", () => {
  it("uploads the files and polls the job at once and every 400 ms until done", async () => {
    const service = new FakeService()
      .on("POST /transcribe", { status: 202, body: { job_id: "job-1" } })
      .on(
        "GET /transcribe/job-1",
        status({}),
        status({ completed: 1, succeeded: 1 }),
        status({
          stage: "done", progress: 1, completed: 2, succeeded: 2, done: true,
          files: [{ id: "file-1", name: "a.wav", stage: "done", progress: 1, result: { text: "Hello <b>there</b>", mode: "Notes", model: "small" } }],
        }),
      );
    mount(service);
    await choose("a.wav", "b.mp3", "c.ogg");
    expect(root.querySelector('[role="alert"]')!.textContent).toBe("Some files were ignored. OGG, Opus, WebM, and MKV require ffmpeg.");
    click("Transcribe Batch");
    await tick();
    const polls = () => service.requests.filter((r) => r.path === "/transcribe/job-1").length;
    expect(polls()).toBe(1);
    await vi.advanceTimersByTimeAsync(400);
    await tick();
    expect(polls()).toBe(2);
    await vi.advanceTimersByTimeAsync(400);
    await tick();
    expect(polls()).toBe(3);
    await vi.advanceTimersByTimeAsync(2000);
    expect(polls()).toBe(3);
    expect(root.querySelector(".batch-stage")!.textContent).toBe("Done");
    expect(root.querySelector(".batch-status")!.getAttribute("data-outcome")).toBe("done");
    expect(root.querySelector(".file-results b")).toBeNull();
    expect(root.textContent).toContain("Results are saved to history.");
    const form = service.requests.find((r) => r.method === "POST")!.body as unknown as FormData;
    expect(form.getAll("files").map((f) => (f as File).name)).toEqual(["a.wav", "b.mp3"]);
    expect(form.get("llm_cleanup")).toBe("false");
  });

  it("a job ending with an error but one file done is shown as done", async () => {
    const service = new FakeService()
      .on("POST /transcribe", { status: 202, body: { job_id: "j" } })
      .on("GET /transcribe/j", status({ stage: "error", done: true, error: "1 file failed", completed: 2, succeeded: 1, failed: 1 }));
    mount(service);
    await choose("a.wav", "b.wav");
    click("Transcribe Batch");
    await tick();
    expect(root.querySelector(".batch-status")!.getAttribute("data-outcome")).toBe("done");
    expect(root.querySelector(".counts")!.textContent).toContain("Failed 1");
    expect(root.querySelector('[role="alert"]')).toBeNull();
  });

  it("a job ending with an error and no success is a failure with its error", async () => {
    const service = new FakeService()
      .on("POST /transcribe", { status: 202, body: { job_id: "j" } })
      .on("GET /transcribe/j", status({ stage: "error", done: true, error: "decoder missing", completed: 1, failed: 1 }));
    mount(service);
    await choose("a.wav");
    click("Transcribe Batch");
    await tick();
    expect(root.querySelector(".batch-status")!.getAttribute("data-outcome")).toBe("error");
    expect(root.querySelector('[role="alert"]')!.textContent).toBe("decoder missing");
  });

  it("exports need an output folder", async () => {
    const service = new FakeService();
    mount(service);
    await choose("a.wav");
    (root.querySelector('.options input[type="checkbox"]') as HTMLInputElement).click();
    await tick();
    click("Transcribe Batch");
    await tick();
    expect(root.querySelector('[role="alert"]')!.textContent).toBe("Choose an output folder before exporting from Settings uploads.");
    expect(service.requests.filter((r) => r.method === "POST")).toHaveLength(0);
  });
});

describe("TranscribeView watched folders", () => {
  const folder = { id: "talks", name: "Talks", path: "/talks", enabled: true, include_subfolders: false, mode_ref: "", model_override: "", output_dir: "", export_formats: ["srt"], llm_cleanup: true };

  function mountWith(service: FakeService, folders: unknown[]) {
    service.install();
    const store = createSettingsStore();
    store.state.config.value = { model: "small", modes: [], watch_folders: folders } as never;
    render(<TranscribeView store={store} />, root);
    return store;
  }

  it("polls the status at once and every 2 s, and labels the card", async () => {
    const service = new FakeService().on(
      "GET /watch-folders/status",
      { body: { folders: [{ id: "talks", total_files: 5, transcribed_files: 2, pending_files: 3, history_available: true }] } },
      { body: { folders: [{ id: "talks", total_files: 5, transcribed_files: 5, pending_files: 0, history_available: true }] } },
    );
    mountWith(service, [folder]);
    click("Watched Folders");
    await tick();
    const label = () => root.querySelector(".folder-status")!.textContent;
    expect(label()).toBe("3 pending");
    await vi.advanceTimersByTimeAsync(2000);
    await tick();
    expect(label()).toBe("Up to date");
    expect(service.requests.filter((r) => r.path === "/watch-folders/status")).toHaveLength(2);
    expect(root.querySelector(".folder")!.textContent).toContain("LLM: JSON or Markdown");
    expect(root.querySelector(".folder")!.textContent).toContain("Top-level only");
  });

  it("adds a folder: checks the fields, saves through the store, cancel removes a new one", async () => {
    const service = new FakeService()
      .on("GET /watch-folders/status", { body: { folders: [] } })
      .on("POST /config", { status: 204 })
      .on("GET /config", { body: { config: { model: "small", watch_folders: [{ ...folder, id: "meeting-notes", name: "Meeting Notes" }] } } });
    const store = mountWith(service, []);
    click("Watched Folders");
    await tick();
    click("Add watch folder");
    await tick();
    click("Save");
    await tick();
    expect([...root.querySelectorAll(".folder-editor .field-error")].map((e) => e.textContent)).toEqual(["Name is required.", "Folder path is required."]);
    expect(service.bodies("POST /config")).toHaveLength(0);
    click("Cancel");
    await tick();
    expect(store.state.config.value!.watch_folders).toEqual([]);

    click("Add watch folder");
    await tick();
    const type = (label: string, value: string) => {
      const el = root.querySelector(`input[aria-label="${label}"]`) as HTMLInputElement;
      el.value = value;
      el.dispatchEvent(new Event("input", { bubbles: true }));
    };
    type("Name", "Meeting Notes");
    await tick();
    expect(root.querySelector(".folder-editor .muted")!.textContent).toBe("ID: meeting-notes");
    type("Folder path", "/notes");
    await tick();
    click("Save");
    await tick(40);
    const [sent] = service.bodies("POST /config") as { watch_folders: { id: string; path: string }[] }[];
    expect(sent.watch_folders.map((f) => [f.id, f.path])).toEqual([["meeting-notes", "/notes"]]);
    expect(root.querySelector(".folder-editor")).toBeNull();
  });

  it("reruns a folder to done and refreshes its status", async () => {
    const service = new FakeService()
      .on("GET /watch-folders/status", { body: { folders: [{ id: "talks", total_files: 1, transcribed_files: 1, pending_files: 0, history_available: true }] } })
      .on("POST /watch-folders/talks/replay", { status: 202, body: { job_id: "rj" } })
      .on("GET /watch-folders/replay/rj", { body: { stage: "transcribing", progress: 0.5, done: false } }, { body: { stage: "done", progress: 1, done: true } });
    mountWith(service, [{ ...folder, export_formats: ["json"] }]);
    click("Watched Folders");
    await tick();
    click("Rerun");
    await tick();
    expect(root.querySelector('[role="dialog"] h2')!.textContent).toBe("Re-transcribe Talks");
    const mode = root.querySelector('select[aria-label="Mode"]') as HTMLSelectElement;
    mode.value = "explicit";
    mode.dispatchEvent(new Event("change", { bubbles: true }));
    await tick();
    const runAgain = () => [...root.querySelectorAll("button")].find((b) => b.textContent === "Run Again")!;
    expect(runAgain().disabled).toBe(true);
    expect(root.textContent).toContain("Choose a live mode before running again.");
    mode.value = "current";
    mode.dispatchEvent(new Event("change", { bubbles: true }));
    await tick();
    const statusCalls = () => service.requests.filter((r) => r.path === "/watch-folders/status").length;
    const before = statusCalls();
    runAgain().click();
    await tick();
    await vi.advanceTimersByTimeAsync(400);
    await tick();
    expect(service.bodies("POST /watch-folders/talks/replay")).toEqual([
      { action: "retranscribe", mode_source: "current", mode_ref: "", replacement_source: "original", llm_mode: "original", model_ref: "" },
    ]);
    expect(root.querySelector('[role="dialog"] .batch-status strong')!.textContent).toBe("Done");
    expect(statusCalls()).toBeGreaterThan(before);
  });
});
