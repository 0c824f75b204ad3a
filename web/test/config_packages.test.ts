import { afterEach, describe, expect, it, vi } from "vitest";
import { createSettingsStore } from "../settings/store";
import { FakeService } from "./fake_service";

afterEach(() => vi.unstubAllGlobals());

const configAnswer = {
  config: { model: "base", modes: [] },
  community_rule_packages: [{ id: "terms", name: "Terms", enabled: true }],
  community_mode_packages: [{ id: "notes", name: "Notes", enabled: true }],
};

describe("community package lists", () => {
  // Removing the last package answers a null list: the page must show none left.
  it.each([
    ["rule", "DELETE /rule-packages/terms", { rule_packages: null }, (s: ReturnType<typeof createSettingsStore>) => s.deleteRulePackage("terms"), "communityRulePackages"],
    ["mode", "DELETE /mode-packages/notes", { config: {}, mode_packages: null }, (s: ReturnType<typeof createSettingsStore>) => s.deleteModePackage("notes"), "communityModePackages"],
  ] as const)("empties the %s package list when the last one is removed", async (_kind, route, answer, remove, list) => {
    new FakeService().on("GET /config", { body: configAnswer }).on(route, { body: answer }).install();
    const store = createSettingsStore();
    await store.loadConfig();
    expect(store.state[list].value).toHaveLength(1);
    await remove(store);
    expect(store.state[list].value).toEqual([]);
  });
});
