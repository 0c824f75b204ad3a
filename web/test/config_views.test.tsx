// @vitest-environment happy-dom
import { render } from "preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createSettingsStore, type SettingsStore } from "../settings/store";
import { VocabularyInput } from "../settings/views/controls";
import { GeneralView } from "../settings/views/general";
import { HotkeysView } from "../settings/views/hotkeys";
import { ImportDialog } from "../settings/views/import_dialog";
import { LLMView } from "../settings/views/llm";
import { ModesView } from "../settings/views/modes";
import { RulesView } from "../settings/views/rules";
import { normalizeWorkingCopy } from "../settings/working_copy";
import { FakeService } from "./fake_service";

let root: HTMLElement;
let service: FakeService;
beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.useFakeTimers();
  root = document.createElement("div");
  document.body.append(root);
  service = new FakeService().on("POST /hotkey-capture", { status: 204 }).install();
});
afterEach(async () => {
  render(null, root);
  await vi.runOnlyPendingTimersAsync();
  root.remove();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const settle = () => vi.advanceTimersByTimeAsync(0);

function storeWith(config: Record<string, unknown>): SettingsStore {
  const store = createSettingsStore();
  store.state.config.value = normalizeWorkingCopy(config);
  return store;
}

function byLabel<T extends HTMLElement>(label: string): T {
  const el = root.querySelector(`[aria-label="${label}"]`);
  if (!el) throw new Error(`no control labelled ${label}`);
  return el as T;
}

function button(text: string): HTMLButtonElement {
  const b = [...root.querySelectorAll("button")].find((x) => x.textContent?.trim() === text);
  if (!b) throw new Error(`no button ${text}`);
  return b as HTMLButtonElement;
}

function type(el: HTMLInputElement, value: string) {
  el.value = value;
  el.dispatchEvent(new Event("input", { bubbles: true }));
}

describe("vocabulary input", () => {
  it("adds pasted pieces once each and highlights the count above 150", async () => {
    let words: string[] = [];
    const draw = () => render(<VocabularyInput label="Words" value={words} onChange={(v) => ((words = v), draw())} />, root);
    draw();
    const paste = new Event("paste", { bubbles: true, cancelable: true });
    Object.defineProperty(paste, "clipboardData", { value: { getData: () => "a, B\nb,c" } });
    byLabel("Words").dispatchEvent(paste);
    await settle();
    expect(words).toEqual(["a", "B", "c"]);
    expect(root.querySelector('[data-testid="vocabulary-count"]')!.textContent).toBe("3 words");

    words = Array.from({ length: 150 }, (_, i) => `w${i}`);
    draw();
    await settle();
    expect(root.querySelector('[data-testid="vocabulary-count"]')!.className).toBe("");
    type(byLabel("Words"), "one more,");
    await settle();
    expect(words).toHaveLength(151);
    expect(root.querySelector('[data-testid="vocabulary-count"]')!.className).toBe("over");
  });
});

describe("general view", () => {
  it("Universal Clipboard turns Keep in Clipboard on, which then stays on", async () => {
    service.on("GET /launch-on-login", { body: { supported: true, enabled: false } });
    const store = storeWith({ universal_clipboard: false, preserve_clipboard: false });
    render(<GeneralView store={store} />, root);
    await settle();
    byLabel<HTMLInputElement>("Universal Clipboard").click();
    await settle();
    expect(store.state.config.value!.universal_clipboard).toBe(true);
    expect(store.state.config.value!.preserve_clipboard).toBe(true);
    const keep = byLabel<HTMLInputElement>("Keep in Clipboard");
    keep.click();
    await settle();
    expect(store.state.config.value!.preserve_clipboard).toBe(true);
    expect(keep.checked).toBe(true);
  });
});

describe("hotkeys view", () => {
  it("suspends the hotkeys on capture and resumes them when the view goes away mid-capture", async () => {
    const store = storeWith({});
    render(<HotkeysView store={store} />, root);
    (root.querySelectorAll(".hotkey-display")[0] as HTMLElement).click();
    await settle();
    expect(service.bodies("POST /hotkey-capture")).toEqual([{ active: true }]);
    render(null, root);
    await settle();
    expect(service.bodies("POST /hotkey-capture")).toEqual([{ active: true }, { active: false }]);
  });

  it("a Push to Talk capture of Option alone stores option on release", async () => {
    const store = storeWith({});
    render(<HotkeysView store={store} />, root);
    const field = root.querySelectorAll(".hotkey-display")[1] as HTMLElement;
    field.click();
    await settle();
    field.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, code: "AltLeft", key: "Alt", altKey: true }));
    field.dispatchEvent(new KeyboardEvent("keyup", { bubbles: true, code: "AltLeft", key: "Alt" }));
    await settle();
    expect(store.state.config.value!.hotkey_push_to_talk).toBe("option");
  });
});

