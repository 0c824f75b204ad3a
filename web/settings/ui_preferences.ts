// The page's own preferences, kept by the service in state.json.

export type Theme = "light" | "system" | "dark";
export type DashboardRange = "week" | "month" | "all_time";

export interface UIPreferences {
  theme: Theme;
  sidebar_collapsed: boolean;
  dashboard_range: DashboardRange;
  dashboard_metrics: string[];
}

const themes: readonly string[] = ["light", "system", "dark"];
const ranges: readonly string[] = ["week", "month", "all_time"];
export const dashboardMetrics: readonly string[] = [
  "count",
  "total_words",
  "total_duration_ms",
  "time_saved_ms",
  "avg_wpm",
];

export function normalizeUIPreferences(raw: unknown): UIPreferences {
  const p = (raw && typeof raw === "object" ? raw : {}) as Record<string, unknown>;
  const theme = typeof p.theme === "string" && themes.includes(p.theme) ? (p.theme as Theme) : "system";
  const range =
    typeof p.dashboard_range === "string" && ranges.includes(p.dashboard_range)
      ? (p.dashboard_range as DashboardRange)
      : "week";
  const listed = Array.isArray(p.dashboard_metrics) ? p.dashboard_metrics : [];
  const metrics = listed.filter((m): m is string => typeof m === "string" && dashboardMetrics.includes(m));
  return {
    theme,
    sidebar_collapsed: p.sidebar_collapsed === true,
    dashboard_range: range,
    dashboard_metrics: metrics.length > 0 ? metrics : ["count"],
  };
}
