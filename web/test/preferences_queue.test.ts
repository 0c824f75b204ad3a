import { afterEach, describe, expect, it, vi } from "vitest";
import { createSettingsStore } from "../settings/store";
import { FakeService } from "./fake_service";

afterEach(() => vi.unstubAllGlobals());

describe("UI preference saves", () => {
  it("go one at a time, in the order asked, and a failure keeps the local value", async () => {
    const releases: (() => void)[] = [];
    let inFlight = 0;
    let maxInFlight = 0;
    const service = new FakeService().on("POST /ui/preferences", async () => {
      inFlight++;
      maxInFlight = Math.max(maxInFlight, inFlight);
      await new Promise<void>((r) => releases.push(r));
      inFlight--;
      return releases.length === 2
        ? new Response("state: disk full\n", { status: 500 })
        : new Response('{"ui_preferences":{}}\n', { status: 200 });
    });
    service.install();
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    const store = createSettingsStore();

    void store.saveUIPreferences({ theme: "dark" });
    void store.saveUIPreferences({ sidebar_collapsed: true });
    const last = store.saveUIPreferences({ theme: "light", dashboard_metrics: ["nope"] });
    expect(store.state.uiPreferences.value).toEqual({
      theme: "light",
      sidebar_collapsed: true,
      dashboard_range: "week",
      dashboard_metrics: ["count"],
    });
    for (let i = 0; i < 3; i++) {
      await vi.waitFor(() => expect(releases.length).toBe(i + 1));
      releases[i]();
    }
    await last;
    expect(maxInFlight).toBe(1);
    expect(service.bodies("POST /ui/preferences")).toEqual([
      { theme: "dark", sidebar_collapsed: false, dashboard_range: "week", dashboard_metrics: ["count"] },
      { theme: "dark", sidebar_collapsed: true, dashboard_range: "week", dashboard_metrics: ["count"] },
      { theme: "light", sidebar_collapsed: true, dashboard_range: "week", dashboard_metrics: ["count"] },
    ]);
    expect(logged).toHaveBeenCalledWith("ui preferences save failed", expect.anything());
    expect(store.state.uiPreferences.value.sidebar_collapsed).toBe(true);
  });
});
