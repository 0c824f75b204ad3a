// @vitest-environment happy-dom
import { render } from "preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CollectionsView } from "../settings/collections/collections_view";
import { createSettingsStore } from "../settings/store";
import { FakeService } from "./fake_service";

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

// Effects run after paint (a frame, or 100 ms at the latest): step the fake clock past that.
async function tick(times = 30) {
  for (let i = 0; i < times; i++) await vi.advanceTimersByTimeAsync(5);
}
const lists = { body: { collections: [{ id: "work", name: "Work" }, { id: "inbox", name: "Inbox", is_builtin: true }], count: 2 } };
const items = { body: { entries: [{ id: 5, timestamp: "2026-03-02T12:00:00Z", raw_text: "idea" }], total: 1, pages: 1, page: 1, page_size: 50 } };
function service() {
  return new FakeService()
    .on("GET /collections", lists)
    .on("GET /collections/inbox/items", items)
    .on("GET /collections/work/items", items)
    .on("GET /collection-rules", { body: { rules: [{ id: "r1", collection_id: "inbox", enabled: true, rule_type: "source_match", rule_config: '{"sources":["voice"]}' }], count: 1 } })
    .on("GET /collections/inbox/summary", { status: 404, text: "no summary\n" })
    .on("GET /collections/inbox/related", { body: { related_collections: [], count: 0 } })
    .on("GET /collections/inbox/semantic-profile", { status: 404, text: "sql: no rows in result set\n" });
}
function mount(s: FakeService, backend = "none", shown = true) {
  s.install();
  const store = createSettingsStore();
  store.state.llmBackend.value = backend;
  const view = (visible: boolean) => render(<CollectionsView store={store} shown={visible} />, root);
  view(shown);
  return view;
}
const click = (text: string) => [...root.querySelectorAll("button")].find((b) => b.textContent?.startsWith(text))!.click();
const count = (s: FakeService, path: string) => s.requests.filter((r) => r.path.split("?")[0] === path).length;

describe("CollectionsView", () => {
  it("selects the inbox first and loads its items, rules and summary", async () => {
    const s = service();
    mount(s);
    await tick();
    expect(root.querySelector(".nav-item.active")!.textContent).toContain("Inbox");
    expect(s.requests.map((r) => r.path)).toEqual(
      expect.arrayContaining(["/collections", "/collections/inbox/items?page=1&page_size=50", "/collection-rules?collection_id=inbox", "/collections/inbox/summary"]),
    );
    expect(root.querySelector(".rules")!.textContent).toContain("Source is Voice");
    expect(root.querySelector(".collection-summary")!.textContent).toBe("No summary yet.");
    expect(root.querySelector('[role="alert"]')).toBeNull();
  });

  it("a change event reloads everything when shown, and only on showing again when hidden", async () => {
    const s = service();
    const view = mount(s);
    await tick();
    const before = count(s, "/collections/inbox/items");
    window.dispatchEvent(new CustomEvent("talvor:collections-changed", { detail: { action: "create" } }));
    await tick();
    expect(count(s, "/collections/inbox/items")).toBe(before + 1);

    view(false);
    await tick();
    window.dispatchEvent(new CustomEvent("talvor:collections-changed", { detail: { action: "delete" } }));
    await tick();
    expect(count(s, "/collections/inbox/items")).toBe(before + 1);
    view(true);
    await tick();
    expect(count(s, "/collections/inbox/items")).toBe(before + 2);
  });

  it("AI review is off without a clean-up backend", async () => {
    mount(service(), "none");
    await tick();
    const ai = [...root.querySelectorAll("button")].find((b) => b.textContent === "Review with AI")!;
    expect(ai.disabled).toBe(true);
    expect(root.querySelector(".inbox-review")!.textContent).toContain("Configure an LLM cleanup engine to enable AI review.");
  });

  it("AI review shows its error; moving and skipping items", async () => {
    const s = service()
      .on("POST /collections/inbox/review", {
        body: {
          items: [
            { entry: { id: 5, raw_text: "idea one" }, ai_suggestions: [{ no_match: true }], local_suggestions: [{ collection_id: "work", collection: { id: "work", name: "Work" }, score: 0.5 }] },
            { entry: { id: 6, raw_text: "idea two" }, local_suggestions: [] },
          ],
          count: 2,
          ai: { requested: true, available: false, error: "No LLM provider is configured." },
        },
      })
      .on("POST /collections/work/items", { body: { changed: 1 } });
    mount(s, "ollama");
    await tick();
    click("Review with AI");
    await tick();
    expect(s.bodies("POST /collections/inbox/review")).toEqual([{ limit: 10, include_ai: true }]);
    expect(root.querySelector(".inbox-review .field-error")!.textContent).toBe("No LLM provider is configured.");
    expect(root.querySelectorAll(".review-item")).toHaveLength(2);
    expect(root.querySelector(".review-item")!.textContent).toContain("AI found no matching collection.");
    click("Work · Suggested collection · 50%");
    await tick();
    expect(s.bodies("POST /collections/work/items")).toEqual([{ ids: [5] }]);
    expect(root.querySelectorAll(".review-item")).toHaveLength(1);
    click("Skip");
    await tick();
    expect(root.querySelectorAll(".review-item")).toHaveLength(0);
  });

  it("a rule is switched off with its type and parsed settings", async () => {
    const s = service().on("PATCH /collection-rules/r1", { body: {} });
    mount(s);
    await tick();
    (root.querySelector('[data-rule="r1"] input') as HTMLInputElement).click();
    await tick();
    expect(s.bodies("PATCH /collection-rules/r1")).toEqual([
      { collection_id: "inbox", enabled: false, rule_type: "source_match", rule_config: { sources: ["voice"] } },
    ]);
  });
});

