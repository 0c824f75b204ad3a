import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createSettingsStore } from "../settings/store";
import { FakeService } from "./fake_service";

const stored = { model: "base", language: "de", modes: [{ id: "m1", name: "Notes", language: "global" }] };
const edited = { ...stored, language: "fr" };

function answer(config: unknown) {
  return { body: { config, ui_preferences: {}, cleanup_enabled: true } };
}

async function loadedStore(service: FakeService) {
  service.install();
  const store = createSettingsStore();
  await store.loadConfig();
  return store;
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("save", () => {
  // Each case: the change made in the page, POST /config's answer, what the reload then gives.
  it.each([
    { name: "success", edit: true, post: { status: 204 }, reload: answer(edited), status: "saved", error: "" },
    {
      name: "success, reload fails",
      edit: true,
      post: { status: 204 },
      reload: { status: 200, text: "not json" },
      status: "error",
      error: /^Saved, but failed to refresh settings: /,
    },
    {
      name: "error answer, but the change reached the file",
      edit: true,
      post: { status: 500, text: "config: watcher: busy\n" },
      reload: answer(edited),
      status: "saved",
      error: "",
    },
    {
      name: "error answer, file unchanged",
      edit: true,
      post: { status: 500, text: "language: unknown\n" },
      reload: answer(stored),
      status: "error",
      error: "language: unknown",
    },
    {
      // A refused save of an unchanged document: the reload equals the payload, yet nothing was
      // written.
      name: "error answer for an unchanged document",
      edit: false,
      post: { status: 500, text: "config.yaml is invalid; Talvor is running with fallback settings\n" },
      reload: answer(stored),
      status: "error",
      error: "config.yaml is invalid; Talvor is running with fallback settings",
    },
    {
      name: "error answer, reload fails",
      edit: true,
      post: { status: 500, text: "boom\n" },
      reload: { status: 200, text: "<html>" },
      status: "error",
      error: /^boom \(refresh failed: .+\)$/,
    },
  ])("$name", async ({ edit, post, reload, status, error }) => {
    const service = new FakeService().on("GET /config", answer(stored), reload).on("POST /config", post);
    const store = await loadedStore(service);
    if (edit) store.state.config.value = { ...store.state.config.value!, language: "fr" };
    await store.save();
    expect(store.state.saveStatus.value).toBe(status);
    if (typeof error === "string") expect(store.state.saveError.value).toBe(error);
    else expect(store.state.saveError.value).toMatch(error);
    expect(service.bodies("POST /config")).toHaveLength(1);
    // The mark falls back to idle after its time: 2 s for saved, 4 s for an error.
    vi.advanceTimersByTime(status === "saved" ? 1999 : 3999);
    expect(store.state.saveStatus.value).toBe(status);
    vi.advanceTimersByTime(1);
    expect(store.state.saveStatus.value).toBe("idle");
    expect(store.state.saveError.value).toBe("");
  });

  it("sends the payload without page fields and with the chosen backend", async () => {
    const service = new FakeService()
      .on("GET /config", answer({ ...stored, modes: [{ id: "m1", name: "N", apps: [{ bundle_id: "" }] }], ollama_model: "llama" }))
      .on("POST /config", { status: 204 });
    const store = await loadedStore(service);
    await store.save();
    const [sent] = service.bodies("POST /config") as Record<string, any>[];
    expect(sent.llm_backend).toBe("ollama");
    expect(sent.modes[0]).not.toHaveProperty("expanded");
    expect(sent.modes[0].apps).toEqual([]);
    expect(service.requests.find((r) => r.method === "POST")!.headers.get("Content-Type")).toBe("application/json");
  });

  it("ignores a save while one runs, and does nothing before the load", async () => {
    const service = new FakeService().install();
    const empty = createSettingsStore();
    await empty.save();
    expect(service.requests).toHaveLength(0);

    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    service.on("GET /config", answer(stored)).on("POST /config", async () => {
      await gate;
      return new Response(null, { status: 204 });
    });
    const store = createSettingsStore();
    await store.loadConfig();
    const first = store.save();
    await vi.waitFor(() => expect(store.state.saveStatus.value).toBe("saving"));
    await store.save();
    release();
    await first;
    expect(service.bodies("POST /config")).toHaveLength(1);
  });

  it("a newer status is not cleared by an older timer", async () => {
    const service = new FakeService().on("GET /config", answer(stored)).on("POST /config", { status: 204 });
    const store = await loadedStore(service);
    await store.save();
    vi.advanceTimersByTime(1500);
    service.on("POST /config", { status: 500, text: "bad\n" });
    store.state.config.value = { ...store.state.config.value!, language: "fr" };
    await store.save();
    vi.advanceTimersByTime(600); // the first save's 2 s are over
    expect(store.state.saveStatus.value).toBe("error");
    expect(store.state.saveError.value).toBe("bad");
  });
});

describe("compatibility question", () => {
  const models = [{ id: "base.en", english_only: true, allowed_languages: null, supports_translate: false }];
  const config = { model: "base.en", language: "de", modes: [{ id: "m1", name: "Notes", language: "global" }] };

  async function asked() {
    const service = new FakeService()
      .on("GET /config", answer(config))
      .on("GET /models", { body: models })
      .on("POST /config", { status: 204 });
    const store = await loadedStore(service);
    await store.loadModelCatalog();
    await store.save();
    return { service, store };
  }

  it("asks instead of sending", async () => {
    const { service, store } = await asked();
    expect(store.state.pendingSaveConfirmation.value?.title).toBe("Changing to English will update incompatible settings");
    expect(store.state.saveStatus.value).toBe("idle");
    expect(service.bodies("POST /config")).toHaveLength(0);
  });

  it("keep: nothing sent, working copy unchanged", async () => {
    const { service, store } = await asked();
    store.cancelPendingSave();
    expect(store.state.pendingSaveConfirmation.value).toBeNull();
    expect(store.state.config.value!.language).toBe("de");
    expect(service.bodies("POST /config")).toHaveLength(0);
  });

  it("apply: the patched payload is saved", async () => {
    const { service, store } = await asked();
    await store.confirmPendingSave();
    expect(service.bodies("POST /config")).toMatchObject([{ language: "en" }]);
    expect(store.state.pendingSaveConfirmation.value).toBeNull();
  });

  it("apply after an edit checks the edited working copy again", async () => {
    const { service, store } = await asked();
    // Now a mode asks for French as well: the question is replaced, nothing is sent.
    const copy = store.state.config.value!;
    store.state.config.value = { ...copy, modes: [{ ...copy.modes[0], language: "fr" }] };
    await store.confirmPendingSave();
    expect(service.bodies("POST /config")).toHaveLength(0);
    expect(store.state.pendingSaveConfirmation.value!.modeChanges).toHaveLength(1);

    // Fixed by hand: no question left, the working copy itself is saved.
    const again = store.state.config.value!;
    store.state.config.value = { ...again, language: "en", modes: [{ ...again.modes[0], language: "global" }] };
    await store.confirmPendingSave();
    expect(service.bodies("POST /config")).toMatchObject([{ language: "en", modes: [{ language: "global" }] }]);
  });

  it("a save before the catalogs arrived fetches them and still asks", async () => {
    const service = new FakeService()
      .on("GET /config", answer(config))
      .on("GET /models", { body: models })
      .on("GET /languages", { body: [{ code: "de", display_name: "German" }] })
      .on("POST /config", { status: 204 });
    const store = await loadedStore(service);
    await store.save();
    expect(store.state.pendingSaveConfirmation.value?.globalChanges).toEqual([{ key: "Primary Language", from: "German", to: "English" }]);
    expect(service.bodies("POST /config")).toHaveLength(0);
    // Known catalogs are not asked for again.
    store.cancelPendingSave();
    await store.save();
    expect(service.requests.filter((r) => r.path === "/models")).toHaveLength(1);
  });

  it("a reload drops the open question", async () => {
    const { store } = await asked();
    await store.loadConfig();
    expect(store.state.pendingSaveConfirmation.value).toBeNull();
  });
});

describe("loading the configuration answer", () => {
  it("takes the page state beside the document", async () => {
    const service = new FakeService().on("GET /config", {
      body: {
        config: { model: "base" },
        community_rule_packages: [{ id: "r" }],
        community_mode_packages: [{ id: "p" }],
        transcribe_capabilities: { ffmpeg_available: true },
        community_assets_status: { source: "fallback", message: "damaged" },
        cleanup_enabled: false,
        ui_preferences: { theme: "dark", sidebar_collapsed: true },
      },
    });
    const store = await loadedStore(service);
    const s = store.state;
    expect(s.communityRulePackages.value).toEqual([{ id: "r" }]);
    expect(s.communityModePackages.value).toEqual([{ id: "p" }]);
    expect(s.transcribeCapabilities.value).toEqual({ ffmpeg_available: true });
    expect(s.communityAssetsStatus.value).toEqual({ source: "fallback", message: "damaged" });
    expect(s.cleanupEnabled.value).toBe(false);
    expect(s.uiPreferences.value).toMatchObject({ theme: "dark", sidebar_collapsed: true, dashboard_range: "week" });
  });

  it("an answer without config is the configuration itself", async () => {
    const store = await loadedStore(new FakeService().on("GET /config", { body: { model: "tiny", language: "fr" } }));
    expect(store.state.config.value).toMatchObject({ model: "tiny", language: "fr", hud_style: "ribbon" });
    expect(store.state.uiPreferences.value.theme).toBe("system");
    expect(store.state.cleanupEnabled.value).toBe(true);
  });

  it("an answer that is not JSON fails and leaves no working copy", async () => {
    new FakeService().on("GET /config", { status: 404, text: "404 page not found\n" }).install();
    const store = createSettingsStore();
    await expect(store.loadConfig()).rejects.toThrow();
    expect(store.state.config.value).toBeNull();
  });
});
