import { useEffect, useRef, useState } from "preact/hooks";
import { bridgeGetHistoryStatus, bridgeGetHistoryUsage, errorText, type Json } from "../bridge";
import type { DashboardRange } from "../ui_preferences";
import { barWidth, formatCount, formatDuration, formatWPM, modeColourIndex, toggleMetric } from "./config_logic";
import { Card, type ViewProps } from "./controls";

const ranges: [DashboardRange, string][] = [
  ["week", "Week"],
  ["month", "Month"],
  ["all_time", "All time"],
];

const metrics: [string, string][] = [
  ["count", "Usage"],
  ["total_words", "Words"],
  ["total_duration_ms", "Recording time"],
  ["time_saved_ms", "Time saved"],
  ["avg_wpm", "Average words per minute"],
];

const sourceNames: Record<string, string> = { voice: "Voice", text: "Text", transcribe: "Transcribe" };
export function sourceName(s: string): string {
  return sourceNames[s] ?? (s || "Unknown");
}

function metricText(metric: string, v: number): string {
  if (metric === "total_duration_ms" || metric === "time_saved_ms") return formatDuration(v);
  if (metric === "avg_wpm") return formatWPM(v);
  return formatCount(v);
}

interface Usage {
  voice: Json;
  transcribe: Json;
  text: Json;
}

export function HomeView({ store }: ViewProps) {
  const prefs = store.state.uiPreferences.value;
  const [status, setStatus] = useState<Json>(null);
  const [usage, setUsage] = useState<Usage | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState("");

  // Answers that arrive after the view is gone start nothing more.
  const alive = useRef(true);
  useEffect(
    () => () => {
      alive.current = false;
    },
    [],
  );
  const refresh = async () => {
    setLoading(true);
    setError("");
    try {
      const st = await bridgeGetHistoryStatus();
      if (!alive.current) return;
      setStatus(st);
      if (st?.history_available === false) return;
      const [voice, transcribe, text] = await Promise.all(["voice", "transcribe", "text"].map((s) => bridgeGetHistoryUsage(s)));
      setUsage({ voice, transcribe, text });
    } catch (e) {
      setError(errorText(e));
    } finally {
      setLoading(false);
    }
  };
  useEffect(() => {
    void refresh();
  }, []);

  const header = (
    <div class="view-header">
      <p class="muted">Usage dashboard</p>
      <div class="segmented">
        {ranges.map(([r, label]) => (
          <button key={r} type="button" class={`button${prefs.dashboard_range === r ? " active" : ""}`} aria-pressed={prefs.dashboard_range === r} onClick={() => void store.saveUIPreferences({ dashboard_range: r })}>
            {label}
          </button>
        ))}
      </div>
      <button type="button" class="button" onClick={() => void refresh()} disabled={loading}>
        Refresh
      </button>
    </div>
  );

  if (status?.history_available === false) {
    return (
      <div class="view" data-view="home">
        {header}
        <Card title="History is unavailable.">
          <p>{status.issue_message || "Talvor could not open transcription history."}</p>
          {status.report_path && <p class="muted">{status.report_path}</p>}
        </Card>
      </div>
    );
  }

  const range = prefs.dashboard_range;
  const voice: Json = usage?.voice?.[range] ?? {};
  const transcribe: Json = usage?.transcribe?.[range] ?? {};
  const text: Json = usage?.text?.[range] ?? {};
  const other = [
    ["transcribe", transcribe],
    ["text", text],
  ].filter(([, s]) => (s as Json)?.total_count > 0) as [string, Json][];
  const voiceCount = Number(voice.total_count) || 0;
  const modeUsage: [string, Json][] = Object.entries(voice.mode_usage ?? {});

  return (
    <div class="view" data-view="home">
      {header}
      {loading && <p class="muted">Refreshing dashboard…</p>}
      {error && (
        <p class="error-text" role="alert">
          Could not load dashboard. {error}
        </p>
      )}
      {usage && (
        <>
          <div class="stat-cards">
            <Stat label="Dictations" value={formatCount(voiceCount)} />
            <Stat label="Words" value={formatCount(Number(voice.total_words) || 0)} />
            <Stat label="Recording Time" value={formatDuration(Number(voice.total_duration_ms) || 0)} />
            <Stat label="Average Words Per Minute" value={formatWPM(Number(voice.avg_wpm) || 0)} />
            <Stat label="Time Saved" value={formatDuration(Number(voice.time_saved_ms) || 0)} hint="Against typing at 45 words per minute" />
            <Stat
              label="File Transcriptions"
              value={formatCount(Number(transcribe.total_count) || 0)}
              hint={`${formatCount(Number(transcribe.total_words) || 0)} words · ${formatDuration(Number(transcribe.total_duration_ms) || 0)}`}
            />
          </div>
          {voiceCount === 0 && other.length === 0 && <p class="muted">No activity in this range.</p>}
          {voiceCount === 0 && other.length > 0 && (
            <p class="muted">No dictations in this range. File transcriptions and manual text activity are shown separately.</p>
          )}
          {voiceCount > 0 && (
            <Card title="Mode comparison" testid="mode-comparison">
              <div class="segmented">
                {metrics.map(([m, label]) => {
                  const on = prefs.dashboard_metrics.includes(m);
                  return (
                    <button key={m} type="button" class={`button${on ? " active" : ""}`} aria-pressed={on} onClick={() => void store.saveUIPreferences({ dashboard_metrics: toggleMetric(prefs.dashboard_metrics, m) })}>
                      {label}
                    </button>
                  );
                })}
              </div>
              {metrics
                .filter(([m]) => prefs.dashboard_metrics.includes(m))
                .map(([m, label]) => {
                  const rows = [...modeUsage].sort((a, b) => (Number(b[1]?.[m]) || 0) - (Number(a[1]?.[m]) || 0));
                  const largest = rows.length ? Number(rows[0][1]?.[m]) || 0 : 0;
                  return (
                    <div key={m} class="metric" data-metric={m}>
                      <h3>{label}</h3>
                      {rows.map(([name, u]) => (
                        <div key={name} class="mode-row">
                          <span class={`mode-dot colour-${modeColourIndex(name)}`} />
                          <span class="mode-name">{name || "unknown"}</span>
                          <span class="muted">
                            {formatCount(Number(u?.count) || 0)} dictations · {formatCount(Number(u?.total_words) || 0)} words · {formatDuration(Number(u?.total_duration_ms) || 0)}
                          </span>
                          <span class="bar">
                            <span class={`bar-fill colour-${modeColourIndex(name)}`} style={{ width: `${barWidth(Number(u?.[m]) || 0, largest)}%` }} />
                          </span>
                          <span class="metric-value">{metricText(m, Number(u?.[m]) || 0)}</span>
                        </div>
                      ))}
                    </div>
                  );
                })}
            </Card>
          )}
          {other.length > 0 && (
            <Card title="Other activity">
              {other.map(([src, s]) => (
                <div key={src} class="mode-row">
                  <span class="mode-name">{sourceName(src)}</span>
                  <span class="muted">
                    {formatCount(Number(s.total_count) || 0)} entries · {formatCount(Number(s.total_words) || 0)} words · {formatDuration(Number(s.total_duration_ms) || 0)}
                  </span>
                </div>
              ))}
            </Card>
          )}
        </>
      )}
    </div>
  );
}

function Stat(props: { label: string; value: string; hint?: string }) {
  return (
    <div class="stat">
      <div class="stat-label">{props.label}</div>
      <div class="stat-value">{props.value}</div>
      {props.hint && <div class="muted">{props.hint}</div>}
    </div>
  );
}