describe("CollectionsView side panels", () => {
  const months = ["2025-11", "2026-02", "2025-12", "2026-01"].map((month, i) => ({ month, count: i + 1 }));
  const related = (n: number) =>
    Array.from({ length: n }, (_, i) => ({ collection: { id: `c${i}`, name: `Collection ${i}` }, score: 0.5, shared_items: i + 1, total_items: 10 }));

  it("shows related collections, the profile's terms and its last three months, and Rebuild reloads them", async () => {
    const terms = ["budget", "review", "agenda", "design", "sync", "offsite", "quarter", "numbers", "extra"];
    const s = service()
      .on("GET /collections/inbox/related", { body: { related_collections: related(2) } })
      .on("GET /collections/inbox/semantic-profile", { body: { top_terms: terms, timeline: months } })
      .on("POST /semantic/rebuild", { body: { indexed: 3 } });
    mount(s);
    await tick();
    expect(s.requests.map((r) => r.path)).toEqual(expect.arrayContaining(["/collections/inbox/related?limit=5", "/collections/inbox/semantic-profile"]));
    expect([...root.querySelectorAll(".related-collections li")].map((li) => li.textContent)).toEqual([
      "Collection 0 1 of 10 shared",
      "Collection 1 2 of 10 shared",
    ]);
    expect([...root.querySelectorAll(".semantic-profile .chip")].map((c) => c.textContent)).toEqual(terms.slice(0, 8));
    expect([...root.querySelectorAll(".semantic-profile .timeline li")].map((li) => li.textContent)).toEqual([
      "2025-12: 3 items",
      "2026-01: 4 items",
      "2026-02: 2 items",
    ]);
    const before = count(s, "/collections/inbox/semantic-profile");
    click("Rebuild");
    await tick();
    expect(s.requests.filter((r) => r.method === "POST").map((r) => r.path)).toEqual(["/semantic/rebuild"]);
    expect(count(s, "/collections/inbox/semantic-profile")).toBe(before + 1);
    expect(count(s, "/collections/inbox/related")).toBe(2);
    expect(root.querySelector('[role="alert"]')).toBeNull();
  });

  it("no profile reads as such; failures show their fixed texts", async () => {
    const s = service().on("GET /collections/inbox/related", { status: 500, text: "" }).on("POST /semantic/rebuild", { status: 500, text: "" });
    mount(s);
    await tick();
    expect(root.querySelector(".semantic-profile")!.textContent).toContain("No semantic profile yet.");
    expect(root.querySelector('[role="alert"]')!.textContent).toBe("Related collections failed to load.");
    click("Rebuild");
    await tick();
    expect(root.querySelector('[role="alert"]')!.textContent).toBe("Semantic index rebuild failed.");
  });

  it("a related collection selects that collection", async () => {
    const s = service().on("GET /collections/inbox/related", { body: { related_collections: [{ collection: { id: "work", name: "Work" }, score: 1, shared_items: 1, total_items: 1 }] } });
    mount(s);
    await tick();
    (root.querySelector('[data-related="work"]') as HTMLButtonElement).click();
    await tick();
    expect(root.querySelector(".nav-item.active")!.textContent).toContain("Work");
    expect(count(s, "/collections/work/items")).toBe(1);
  });
});

describe("CollectionsView rule editor", () => {
  it("creates a keyword rule, and reads a rule back into the editor", async () => {
    const s = service().on("POST /collection-rules", { body: { id: "r2" } }).on("PATCH /collection-rules/r1", { body: {} });
    mount(s);
    await tick();
    click("Add rule");
    await tick();
    const keywords = root.querySelector('textarea[aria-label="Keywords"]') as HTMLTextAreaElement;
    keywords.value = "todo, fix";
    keywords.dispatchEvent(new Event("input", { bubbles: true }));
    await tick();
    click("Save rule");
    await tick();
    expect(s.bodies("POST /collection-rules")).toEqual([
      { collection_id: "inbox", enabled: true, rule_type: "keyword_match", rule_config: { keywords: ["todo", "fix"], match: "any", case_sensitive: false } },
    ]);

    ([...root.querySelectorAll('[data-rule="r1"] button')].find((b) => b.textContent === "Edit") as HTMLButtonElement).click();
    await tick();
    expect((root.querySelector('select[aria-label="Rule type"]') as HTMLSelectElement).value).toBe("source_match");
    const voice = [...root.querySelectorAll(".rule-editor label")].find((l) => l.textContent?.trim() === "Voice")!.querySelector("input")!;
    expect(voice.checked).toBe(true);
    click("Save rule");
    await tick();
    expect(s.bodies("PATCH /collection-rules/r1")).toEqual([
      { collection_id: "inbox", enabled: true, rule_type: "source_match", rule_config: { sources: ["voice"] } },
    ]);
  });
});
