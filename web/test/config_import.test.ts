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
});
