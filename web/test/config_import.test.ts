import { afterEach, describe, expect, it, vi } from "vitest";
import { createSettingsStore } from "../settings/store";
import { FakeService } from "./fake_service";

afterEach(() => vi.unstubAllGlobals());

describe("settings import", () => {
  it("selects every section key of the preview and posts them on apply", async () => {
    const preview = {
      version: 1,
      config: { model: "base", modes: [] },
      sections: [
        { key: "general", label: "General", summary: "Model base, language auto" },
        { key: "modes", label: "Modes", summary: "0 modes" },
      ],
    };
    const service = new FakeService()
      .on("POST /config/import/preview", { body: preview })
      .on("POST /config/import/apply", { body: { config: {}, credential_followup: { required: false } } })
      .on("GET /config", { body: { config: { model: "base", modes: [] } } })
      .install();
    const store = createSettingsStore();
    await store.previewConfigImport("{}");
    expect(store.state.importSections.value).toEqual(["general", "modes"]);
    await store.applyConfigImport();
    const [body] = service.bodies("POST /config/import/apply") as { sections: string[] }[];
    expect(body.sections).toEqual(["general", "modes"]);
  });

  it("applies the imported settings in the wire form, bindings and backend as exported", async () => {
    const modes = [
      { id: "notes", name: "Notes", language: "en", translate: true, prompt: "", vocabulary: ["a"], replacements: [], apps: [{ bundle_id: "com.example.notes" }] },
      { id: "mail", name: "Mail", language: "global", translate: false, prompt: "", vocabulary: [], replacements: [], apps: [{ bundle_id: "org.example.browser", url_pattern: "*.mail.example.com" }] },
    ];
    const preview = { version: 1, config: { model: "base", llm_backend: "ollama", modes }, sections: [{ key: "modes", label: "Modes", summary: "2 modes" }] };
    const service = new FakeService()
      .on("POST /config/import/preview", { body: preview })
      .on("POST /config/import/apply", { body: { config: {}, credential_followup: { required: false } } })
      .on("GET /config", { body: { config: { model: "base", modes: [] } } })
      .install();
    const store = createSettingsStore();
    await store.previewConfigImport("{}");
    await store.applyConfigImport();
    const [body] = service.bodies("POST /config/import/apply") as { config: { modes: unknown[]; llm_backend: string } }[];
    expect(body.config.modes).toEqual(modes);
    expect(body.config.llm_backend).toBe("ollama");
  });
});
