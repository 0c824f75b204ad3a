// An entry's transcript through its stages, each difference built from elements (never markup).

import { useState } from "preact/hooks";
import { buildStages, compactParts, type Part, type Stage, type StageEntry } from "./stage_diff";

function PartSpan({ part }: { part: Part }) {
  return (
    <span class={`part part-${part.status}`} title={part.title}>
      {part.text}
      {part.status === "replaced" && part.badge && <span class="part-badge">{part.badge}</span>}
    </span>
  );
}

function StageBlock({ stage }: { stage: Stage }) {
  const [collapsed, setCollapsed] = useState(false);
  const [compact, setCompact] = useState(false);
  const [copied, setCopied] = useState(false);
  const parts = stage.parts && compact && stage.compactable ? compactParts(stage.parts) : stage.parts;
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(stage.text);
      setCopied(true);
      setTimeout(() => setCopied(false), 1500);
    } catch (e) {
      console.error(e);
    }
  };
  return (
    <section class="stage" data-stage={stage.key}>
      <header class="stage-header">
        <h4>{stage.title}</h4>
        {stage.summary && <span class="stage-summary">{stage.summary}</span>}
        {stage.compactable && (
          <button type="button" class="button small" onClick={() => setCompact(!compact)}>
            {compact ? "Show full diff" : "Show final output only"}
          </button>
        )}
        <button type="button" class="button small" onClick={() => void copy()}>
          {copied ? "Copied!" : "Copy"}
        </button>
        <button type="button" class="button small" aria-expanded={!collapsed} onClick={() => setCollapsed(!collapsed)}>
          {collapsed ? "Expand" : "Collapse"}
        </button>
      </header>
      {!collapsed && (
        <div class="stage-text">{parts ? parts.map((p, i) => <PartSpan key={i} part={p} />) : stage.text}</div>
      )}
    </section>
  );
}

export function StageView({ entry }: { entry: StageEntry }) {
  return (
    <div class="stage-view">
      {buildStages(entry).map((s) => (
        <StageBlock key={s.key} stage={s} />
      ))}
    </div>
  );
}
