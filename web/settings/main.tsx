import { render } from "preact";
import { Frame } from "./frame";
import { createSettingsStore } from "./store";
import "./styles.css";

// The hand-over: a launch link may carry "#section=<name>"; afterwards only "/" stays in the
// address bar, so neither the link nor its code can be copied or reloaded from there.
function startSectionFromHash(hash: string): string {
  const m = /^#section=([^&]*)/.exec(hash);
  return m ? decodeURIComponent(m[1]) : "";
}

const initial = startSectionFromHash(location.hash);
history.replaceState(null, "", "/");
render(<Frame store={createSettingsStore()} initialSection={initial} />, document.getElementById("app")!);
