// @vitest-environment happy-dom
import { render } from "preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Frame } from "../settings/frame";
import { createSettingsStore } from "../settings/store";
import { FakeService } from "./fake_service";

const configAnswer = { body: { config: { model: "small", language: "en" }, ui_preferences: {} } };

function count(service: FakeService, route: string): number {
  return service.requests.filter((r) => `${r.method} ${r.path}` === route).length;
}

let root: HTMLElement;
beforeEach(() => {
  // Routes a test does not set answer 404 text; the failed reads are only logged.
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.useFakeTimers();
  root = document.createElement("div");
  document.body.append(root);
});
afterEach(async () => {
  render(null, root);
  // Preact runs effects from a timer: flush it while it is still fake, or its queue stays
  // stuck for the next test.
  await vi.runOnlyPendingTimersAsync();
  root.remove();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

async function started(service: FakeService, initialSection?: string) {
  service.install();
  const store = createSettingsStore();
  render(<Frame store={store} initialSection={initialSection} />, root);
  // The answers take a few fake milliseconds to arrive (the DOM's Response reads on timers):
  // step 1 ms at a time, so the polling starts within a few ms of where the test begins.
  for (let i = 0; i < 50 && !root.querySelector("h1"); i++) await vi.advanceTimersByTimeAsync(1);
  expect(root.querySelector("h1")).not.toBeNull();
  return store;
}

const title = () => root.querySelector("h1.title")?.textContent;

describe("frame", () => {
  it("polls the pending section every 400 ms and switches to it", async () => {
    const service = new FakeService()
      .on("GET /config", configAnswer)
      .on("GET /navigation/consume", { body: { section: "" } }, { body: { section: "" } }, { body: { section: "history" } }, { body: { section: "" } });
    await started(service);
    expect(title()).toBe("Home");
    expect(count(service, "GET /navigation/consume")).toBe(1); // asked once at start
    await vi.advanceTimersByTimeAsync(350);
    expect(count(service, "GET /navigation/consume")).toBe(1);
    await vi.advanceTimersByTimeAsync(100);
    expect(count(service, "GET /navigation/consume")).toBe(2);
    await vi.advanceTimersByTimeAsync(400);
    expect(title()).toBe("History");
  });

  it("reloads the model catalog and the mode resolution every 1.5 s", async () => {
    const service = new FakeService().on("GET /config", configAnswer).on("GET /models", { body: [] });
    await started(service);
    expect(count(service, "GET /models")).toBe(1);
    await vi.advanceTimersByTimeAsync(1450);
    expect(count(service, "GET /models")).toBe(1);
    await vi.advanceTimersByTimeAsync(100);
    expect([count(service, "GET /models"), count(service, "GET /mode-resolution")]).toEqual([2, 2]);
  });

  it("stops polling when the frame goes away", async () => {
    const service = new FakeService().on("GET /config", configAnswer);
    await started(service);
    render(null, root);
    const before = service.requests.length;
    await vi.advanceTimersByTimeAsync(3000);
    expect(service.requests.length).toBe(before);
  });

  it("a failed first load keeps Loading… and starts nothing", async () => {
    const service = new FakeService().on("GET /config", { status: 200, text: "<html>" }).install();
    render(<Frame store={createSettingsStore()} />, root);
    await vi.advanceTimersByTimeAsync(3000);
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "s", ctrlKey: true }));
    await vi.advanceTimersByTimeAsync(100);
    expect(root.textContent).toBe("Loading…");
    expect(service.requests.map((r) => `${r.method} ${r.path}`)).toEqual(["GET /config"]);
  });

  it("Ctrl+S saves and suppresses the browser's action", async () => {
    const service = new FakeService().on("GET /config", configAnswer).on("POST /config", { status: 204 });
    await started(service);
    const event = new KeyboardEvent("keydown", { key: "s", ctrlKey: true, cancelable: true });
    window.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    await vi.waitFor(() => expect(count(service, "POST /config")).toBe(1));
  });

  it("starts at the link's section; a requested section switches once", async () => {
    const service = new FakeService().on("GET /config", configAnswer);
    const store = await started(service, "transcribe");
    expect(title()).toBe("Transcribe");
    store.state.requestedSection.value = "about";
    await vi.waitFor(() => expect(title()).toBe("About"));
    expect(store.state.requestedSection.value).toBe("");
    // Transcribe stays in the page, hidden.
    const kept = root.querySelector('[data-view="transcribe"]')!.parentElement!;
    expect(kept.hidden).toBe(true);
  });

  it("an unknown start section falls back to Home", async () => {
    await started(new FakeService().on("GET /config", configAnswer), "nope");
    expect(title()).toBe("Home");
  });

  it("showing Modes loads the installed applications once", async () => {
    const service = new FakeService().on("GET /config", configAnswer).on("GET /installed-apps", { body: [{ name: "A" }] });
    await started(service);
    const click = (key: string) => (root.querySelector(`[data-section="${key}"]`) as HTMLButtonElement).click();
    click("modes");
    await vi.waitFor(() => expect(count(service, "GET /installed-apps")).toBe(1));
    click("home");
    click("modes");
    await vi.advanceTimersByTimeAsync(10);
    expect(count(service, "GET /installed-apps")).toBe(1);
  });
});
