// @vitest-environment happy-dom
import { render } from "preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { HistoryView } from "../settings/history/history_view";
import { createSettingsStore } from "../settings/store";
import { FakeService } from "./fake_service";

function entry(id: number, over: Record<string, unknown> = {}) {
  return { id, timestamp: "2026-03-02T12:00:00Z", mode_id: "standard", mode_name: "Standard", source: "voice", raw_text: `entry ${id}`, ...over };
}
function listAnswer(entries: unknown[], over: Record<string, unknown> = {}) {
  return { body: { entries, total: entries.length, pages: 1, page: 1, page_size: 25, modes: ["Standard"], collections: [{ id: "inbox", name: "Inbox" }, { id: "c1", name: "Work" }], ...over } };
}
const available = { body: { history_available: true, newest_id: 3, total: 3 } };

let root: HTMLElement;
beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "error").mockImplementation(() => {});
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

async function tick(ms = 1, times = 30) {
  for (let i = 0; i < times; i++) await vi.advanceTimersByTimeAsync(ms);
}
async function mount(service: FakeService) {
  service.install();
  const store = createSettingsStore();
  store.state.config.value = { max_history_entries: 0, modes: [] } as never;
  render(<HistoryView store={store} />, root);
  await tick();
  return store;
}
const listRequests = (s: FakeService) => s.requests.filter((r) => r.method === "GET" && r.path.startsWith("/history?"));
function input(selector: string, value: string) {
  const el = root.querySelector(selector) as HTMLInputElement;
  el.value = value;
  el.dispatchEvent(new Event("input", { bubbles: true }));
}
function choose(label: string, value: string) {
  const el = root.querySelector(`select[aria-label="${label}"]`) as HTMLSelectElement;
  el.value = value;
  el.dispatchEvent(new Event("change", { bubbles: true }));
}
const click = (text: string) => {
  const b = [...root.querySelectorAll("button")].find((x) => x.textContent === text);
  if (!b) throw new Error(`no button ${text}`);
  b.click();
};