describe("import dialog", () => {
  const preview = {
    version: 1,
    config: {
      modes: [{ id: "a", name: "A" }, { name: "Twin" }, { name: "Twin" }],
      custom_llm_providers: [{ provider_id: "p1", name: "One" }, { name: "Two" }],
    },
    sections: [
      { key: "llm", label: "LLM Cleanup", summary: "Backend none, 2 custom providers" },
      { key: "modes", label: "Modes", summary: "3 modes" },
    ],
  };

  function open(store: SettingsStore) {
    store.state.importPreview.value = preview;
    store.state.importSections.value = ["llm", "modes"];
    render(<ImportDialog store={store} onDone={() => {}} />, root);
  }

  it("unchecking every mode disables Apply Import", async () => {
    const store = storeWith({});
    open(store);
    await settle();
    (root.querySelector('[data-section="modes"] button') as HTMLButtonElement).click();
    await settle();
    expect(button("Apply Import").disabled).toBe(false);
    button("Clear").click();
    await settle();
    expect(button("Apply Import").disabled).toBe(true);
    expect(root.textContent).toContain("Select at least one mode or turn off the Modes section before applying this import.");
    // Turning the Modes section off makes the import possible again.
    byLabel<HTMLInputElement>("Modes").click();
    await settle();
    expect(button("Apply Import").disabled).toBe(false);
  });

  it("sends only the selected modes and providers, telling equal names apart by position", async () => {
    service.on("POST /config/import/apply", { body: { config: {}, credential_followup: { required: false } } }).on("GET /config", { body: { config: {} } });
    const store = storeWith({});
    open(store);
    await settle();
    for (const key of ["modes", "llm"]) (root.querySelector(`[data-section="${key}"] button`) as HTMLButtonElement).click();
    await settle();
    const modeBoxes = root.querySelectorAll('[data-testid="import-modes"] input');
    (modeBoxes[1] as HTMLInputElement).click(); // the first "Twin"
    (root.querySelectorAll('[data-testid="import-providers"] input')[0] as HTMLInputElement).click();
    await settle();
    button("Apply Import").click();
    await vi.waitFor(() => expect(service.bodies("POST /config/import/apply")).toHaveLength(1));
    const [body] = service.bodies("POST /config/import/apply") as { config: { modes: { name: string; id?: string }[]; custom_llm_providers: { name: string }[] } }[];
    expect(body.config.modes.map((m) => m.name)).toEqual(["A", "Twin"]);
    expect(body.config.custom_llm_providers.map((p) => p.name)).toEqual(["Two"]);
  });
});

describe("custom providers", () => {
  it("a new provider takes its id from its first name; renaming keeps it; a provider without id gets a free one", async () => {
    const store = storeWith({ custom_llm_providers: [{ name: "Custom Provider 2" }, { name: "Custom Provider 2", provider_id: "custom-provider-2" }] });
    render(<LLMView store={store} />, root);
    await settle();
    button("Custom").click();
    await settle();
    button("New Provider").click();
    await settle();
    const providers = () => store.state.config.value!.custom_llm_providers as { name: string; provider_id?: string }[];
    expect(providers()[2]).toMatchObject({ name: "Custom Provider 3", provider_id: "custom-provider-3", protocol: "openai_compatible", model_endpoint_path: "/v1/models", chat_endpoint_path: "/v1/chat/completions", auth_mode: "bearer", timeout_seconds: 15, max_output_tokens: 8192 });
    expect(store.state.llmBackend.value).toBe("custom:custom-provider-3");
    type(byLabel("Name"), "Renamed");
    await settle();
    expect(providers()[2]).toMatchObject({ name: "Renamed", provider_id: "custom-provider-3" });
    // The first one has no id: selecting it gives the slug of its name, taken, so "-3"… taken too.
    button("Custom Provider 2").click();
    await settle();
    expect(providers()[0].provider_id).toBe("custom-provider-2-2");
    expect(store.state.llmBackend.value).toBe("custom:custom-provider-2-2");
  });

  it("clearing a stored key empties it and sets the clear flag; typing a new key resets the flag", async () => {
    const store = storeWith({ claude_credential_status: "configured", llm_backend: "claude" });
    store.state.llmBackend.value = "claude";
    render(<LLMView store={store} />, root);
    await settle();
    expect(byLabel<HTMLInputElement>("API Key").disabled).toBe(true);
    button("Clear Stored Key").click();
    await settle();
    const cfg = () => store.state.config.value!;
    expect([cfg().claude_api_key, cfg().claude_credential_status, cfg().claude_api_key_clear]).toEqual(["", "not_configured", true]);
    type(byLabel("API Key"), "sk-new");
    await settle();
    expect([cfg().claude_api_key, cfg().claude_api_key_clear]).toEqual(["sk-new", false]);
  });
});

