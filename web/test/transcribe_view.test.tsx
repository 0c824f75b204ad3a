// @vitest-environment happy-dom
import { render } from "preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createSettingsStore } from "../settings/store";
import { TranscribeView } from "../settings/transcribe/transcribe_view";
import { FakeService } from "./fake_service";

let root: HTMLElement;
beforeEach(() => {
  vi.useFakeTimers();
  root = document.createElement("div");
  document.body.append(root);
});
afterEach(() => {
  render(null, root);
  root.remove();
  vi.useRealTimers();
  vi.unstubAllGlobals();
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
    expect(service.requests).toHaveLength(0);
  });
});
