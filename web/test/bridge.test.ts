// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { FakeService } from "./fake_service";

async function bridgeWithToken(token: string | undefined) {
  vi.resetModules();
  if (token === undefined) delete (globalThis as Record<string, unknown>).__TALVOR_SETTINGS_TOKEN__;
  else (globalThis as Record<string, unknown>).__TALVOR_SETTINGS_TOKEN__ = token;
  return import("../settings/bridge");
}

afterEach(() => {
  vi.unstubAllGlobals();
  delete (globalThis as Record<string, unknown>).__TALVOR_SETTINGS_TOKEN__;
});

describe("bridgeFetch", () => {
  it("adds the token header and keeps the caller's headers", async () => {
    const service = new FakeService().on("GET /x", { body: 1 }).install();
    const b = await bridgeWithToken("tok-1");
    await b.bridgeFetch("/x", { headers: { Accept: "text/plain" } });
    expect(service.requests[0].headers.get("X-Talvor-Settings-Token")).toBe("tok-1");
    expect(service.requests[0].headers.get("Accept")).toBe("text/plain");
  });

  it("sends no token header without a token", async () => {
    const service = new FakeService().on("GET /x", { body: 1 }).install();
    const b = await bridgeWithToken(undefined);
    await b.bridgeFetch("/x");
    expect(service.requests[0].headers.has("X-Talvor-Settings-Token")).toBe(false);
  });

  it("reads the token once, when the code loads", async () => {
    const service = new FakeService().on("GET /x", { body: 1 }).install();
    const b = await bridgeWithToken("first");
    (globalThis as Record<string, unknown>).__TALVOR_SETTINGS_TOKEN__ = "second";
    await b.bridgeFetch("/x");
    expect(service.requests[0].headers.get("X-Talvor-Settings-Token")).toBe("first");
  });
});

describe("operations", () => {
  it("post without a body where the route takes none", async () => {
    const service = new FakeService()
      .on("POST /logs/open", { status: 204 })
      .on("POST /pick-folder", { body: { path: "/tmp/a" } })
      .on("POST /semantic/rebuild", { body: {} })
      .on("POST /collections/c%2F1/summary", { body: {} })
      .install();
    const b = await bridgeWithToken("t");
    await b.bridgeOpenLogsFolder();
    expect(await b.bridgePickFolder()).toBe("/tmp/a");
    await b.bridgeRebuildSemanticIndex();
    await b.bridgeGenerateCollectionSummary("c/1");
    expect(service.requests.map((r) => [r.path, r.body, r.headers.has("Content-Type")])).toEqual([
      ["/logs/open", null, false],
      ["/pick-folder", null, false],
      ["/semantic/rebuild", null, false],
      ["/collections/c%2F1/summary", null, false],
    ]);
  });

  it("fail with the answer's text, except the no-check reads", async () => {
    new FakeService()
      .on("GET /collections", { status: 503, text: "history unavailable\n" })
      .on("GET /models", { status: 500, body: [{ id: "x" }] })
      .install();
    const b = await bridgeWithToken("t");
    await expect(b.bridgeListCollections()).rejects.toThrow(/^history unavailable$/);
    expect(await b.bridgeGetModelCatalog()).toEqual([{ id: "x" }]);
  });

  it("save answers an empty text or the failure's text", async () => {
    const service = new FakeService().on("POST /config", { status: 204 }, { status: 500, text: "Push to Talk can't use fn\n" });
    service.install();
    const b = await bridgeWithToken("t");
    expect(await b.bridgeSaveConfig({ a: 1 })).toBe("");
    expect(await b.bridgeSaveConfig({ a: 1 })).toBe("Push to Talk can't use fn");
    vi.stubGlobal("fetch", () => Promise.reject(new TypeError("Failed to fetch")));
    expect(await b.bridgeSaveConfig({})).toBe("Failed to fetch");
  });

  it("a missing summary is null; limits only when not 0", async () => {
    const service = new FakeService()
      .on("GET /collections/c1/summary", { status: 404, text: "not found\n" })
      .on("GET /history/7/related", { body: [] })
      .on("GET /semantic/search", { body: [] })
      .install();
    const b = await bridgeWithToken("t");
    expect(await b.bridgeGetCollectionSummary("c1")).toBeNull();
    await b.bridgeGetRelatedHistory(7);
    await b.bridgeGetRelatedHistory(7, 0);
    await b.bridgeSemanticSearch("a b");
    expect(service.requests.slice(1).map((r) => r.path)).toEqual([
      "/history/7/related?limit=5",
      "/history/7/related",
      "/semantic/search?q=a%20b&limit=10",
    ]);
  });

  it("launch on login: the answer's message, else the fixed text, with the answer", async () => {
    new FakeService()
      .on("POST /launch-on-login", { status: 409, body: { enabled: false, message: "Needs approval" } }, { status: 500, text: "boom" })
      .install();
    const b = await bridgeWithToken("t");
    const first = await b.bridgeSetLaunchOnLogin(true).catch((e) => e);
    expect([first.message, first.answer]).toEqual(["Needs approval", { enabled: false, message: "Needs approval" }]);
    const second = await b.bridgeSetLaunchOnLogin(false).catch((e) => e);
    expect(second.message).toBe("Failed to disable launch on login.");
  });

  it("changes to collections send the event", async () => {
    new FakeService()
      .on("POST /collections/c1/items", { body: { added: 2 } })
      .on("DELETE /collection-rules/r9", { status: 204 })
      .install();
    const b = await bridgeWithToken("t");
    const seen: unknown[] = [];
    const listen = (e: Event) => seen.push((e as CustomEvent).detail);
    window.addEventListener("talvor:collections-changed", listen);
    await b.bridgeAddItemsToCollection("c1", [1, 2]);
    await b.bridgeDeleteCollectionRule("r9");
    window.removeEventListener("talvor:collections-changed", listen);
    expect(seen).toEqual([
      { action: "add_items", collection_id: "c1", ids: [1, 2] },
      { action: "delete_rule", rule_id: "r9" },
    ]);
  });
});
