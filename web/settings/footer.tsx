import type { SettingsStore } from "./store";
import { Icon } from "./icons";

export function Footer({ store }: { store: SettingsStore }) {
  const status = store.state.saveStatus.value;
  const error = store.state.saveError.value;
  let shown;
  if (status === "saving") {
    shown = (
      <span class="status saving">
        <span class="spinner" aria-hidden="true" />
        Saving…
      </span>
    );
  } else if (status === "saved") {
    shown = (
      <span class="status saved">
        <Icon name="check" />
        Saved
      </span>
    );
  } else if (status === "error") {
    shown = (
      <span class="status error" title={error}>
        <Icon name="alert" />
        {error.startsWith("Push to Talk can't use ") ? error : "Save failed"}
      </span>
    );
  } else {
    shown = <span class="status idle">Settings saved locally.</span>;
  }
  return (
    <footer class="footer">
      <div class="footer-status" aria-live="polite">
        {shown}
      </div>
      <button type="button" class="button primary" disabled={status === "saving"} onClick={() => void store.save()}>
        Save
      </button>
    </footer>
  );
}