describe("HistoryView", () => {
  it("shows the recovery gate instead of the list", async () => {
    const service = new FakeService().on("GET /history/status", {
      body: { history_available: false, issue_message: "database is locked", report_path: "/r.json", db_path: "/h.db", newest_id: 0, total: 0 },
    });
    await mount(service);
    expect(root.querySelector("h2")!.textContent).toBe("History needs recovery");
    expect(root.textContent).toContain("database is locked");
    expect([...root.querySelectorAll("button")].map((b) => b.textContent)).toEqual(["Copy report path", "Copy DB path", "Retry"]);
    expect(listRequests(service)).toHaveLength(0);
  });

  it("searches once, 300 ms after the last key, from page 1", async () => {
    const service = new FakeService().on("GET /history/status", available).on("GET /history", listAnswer([entry(1)]));
    await mount(service);
    expect(listRequests(service).map((r) => r.path)).toEqual(["/history?page=1&page_size=25"]);
    input('input[type="search"]', "m");
    await vi.advanceTimersByTimeAsync(100);
    input('input[type="search"]', "mee");
    await vi.advanceTimersByTimeAsync(299);
    expect(listRequests(service)).toHaveLength(1);
    await tick();
    expect(listRequests(service).map((r) => r.path)).toEqual(["/history?page=1&page_size=25", "/history?page=1&page_size=25&q=mee"]);
    expect(root.querySelector(".filtered-view")!.textContent).toContain("Search: mee");
  });

  it("a custom range with one date sends nothing and says why", async () => {
    const service = new FakeService().on("GET /history/status", available).on("GET /history", listAnswer([entry(1)]));
    await mount(service);
    choose("Date", "custom");
    await tick();
    input('input[aria-label="Start date"]', "2026-03-01");
    await tick();
    expect(root.querySelector(".field-error")!.textContent).toBe("Choose both start and end dates.");
    expect(listRequests(service)).toHaveLength(1);
    input('input[aria-label="End date"]', "2026-02-01");
    await tick();
    expect(root.querySelector(".field-error")!.textContent).toBe("Start date must be on or before end date.");
    input('input[aria-label="End date"]', "2026-03-05");
    await tick();
    expect(listRequests(service).at(-1)!.path).toBe("/history?page=1&page_size=25&range=2026-03-01%2F2026-03-05");
  });

  it("offers new entries when the status grows, and reloads them", async () => {
    const service = new FakeService()
      .on("GET /history/status", available, available, { body: { history_available: true, newest_id: 5, total: 5 } })
      .on("GET /history", listAnswer([entry(1)]), listAnswer([entry(5), entry(4), entry(1)]));
    await mount(service);
    expect(root.querySelector(".new-entries")).toBeNull();
    await vi.advanceTimersByTimeAsync(5000);
    await tick();
    expect(root.querySelector(".new-entries")!.textContent).toContain("New history entries are available (2)");
    click("Reload history");
    await tick();
    expect(root.querySelectorAll("tbody tr")).toHaveLength(3);
    expect(root.querySelector(".new-entries")).toBeNull();
  });

  it("deleting every entry of the last page shows the page before", async () => {
    const page2 = [26, 27, 28, 29, 30].map((id) => entry(id));
    const service = new FakeService()
      .on("GET /history/status", available)
      .on("GET /history", listAnswer(Array.from({ length: 25 }, (_, i) => entry(i + 1)), { total: 30, pages: 2 }), listAnswer(page2, { total: 30, pages: 2, page: 2 }), listAnswer([entry(1)], { total: 25 }))
      .on("DELETE /history/26", { status: 204 }).on("DELETE /history/27", { status: 204 }).on("DELETE /history/28", { status: 204 })
      .on("DELETE /history/29", { status: 204 }).on("DELETE /history/30", { status: 204 });
    await mount(service);
    click("2");
    await tick();
    (root.querySelector('input[aria-label="Select page"]') as HTMLInputElement).click();
    await tick();
    click("Delete");
    await tick();
    expect(root.querySelector('[role="dialog"] h2')!.textContent).toBe("Delete Selected Transcripts?");
    (root.querySelector('[role="dialog"] .button.primary') as HTMLButtonElement).click();
    await tick();
    expect(service.requests.filter((r) => r.method === "DELETE").map((r) => r.path)).toEqual([
      "/history/26", "/history/27", "/history/28", "/history/29", "/history/30",
    ]);
    expect(listRequests(service).map((r) => r.path).at(-1)).toBe("/history?page=1&page_size=25");
  });

  it("assigning an inbox entry drops its inbox chip at once", async () => {
    const service = new FakeService()
      .on("GET /history/status", available)
      .on("GET /history", listAnswer([entry(7, { collections: [{ id: "inbox", name: "Inbox" }] })]))
      .on("POST /collections/c1/items", { body: { added: 1 } });
    await mount(service);
    click("View");
    await tick();
    click("Collections");
    await tick();
    const chips = () => [...root.querySelectorAll('[data-testid="entry-collections"] .chip')].map((c) => c.getAttribute("data-collection"));
    expect(chips()).toEqual(["inbox"]);
    click("Add to Work");
    await tick();
    expect(chips()).toEqual(["c1"]);
    expect(service.bodies("POST /collections/c1/items")).toEqual([{ ids: [7] }]);
  });

  it("Unlimited remembers the limit", async () => {
    const service = new FakeService().on("GET /history/status", available).on("GET /history", listAnswer([]));
    const store = await mount(service);
    store.state.config.value = { ...store.state.config.value!, max_history_entries: 2000 };
    await tick();
    const unlimited = [...root.querySelectorAll('.retention input[type="checkbox"]')][0] as HTMLInputElement;
    unlimited.click();
    await tick();
    expect(store.state.config.value!.max_history_entries).toBe(0);
    unlimited.click();
    await tick();
    expect(store.state.config.value!.max_history_entries).toBe(2000);
  });
});