describe("modes view", () => {
  it("normalises a URL rule when its field loses focus", async () => {
    const store = storeWith({ modes: [{ id: "m", name: "Mail", apps: [] }] });
    store.state.installedApps.value = [{ bundle_id: "com.browser", name: "Browser", path: "/Applications/Browser.app" }];
    render(<ModesView store={store} />, root);
    await settle();
    button("View Details").click();
    await settle();
    button("Activation").click();
    await settle();
    button("Add URL rule").click();
    await settle();
    const field = byLabel<HTMLInputElement>("URL pattern");
    type(field, "HTTPS://Mail.Example.COM//inbox//");
    field.dispatchEvent(new FocusEvent("blur"));
    await settle();
    expect(store.state.config.value!.modes[0].apps[0].url_pattern).toBe("mail.example.com/inbox");
  });

  it("closing the editor without saving restores the snapshot, and drops a new mode", async () => {
    const store = storeWith({ modes: [{ id: "m", name: "Mail" }] });
    render(<ModesView store={store} />, root);
    await settle();
    button("View Details").click();
    await settle();
    type(byLabel("Name"), "Changed");
    await settle();
    expect(store.state.config.value!.modes[0].name).toBe("Changed");
    button("Cancel").click();
    await settle();
    expect(store.state.config.value!.modes[0].name).toBe("Mail");
    button("Add Mode").click();
    await settle();
    expect(store.state.config.value!.modes).toHaveLength(2);
    // Effects (the dialog's key listener) run from a timer after the paint.
    await vi.advanceTimersByTimeAsync(200);
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    await settle();
    expect(store.state.config.value!.modes.map((m) => m.name)).toEqual(["Mail"]);
  });

  it("Load built-ins imports only the modes not present by name", async () => {
    service.on("GET /builtin-modes", { body: [{ id: "std", name: "Mail" }, { id: "notes", name: "Notes" }, { id: "code", name: "Code" }] });
    const store = storeWith({ modes: [{ id: "mine", name: "Mail", prompt: "keep" }] });
    render(<ModesView store={store} />, root);
    await settle();
    button("Load built-ins").click();
    await vi.waitFor(() => expect(root.textContent).toContain("Import Built-in Modes"));
    byLabel<HTMLInputElement>("Code").click();
    await settle();
    expect(byLabel<HTMLInputElement>("Mail").disabled).toBe(true);
    button("Import").click();
    await settle();
    expect(store.state.config.value!.modes.map((m) => [m.name, m.prompt ?? ""])).toEqual([
      ["Mail", "keep"],
      ["Notes", ""],
    ]);
  });
});

async function chooseFile(label: string, text: string) {
  const input = root.querySelector(`input[type="file"][aria-label="${label}"]`) as HTMLInputElement;
  Object.defineProperty(input, "files", { configurable: true, value: [new File([text], "package.json")] });
  input.dispatchEvent(new Event("change", { bubbles: true }));
  await settle();
}

