// The configuration views' longer flows in headless chromium against the harness: models,
// settings transfer, packages, built-in modes, LLM services on loopback, the CLI link, launch at
// login and the capture time-out.
import assert from "node:assert/strict";
import { existsSync, lstatSync } from "node:fs";
import { join } from "node:path";
import { describe, it } from "node:test";
import { launchLink, recordTraffic, screenshots as shoot, settingsSession } from "./harness.mjs";
import { chooseFile, goTo, openSection, requestsTo, saveAndRead, serviceConfig } from "./config_steps.mjs";

const session = settingsSession();

const calls = async (harness, name) => (await harness.command("calls")).calls.filter((c) => c.call === name);

describe("configuration flows", () => {
  it("deletes an installed model after asking", async (t) => {
    let file;
    const { page } = await openSection(t, session, "general", async (_, h) => {
      file = (await h.command("model-file tiny")).path;
    });
    await page.getByRole("button", { name: "Manage Installed Models" }).click();
    const list = page.getByRole("dialog", { name: "Installed Models" });
    const tiny = list.locator('[data-model="tiny"]');
    await tiny.waitFor();
    await shoot(page, "installed-models");
    await tiny.getByRole("button", { name: "Delete" }).click();
    const ask = page.getByRole("dialog", { name: "Delete Model?" });
    await ask.getByText("Tiny will be deleted from disk.").waitFor();
    await shoot(page, "delete-model");
    await ask.getByRole("button", { name: "Delete" }).click();
    await list.getByRole("status").filter({ hasText: "Tiny removed from this Mac." }).waitFor();
    await tiny.waitFor({ state: "detached" });
    assert.equal(existsSync(file), false);
  });

  it("imports settings with the chosen modes only; no mode chosen blocks the import", async (t) => {
    const { page, harness, traffic } = await openSection(t, session, "general");
    const file = join(harness.ready.home, "settings-export.json");
    await harness.command(`dialog path ${file}`);
    await page.getByRole("button", { name: "Export Settings" }).click();
    await page.getByText(`Exported to ${file}`).waitFor();
    await chooseFile(page, "Import Settings", file);
    const dialog = page.getByRole("dialog", { name: "Import Settings" });
    await dialog.locator('.import-section[data-section="modes"]').getByRole("button", { name: "Inspect" }).click();
    const modes = dialog.getByTestId("import-modes");
    await shoot(page, "import-settings");
    const apply = dialog.getByRole("button", { name: "Apply Import" });
    assert.equal(await apply.isEnabled(), true);
    await modes.getByRole("button", { name: "Clear" }).click();
    assert.equal(await apply.isDisabled(), true);
    await modes.getByLabel("Notes").check();
    await apply.click();
    await page.getByText("Settings imported.").waitFor();
    const sent = JSON.parse(requestsTo(traffic, "POST", "/config/import/apply")[0].body);
    assert.deepEqual(sent.config.modes.map((m) => m.id), ["notes"]);
    assert.ok(sent.sections.includes("modes"));
    const held = await serviceConfig(page);
    assert.deepEqual(held.config.modes.map((m) => m.name), ["Notes"]);
  });

  it("exports a rule package, imports, installs, toggles and removes it", async (t) => {
    const { page, harness, traffic } = await openSection(t, session, "rules");
    await page.getByLabel("Global Vocabulary Hints").fill("Kubernetes, Talvor,");
    await saveAndRead(page, traffic);
    await page.getByRole("tab", { name: "Create Package" }).click();
    await page.getByLabel("Name", { exact: true }).fill("Team Terms");
    const live = JSON.parse(await page.getByTestId("rule-package-live").textContent());
    assert.equal(live.id, "team-terms");
    assert.deepEqual(live.vocabulary, ["Kubernetes", "Talvor"]);
    const file = join(harness.ready.home, "team-terms.json");
    await harness.command(`dialog path ${file}`);
    await page.getByRole("button", { name: "Export Rules Package" }).click();
    await page.getByText(`Exported to ${file}`).waitFor();

    await chooseFile(page, "Import Package", file);
    const preview = page.getByTestId("rule-package-preview");
    await preview.getByText("2 vocabulary · 0 active replacements · 0 disabled").waitFor();
    await shoot(page, "rule-package-preview");
    await preview.getByRole("button", { name: "Install Package" }).click();
    const card = page.getByTestId("rule-package-team-terms");
    await card.waitFor();
    await card.getByRole("switch", { name: "Enabled" }).click();
    await page.getByRole("status").filter({ hasText: "Team Terms disabled." }).waitFor();
    let held = await serviceConfig(page);
    assert.deepEqual(held.community_rule_packages.map((p) => [p.id, p.enabled]), [["team-terms", false]]);
    await card.getByRole("button", { name: "Remove" }).click();
    await page.getByText("No rule packages installed yet.").waitFor();
    held = await serviceConfig(page);
    assert.deepEqual(held.community_rule_packages ?? [], []);
  });

  it("imports a mode package with a conflict, moves the binding, duplicates, edits and resets activation, removes", async (t) => {
    const { page, harness, traffic } = await openSection(t, session, "modes");
    await page.getByRole("tab", { name: "Create Package" }).click();
    await page.getByLabel("Mode", { exact: true }).selectOption({ label: "Notes" });
    await page.getByLabel("Name", { exact: true }).fill("Shared Notes");
    await page.getByLabel("ID", { exact: true }).fill("shared-notes");
    const file = join(harness.ready.home, "shared-notes.json");
    await harness.command(`dialog path ${file}`);
    await page.getByRole("button", { name: "Export Package" }).click();
    await page.getByText(`Exported to ${file}`).waitFor();

    await chooseFile(page, "Import Package", file);
    const preview = page.getByTestId("mode-package-preview");
    await preview.getByTestId("mode-conflicts").getByText("Notes: com.example.notes").waitFor();
    const transfer = preview.getByLabel("Transfer conflicting local activation bindings to this community mode");
    const again = page.waitForRequest((r) => new URL(r.url()).pathname === "/mode-packages/import/preview");
    await transfer.check();
    assert.equal(JSON.parse((await again).postData()).transfer_conflicting_bindings, true);
    assert.equal(requestsTo(traffic, "POST", "/mode-packages/import/preview").length, 2);
    await shoot(page, "mode-package-preview");
    await preview.getByRole("button", { name: "Install Package" }).click();
    const card = page.getByTestId("mode-package-shared-notes");
    await card.waitFor();
    let held = await serviceConfig(page);
    assert.deepEqual(held.config.modes.find((m) => m.id === "notes").apps ?? [], []);
    assert.deepEqual(held.community_mode_packages.map((p) => p.id), ["shared-notes"]);

    // Activation: a URL rule, Done, then back to the package's own.
    await card.getByRole("button", { name: "Edit Activation Rules" }).click();
    const act = page.getByRole("dialog", { name: "Activation: Shared Notes" });
    await act.getByRole("button", { name: "Add URL rule" }).click();
    await act.getByLabel("Browser").last().selectOption("org.example.browser");
    await act.getByLabel("URL pattern").last().fill("https://Wiki.Example.com/team/");
    await act.getByLabel("Search applications").focus();
    await shoot(page, "mode-package-activation");
    await act.getByRole("button", { name: "Done" }).click();
    await page.getByRole("status").filter({ hasText: "Shared Notes activation updated." }).waitFor();
    held = await serviceConfig(page);
    const override = held.community_mode_packages[0].activation_override_apps;
    assert.deepEqual(override.map((b) => [b.bundle_id, b.url_pattern ?? ""]), [["com.example.notes", ""], ["org.example.browser", "wiki.example.com/team"]]);
    await card.getByRole("button", { name: "Edit Activation Rules" }).click();
    await act.getByRole("button", { name: "Reset to Package" }).click();
    await page.getByRole("status").filter({ hasText: "Shared Notes activation reset to package defaults." }).waitFor();
    held = await serviceConfig(page);
    assert.deepEqual(held.community_mode_packages[0].activation_override_apps ?? [], []);

    // A local copy of the community mode.
    await card.getByRole("button", { name: "Duplicate to My Modes" }).click();
    const editor = page.getByRole("dialog", { name: "Create Notes" });
    await editor.getByLabel("Name", { exact: true }).fill("Notes Copy");
    await editor.getByRole("button", { name: "Save" }).click();
    await editor.waitFor({ state: "detached" });
    held = await serviceConfig(page);
    const copy = held.config.modes.find((m) => m.name === "Notes Copy");
    // config.yaml keeps prompts as literal blocks, which end in a line feed.
    assert.equal(copy.prompt.trimEnd(), "Write it as notes.");
    assert.notEqual(copy.id, "notes");

    await page.getByRole("tab", { name: "Community Modes" }).click();
    await card.getByRole("button", { name: "Remove" }).click();
    await page.getByText("No mode packages installed yet.").waitFor();
    held = await serviceConfig(page);
    assert.deepEqual(held.community_mode_packages ?? [], []);
  });

  it("loads only the built-in modes that are not there yet", async (t) => {
    const { page, traffic } = await openSection(t, session, "modes");
    const builtins = await page.evaluate(async () => {
      const res = await fetch("/builtin-modes", { headers: { "X-Talvor-Settings-Token": window.__TALVOR_SETTINGS_TOKEN__ } });
      return (await res.json()).map((m) => m.name);
    });
    const seeded = ["Standard", "Notes", "Mail"];
    const absent = builtins.filter((n) => !seeded.includes(n));
    assert.ok(absent.length > 0 && absent.length < builtins.length, "the built-ins overlap the seeded modes in part");
    await page.getByRole("button", { name: "Load built-ins" }).click();
    const dialog = page.getByRole("dialog", { name: "Import Built-in Modes" });
    for (const name of builtins.filter((n) => seeded.includes(n))) {
      assert.equal(await dialog.getByLabel(name, { exact: true }).isDisabled(), true);
    }
    await shoot(page, "builtin-modes");
    await dialog.getByRole("button", { name: "Import", exact: true }).click();
    const saved = await saveAndRead(page, traffic);
    assert.deepEqual(saved.modes.map((m) => m.name), [...seeded, ...absent]);
  });

  it("switches Launch on Login through the login-item service; a refusal shows its message and reloads once; unsupported disables it", async (t) => {
    const { page, harness } = await openSection(t, session, "general");
    const sw = page.getByRole("switch", { name: "Launch on Login" });
    const checked = (on) => page.waitForFunction((v) => document.querySelector('[aria-label="Launch on Login"]').checked === v, on);
    await page.waitForFunction(() => !document.querySelector('[aria-label="Launch on Login"]').disabled);
    await sw.click();
    await checked(true);
    await sw.click();
    await checked(false);
    assert.deepEqual((await calls(harness, "launch_set")).map((c) => c.value), [true, false]);

    const refusal = "The login item needs approval in System Settings.";
    await harness.command(`launch refuse ${refusal}`);
    const gets = (await calls(harness, "launch_status")).length;
    const reload = page.waitForResponse((r) => r.request().method() === "GET" && new URL(r.url()).pathname === "/launch-on-login");
    await sw.click();
    await reload;
    await page.getByTestId("launch-note").filter({ hasText: refusal }).waitFor();
    assert.equal(await sw.isChecked(), false);
    assert.deepEqual((await calls(harness, "launch_set")).map((c) => c.value), [true, false, true]);
    assert.equal((await calls(harness, "launch_status")).length, gets + 1);

    await harness.command("launch supported 0");
    await goTo(page, "about");
    await goTo(page, "general");
    await page.waitForFunction(() => document.querySelector('[aria-label="Launch on Login"]')?.disabled === true);
  });

  it("ends a Toggle Recording capture after 8 s of the page's clock with a modifier alone", async (t) => {
    // A page of its own: the clock cannot be taken off the shared one again.
    const { harness, context } = await openSection(t, session, "about");
    const page = await context.newPage();
    const traffic = recordTraffic(page);
    await page.clock.install();
    await page.goto(launchLink((await harness.command("open-settings hotkeys")).launch_file));
    await page.locator('.section-host:not([hidden]) [data-view="hotkeys"]').waitFor();
    const field = page.locator(".hotkey-field").first();
    const display = field.locator(".hotkey-display");
    const before = await display.textContent();
    await display.click();
    await page.locator(".hotkey-field.capturing").waitFor();
    // From here on only the test moves the page's time.
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
    await page.keyboard.down("Alt");
    await page.keyboard.up("Alt");
    await page.clock.runFor(7999);
    assert.equal(await page.locator(".hotkey-field.capturing").count(), 1);
    const resumed = page.waitForRequest((r) => new URL(r.url()).pathname === "/hotkey-capture" && JSON.parse(r.postData()).active === false);
    await page.clock.runFor(1);
    await field.getByText("Capture timed out. Click again and try the shortcut one more time.").waitFor();
    await resumed;
    await page.clock.resume();
    assert.equal(await display.textContent(), before);
    assert.deepEqual(requestsTo(traffic, "POST", "/hotkey-capture").map((r) => JSON.parse(r.body).active), [true, false]);
  });

  it("refreshes a custom provider's models from a provider on loopback and picks one", async (t) => {
    const { page, harness, traffic } = await openSection(t, session, "llm");
    await page.getByRole("radio", { name: "Custom" }).click();
    const dialog = page.getByRole("dialog", { name: "Custom Providers" });
    await dialog.getByRole("button", { name: "New Provider" }).click();
    await dialog.getByLabel("Name", { exact: true }).fill("Local Gateway");
    await dialog.getByLabel("Base URL").fill(harness.ready.provider_url);
    await dialog.getByLabel("API Key").fill("sk-local-test");
    assert.equal(await dialog.locator(".warning").count(), 0);
    await dialog.getByRole("button", { name: "Done" }).click();
    await saveAndRead(page, traffic);
    await page.getByRole("button", { name: "Refresh Models" }).click();
    const models = page.getByTestId("provider-models");
    await models.getByTestId("provider-models-status").filter({ hasText: "2 models found" }).waitFor();
    const { provider } = await harness.command("llm-requests");
    assert.deepEqual(provider.map((r) => [r.method, r.path, r.authorization]), [["GET", "/v1/models", "Bearer sk-local-test"]]);
    await shoot(page, "provider-models");
    await models.getByRole("button", { name: "gateway-large" }).click();
    const saved = await saveAndRead(page, traffic);
    assert.equal(saved.custom_llm_providers[0].selected_model, "gateway-large");
  });

  it("checks Ollama against a fake Ollama on loopback", async (t) => {
    const { page, harness } = await openSection(t, session, "llm");
    await page.getByRole("radio", { name: "Ollama" }).click();
    await page.getByLabel("Model", { exact: true }).fill("llama3.2");
    await page.getByLabel("Host").fill(harness.ready.ollama_url);
    await page.getByRole("button", { name: "Ollama compatibility check" }).click();
    const result = page.getByTestId("ollama-result");
    await result.getByText('Ollama is reachable and model "llama3.2" responded successfully.').waitFor();
    assert.equal(await result.locator(".fact", { hasText: "Installed models" }).locator("dd").textContent(), "llama3.2, qwen2.5");
    assert.equal(await result.locator(".fact", { hasText: "Stage" }).locator("dd").textContent(), "ok");
    const { ollama } = await harness.command("llm-requests");
    assert.deepEqual(ollama.map((r) => [r.method, r.path]), [["GET", "/api/tags"], ["POST", "/api/chat"]]);
    await shoot(page, "ollama-check");
  });

  it("adds the CLI to PATH through the installer", async (t) => {
    const { page, harness } = await openSection(t, session, "integrations");
    await page.getByRole("tab", { name: "CLI Tools" }).click();
    const panel = page.getByTestId("cli-panel");
    await panel.getByText("CLI is not in PATH yet").waitFor();
    await panel.getByRole("button", { name: "Add CLI to PATH" }).click();
    await panel.getByText("CLI added to PATH.").waitFor();
    await panel.getByText("CLI is available in PATH").waitFor();
    assert.equal(await panel.getByRole("button", { name: "Add CLI to PATH" }).count(), 0);
    assert.equal((await calls(harness, "install_cli")).length, 1);
    assert.equal(lstatSync(join(harness.ready.home, "bin", "talvor")).isSymbolicLink(), true);
  });
});
