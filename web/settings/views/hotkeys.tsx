import { CaptureField, Card, setField, type ViewProps } from "./controls";

const fields: { key: string; label: string; hold?: boolean }[] = [
  { key: "hotkey_toggle", label: "Toggle Recording" },
  { key: "hotkey_push_to_talk", label: "Push to Talk", hold: true },
  { key: "hotkey_quick_capture", label: "Quick Capture", hold: true },
  { key: "hotkey_cancel", label: "Cancel Recording" },
  { key: "hotkey_mode", label: "Cycle Mode" },
  { key: "hotkey_settings", label: "Open Settings" },
];

export function HotkeysView({ store }: ViewProps) {
  const cfg = store.state.config.value;
  if (!cfg) return null;
  return (
    <div class="view two-column" data-view="hotkeys">
      <Card title="Shortcuts">
        {fields.map((f) => (
          <CaptureField key={f.key} label={f.label} hold={f.hold} value={cfg[f.key] ?? ""} onChange={(v) => setField(store, f.key, v)} />
        ))}
        <p class="muted">Changes apply after Save. "Clear" disables a shortcut.</p>
      </Card>
      <Card title="Format">
        <p>Shortcuts are stored as modifiers and a key joined by "+", for example "option+space", "esc" or "cmd+1".</p>
        <p>Avoid system shortcuts such as "cmd+space" and "cmd+h": the system keeps them for itself.</p>
      </Card>
    </div>
  );
}
