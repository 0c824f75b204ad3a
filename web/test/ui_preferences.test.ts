import { describe, expect, it } from "vitest";
import { normalizeUIPreferences } from "../settings/ui_preferences";

describe("normalizeUIPreferences", () => {
  const defaults = { theme: "system", sidebar_collapsed: false, dashboard_range: "week", dashboard_metrics: ["count"] };
  it.each([
    ["missing", undefined, defaults],
    ["not an object", "dark", defaults],
    ["empty", {}, defaults],
    [
      "all valid",
      { theme: "dark", sidebar_collapsed: true, dashboard_range: "all_time", dashboard_metrics: ["avg_wpm", "count"] },
      { theme: "dark", sidebar_collapsed: true, dashboard_range: "all_time", dashboard_metrics: ["avg_wpm", "count"] },
    ],
    ["unknown theme", { theme: "Dark" }, defaults],
    ["unknown range", { dashboard_range: "year" }, defaults],
    [
      "unknown metrics dropped",
      { dashboard_metrics: ["total_words", "bogus", 3, "time_saved_ms"] },
      { ...defaults, dashboard_metrics: ["total_words", "time_saved_ms"] },
    ],
    ["no metric left", { dashboard_metrics: ["bogus"] }, defaults],
    ["collapsed only when true", { sidebar_collapsed: "yes" }, defaults],
  ])("%s", (_name, raw, want) => {
    expect(normalizeUIPreferences(raw)).toEqual(want);
  });
});