describe("rule packages", () => {
  it("imports, installs, toggles, removes and exports, with the messages of each step", async () => {
    const pkg = { id: "medical", name: "Medical", version: "1.0.0", vocabulary: ["stent"], replacements: [{ from: "a", to: "b" }, { from: "c", to: "d", disabled: true }] };
    service
      .on("POST /rule-packages/import/preview", { body: { package: pkg, action: "install" } })
      .on("POST /rule-packages/install", { body: { rule_packages: [{ ...pkg, enabled: true }] } })
      .on("POST /rule-packages/medical/toggle", { body: { rule_packages: [{ ...pkg, enabled: false }] } })
      .on("DELETE /rule-packages/medical", { body: { rule_packages: [] } })
      .on("POST /rule-packages/export/save", { body: { path: "/tmp/rules.json" } });
    const store = storeWith({ vocabulary: ["Talvor"] });
    render(<RulesView store={store} />, root);
    await chooseFile("Import Package", '{"kind":"rules"}');
    await vi.waitFor(() => expect(root.querySelector('[data-testid="rule-package-preview"]')).not.toBeNull());
    expect(service.bodies("POST /rule-packages/import/preview")).toEqual([{ content: '{"kind":"rules"}' }]);
    expect(root.textContent).toContain("1 vocabulary · 1 active replacements · 1 disabled");
    button("Install Package").click();
    await vi.waitFor(() => expect(root.textContent).toContain("Medical installed."));
    expect(service.bodies("POST /rule-packages/install")).toEqual([{ package: pkg }]);

    byLabel<HTMLInputElement>("Enabled").click();
    await vi.waitFor(() => expect(root.textContent).toContain("Medical disabled."));
    expect(service.bodies("POST /rule-packages/medical/toggle")).toEqual([{ enabled: false }]);
    // The success message goes after 5 s (7 s would be the error slot's time).
    await vi.advanceTimersByTimeAsync(5600);
    expect(root.textContent).not.toContain("Medical disabled.");

    button("Remove").click();
    await vi.waitFor(() => expect(root.textContent).toContain("Medical removed."));
    expect(root.textContent).toContain("No rule packages installed yet.");

    button("Create Package").click();
    await settle();
    type(byLabel("Name"), "My Words!");
    await settle();
    expect(root.querySelector('[data-testid="rule-package-live"]')!.textContent).toContain('"vocabulary": [\n    "Talvor"\n  ]');
    button("Export Rules Package").click();
    await vi.waitFor(() => expect(root.textContent).toContain("Exported to /tmp/rules.json"));
    expect(service.bodies("POST /rule-packages/export/save")).toEqual([{ id: "my-words", name: "My Words!", author: "", description: "", version: "1.0.0" }]);
  });

  it("shows a failed step's text, which goes after 7 s", async () => {
    service.on("POST /rule-packages/import/preview", { status: 400, text: "rule package: missing id\n" });
    const store = storeWith({});
    render(<RulesView store={store} />, root);
    await chooseFile("Import Package", "{}");
    await vi.waitFor(() => expect(root.querySelector('[role="alert"] span')?.textContent).toBe("rule package: missing id"));
    // vi.waitFor moves the fake clock by its polling steps, so the check allows a little slack.
    await vi.advanceTimersByTimeAsync(6500);
    expect(root.querySelector('[role="alert"]')).not.toBeNull();
    await vi.advanceTimersByTimeAsync(600);
    expect(root.querySelector('[role="alert"]')).toBeNull();
  });
});

describe("mode packages", () => {
  it("previews with conflicts, re-previews with the transfer, installs, duplicates and removes", async () => {
    const pkg = { id: "mail-pack", name: "Mail Pack", version: "1.0.0", enabled: true, mode: { id: "community-mail-pack", name: "Pack Mail", language: "en", apps: [{ bundle_id: "com.mail" }] } };
    const conflict = { local_mode_name: "Mail", conflict_kind: "app", binding: { bundle_id: "com.mail", name: "Mail.app" } };
    service
      .on("POST /mode-packages/import/preview", { body: { package: pkg, action: "install", binding_conflicts: [conflict] } }, { body: { package: pkg, action: "install", transfer_conflicting_bindings: true } })
      .on("POST /mode-packages/install", { body: { mode_packages: [pkg], config: { modes: [{ id: "mail", name: "Mail" }] } } })
      .on("DELETE /mode-packages/mail-pack", { body: { mode_packages: [] } });
    const store = storeWith({ modes: [{ id: "mail", name: "Mail", apps: [{ bundle_id: "com.mail" }] }] });
    render(<ModesView store={store} />, root);
    await chooseFile("Import Package", "{}");
    await vi.waitFor(() => expect(root.textContent).toContain("Activation binding conflicts detected."));
    expect(root.querySelector('[data-testid="mode-conflicts"]')!.textContent).toContain("Mail: Mail.app");
    (root.querySelector('[data-testid="mode-package-preview"] input[type="checkbox"]') as HTMLInputElement).click();
    await vi.waitFor(() => expect(service.bodies("POST /mode-packages/import/preview")).toHaveLength(2));
    expect(service.bodies("POST /mode-packages/import/preview").map((b) => (b as { transfer_conflicting_bindings: boolean }).transfer_conflicting_bindings)).toEqual([false, true]);
    await vi.waitFor(() => expect(button("Install Package").disabled).toBe(false));
    button("Install Package").click();
    await vi.waitFor(() => expect(root.textContent).toContain("Mode package installed."));
    expect(service.bodies("POST /mode-packages/install")).toEqual([{ package: pkg, transfer_conflicting_bindings: true }]);
    // The answer's configuration is the working copy now.
    expect(store.state.config.value!.modes[0].apps).toEqual([]);

    button("Duplicate to My Modes").click();
    await settle();
    const copy = store.state.config.value!.modes[1];
    expect([copy.id, copy.name, copy.apps.map((b) => b.bundle_id)]).toEqual(["", "Pack Mail", ["com.mail"]]);
    expect(root.textContent).toContain("Create Pack Mail");
    button("Cancel").click();
    await settle();
    expect(store.state.config.value!.modes).toHaveLength(1);

    button("Community Modes").click();
    await settle();
    button("Remove").click();
    await vi.waitFor(() => expect(root.textContent).toContain("Mail Pack removed."));
    expect(service.bodies("DELETE /mode-packages/mail-pack")).toHaveLength(1);
  });
});