describe("HistoryView entry actions", () => {
  it("reprocess opens the new entry and names its source", async () => {
    const service = new FakeService()
      .on("GET /history/status", available)
      .on("GET /history", listAnswer([entry(4)]))
      .on("POST /history/4/reprocess", { body: { entry: entry(9, { raw_text: "again", reprocessed_from_entry_id: 4 }), created_from_id: 4 } });
    await mount(service);
    click("View");
    await tick();
    click("Run with another mode");
    await tick();
    click("Run");
    await tick();
    expect(service.bodies("POST /history/4/reprocess")).toEqual([
      { mode_source: "original", mode_ref: "", replacement_source: "original", llm_mode: "original" },
    ]);
    expect(root.querySelector(".view-note")!.textContent).toBe("Created a new history entry from #4.");
    expect(root.querySelector('[role="dialog"] h2')!.textContent).toBe("Entry #9");
  });

  it("compare shows both sides, and View parent opens the parent", async () => {
    const child = entry(9, { raw_text: "child text", reprocessed_from_entry_id: 4 });
    const service = new FakeService()
      .on("GET /history/status", available)
      .on("GET /history", listAnswer([child]))
      .on("GET /history/9/compare", { body: { entry: child, base_entry: entry(4, { raw_text: "parent text" }) } });
    await mount(service);
    click("View");
    await tick();
    click("Compare");
    await tick();
    expect([...root.querySelectorAll(".compare-side h3")].map((h) => h.textContent)).toEqual(["Current Entry", "Parent Entry"]);
    click("Back to details");
    await tick();
    click("View parent");
    await tick();
    expect(root.querySelector('[role="dialog"] h2')!.textContent).toBe("Entry #4");
  });

  it("a failed reprocess without text says so", async () => {
    const service = new FakeService()
      .on("GET /history/status", available)
      .on("GET /history", listAnswer([entry(4)]))
      .on("POST /history/4/reprocess", { status: 400, text: "" });
    await mount(service);
    click("View");
    await tick();
    click("Run with another mode");
    await tick();
    click("Run");
    await tick();
    expect(root.querySelector('[role="dialog"] [role="alert"]')!.textContent).toBe("Reprocess failed.");
  });

  it("a row menu closes on Escape and on a click outside; its Delete asks first", async () => {
    const service = new FakeService()
      .on("GET /history/status", available)
      .on("GET /history", listAnswer([entry(4), entry(5)]))
      .on("DELETE /history/5", { status: 204 });
    await mount(service);
    const menu = () => root.querySelector('[role="menu"]');
    const open = (id: number) => (root.querySelector(`[aria-label="More actions for entry ${id}"]`) as HTMLButtonElement).click();
    open(5);
    await tick();
    expect([...menu()!.querySelectorAll("button")].map((b) => b.textContent)).toEqual(["Copy", "Reprocess", "Delete"]);
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    await tick();
    expect(menu()).toBeNull();
    open(5);
    await tick();
    document.body.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    await tick();
    expect(menu()).toBeNull();

    open(5);
    await tick();
    click("Delete");
    await tick();
    expect(service.requests.filter((r) => r.method === "DELETE")).toHaveLength(0);
    expect(root.querySelector('[role="dialog"]')!.textContent).toContain("Delete Transcript?");
    ([...root.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent === "Delete") as HTMLButtonElement).click();
    await tick();
    expect(service.requests.filter((r) => r.method === "DELETE").map((r) => r.path)).toEqual(["/history/5"]);
    expect(listRequests(service).length).toBe(2);
  });

  it("the menu's Compare and Reprocess open the details at that step", async () => {
    const child = entry(9, { raw_text: "child text", reprocessed_from_entry_id: 4 });
    const service = new FakeService()
      .on("GET /history/status", available)
      .on("GET /history", listAnswer([child]))
      .on("GET /history/9/compare", { body: { entry: child, base_entry: entry(4, { raw_text: "parent text" }) } });
    await mount(service);
    (root.querySelector('[aria-label="More actions for entry 9"]') as HTMLButtonElement).click();
    await tick();
    click("Compare");
    await tick();
    expect([...root.querySelectorAll(".compare-side h3")].map((h) => h.textContent)).toEqual(["Current Entry", "Parent Entry"]);
    click("Close");
    await tick();
    (root.querySelector('[aria-label="More actions for entry 9"]') as HTMLButtonElement).click();
    await tick();
    click("Reprocess");
    await tick();
    expect(root.querySelector('select[aria-label="Reprocess mode"]')).not.toBeNull();
  });

  it("details show the mode snapshot, processing facts and both rule lists", async () => {
    const e = entry(7, {
      mode_id: "notes",
      mode_translate: true,
      mode_vocabulary: ["Talvor", "Lisbon"],
      mode_prompt: "Write it as notes.",
      duration_ms: 2500,
      processing_version: 2,
      reprocessed_from_entry_id: 3,
      global_replacements: [{ from: "gee mail", to: "Gmail" }],
      mode_replacements: null,
    });
    const service = new FakeService().on("GET /history/status", available).on("GET /history", listAnswer([e]));
    await mount(service);
    click("View");
    await tick();
    const facts = (block: string) =>
      [...root.querySelectorAll(`[data-block="${block}"] dt`)].map((dt) => `${dt.textContent}: ${dt.nextElementSibling!.textContent}`);
    expect(facts("mode-snapshot")).toEqual(["Stable id: notes", "Translate: On", "Vocabulary: Talvor, Lisbon", "Mode prompt: Write it as notes."]);
    expect(facts("processing")).toEqual(expect.arrayContaining(["Source: Voice", "Duration: 2.5 s", "Processing version: 2", "Reprocessed from: #3"]));
    const rules = root.querySelector('[data-block="replacements"]')!;
    expect([...rules.querySelectorAll("h4")].map((h) => `${h.textContent}: ${h.nextElementSibling!.textContent}`)).toEqual([
      "Global rules: gee mail → Gmail",
      "Mode rules: None",
    ]);
  });
});
