import type { SaveConfirmation, Change } from "./compatibility";

function ChangeRow({ change }: { change: Change }) {
  return (
    <li class="change">
      <div class="change-key">{change.key}</div>
      <div class="change-values">
        {change.from}
        {" -> "}
        {change.to}
      </div>
    </li>
  );
}

export function CompatibilityDialog(props: {
  question: SaveConfirmation;
  onKeep: () => void;
  onApply: () => void;
}) {
  const q = props.question;
  return (
    <div class="dialog-backdrop" data-testid="compatibility-backdrop" onClick={(e) => e.target === e.currentTarget && props.onKeep()}>
      <div class="dialog" role="dialog" aria-modal="true" aria-labelledby="compat-title">
        <h2 id="compat-title">{q.title || "Review Compatibility Changes"}</h2>
        <p class="dialog-summary">{q.summary}</p>
        <p>If you continue, Talvor will save the selected model and apply the changes below. If not, nothing will be changed.</p>
        {q.globalChanges.length > 0 && (
          <section class="change-block">
            <h3>Global Settings</h3>
            <ul>
              {q.globalChanges.map((c, i) => (
                <ChangeRow key={i} change={c} />
              ))}
            </ul>
          </section>
        )}
        {q.modeChanges.map((m) => (
          <section class="change-block" key={m.index}>
            <h3>
              <span>Mode</span> <span class="mode-name">{m.name}</span>
            </h3>
            <ul>
              {m.changes.map((c, i) => (
                <ChangeRow key={i} change={c} />
              ))}
            </ul>
          </section>
        ))}
        <div class="dialog-actions">
          <button type="button" class="button" onClick={props.onKeep}>
            Keep Current Settings
          </button>
          <button type="button" class="button primary" onClick={props.onApply}>
            Apply Changes and Save
          </button>
        </div>
      </div>
    </div>
  );
}
