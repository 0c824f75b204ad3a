// @vitest-environment happy-dom
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { render } from "preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { CompatibilityDialog } from "../settings/compatibility_dialog";
import { Footer } from "../settings/footer";
import { createSettingsStore } from "../settings/store";

const markup = '<img src=x onerror="window.__ran=1">';

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) return sources(p);
    return /\.(ts|tsx)$/.test(name) ? [p] : [];
  });
}

afterEach(() => {
  document.body.innerHTML = "";
});

describe("text from the service is rendered as text", () => {
  it("in the compatibility dialog", () => {
    const root = document.createElement("div");
    document.body.append(root);
    render(
      <CompatibilityDialog
        question={{
          title: markup,
          summary: markup,
          globalChanges: [{ key: "Primary Language", from: markup, to: "English" }],
          modeChanges: [{ index: 0, name: markup, changes: [{ key: "Language", from: markup, to: "English" }] }],
          payload: {},
          workingCopyJSON: "",
        }}
        onKeep={vi.fn()}
        onApply={vi.fn()}
      />,
      root,
    );
    expect(root.querySelector("img")).toBeNull();
    expect(root.querySelector("h2")!.textContent).toBe(markup);
    expect(root.querySelector(".mode-name")!.textContent).toBe(markup);
  });

  it("in the footer's error", () => {
    const store = createSettingsStore();
    store.state.saveStatus.value = "error";
    store.state.saveError.value = `Push to Talk can't use ${markup}`;
    const root = document.createElement("div");
    document.body.append(root);
    render(<Footer store={store} />, root);
    expect(root.querySelector("img")).toBeNull();
    expect(root.textContent).toContain(`Push to Talk can't use ${markup}`);
    expect((window as unknown as Record<string, unknown>).__ran).toBeUndefined();
  });

  it("no source writes markup", () => {
    const root = join(__dirname, "..");
    const offenders = ["shared", "settings", "onboarding"]
      .flatMap((d) => sources(join(root, d)))
      .filter((f) => /innerHTML|dangerouslySetInnerHTML|outerHTML|insertAdjacentHTML|document\.write/.test(readFileSync(f, "utf8")));
    expect(offenders).toEqual([]);
  });
});

describe("footer", () => {
  it.each([
    ["idle", "", "Settings saved locally.", false],
    ["saving", "", "Saving…", true],
    ["saved", "", "Saved", false],
    ["error", "config: write: denied", "Save failed", false],
  ])("%s", (status, error, text, disabled) => {
    const store = createSettingsStore();
    store.state.saveStatus.value = status as "idle";
    store.state.saveError.value = error;
    const root = document.createElement("div");
    document.body.append(root);
    render(<Footer store={store} />, root);
    expect(root.querySelector(".footer-status")!.textContent).toBe(text);
    expect(root.querySelector("button")!.disabled).toBe(disabled);
    if (error) expect(root.querySelector(".status")!.getAttribute("title")).toBe(error);
  });
});
