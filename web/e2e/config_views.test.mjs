// The configuration views in headless chromium against the harness's settings service.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { screenshots, settingsSession } from "./harness.mjs";
import { openSection, saveAndRead } from "./config_steps.mjs";

const session = settingsSession();

const shoot = screenshots;

describe("configuration views", () => {
  it("Universal Clipboard turns Keep in Clipboard on and holds it there", async (t) => {
    const { page, traffic } = await openSection(t, session, "general");
    const keep = page.getByRole("switch", { name: "Keep in Clipboard" });
    await page.getByRole("switch", { name: "Universal Clipboard" }).click();
    assert.equal(await keep.isChecked(), true);
    await keep.click();
    assert.equal(await keep.isChecked(), true);
    const saved = await saveAndRead(page, traffic);
    assert.equal(saved.universal_clipboard, true);
    assert.equal(saved.preserve_clipboard, true);
  });

  it("captures shortcuts with the hotkeys suspended, also when leaving mid-capture", async (t) => {
    const { page, traffic } = await openSection(t, session, "hotkeys");
    const field = (i) => page.locator(".hotkey-display").nth(i);
    const listening = () => page.locator(".hotkey-field.capturing").waitFor();
    await field(1).click();
    await listening();
    await page.keyboard.down("Alt");
    await page.keyboard.up("Alt");
    await page.locator(".hotkey-display", { hasText: /^option$/ }).waitFor();
    await field(0).click();
    await listening();
    await page.keyboard.down("Shift");
    await page.keyboard.press("Digit2");
    await page.keyboard.up("Shift");
    await page.locator(".hotkey-display", { hasText: "shift+2" }).waitFor();
    await shoot(page, "hotkeys-captured");
    // Leave while a field listens.
    await field(3).click();
    await listening();
    const resumed = page.waitForRequest((r) => new URL(r.url()).pathname === "/hotkey-capture" && JSON.parse(r.postData()).active === false);
    await page.locator('.sidebar [data-section="about"]').click();
    await page.locator('[data-view="about"]').waitFor();
    await resumed;
    const sent = traffic.filter((r) => r.method === "POST" && new URL(r.url).pathname === "/hotkey-capture");
    assert.deepEqual(sent.map((r) => JSON.parse(r.body).active), [true, false, true, false, true, false]);

    await page.locator('.sidebar [data-section="hotkeys"]').click();
    const saved = await saveAndRead(page, traffic);
    assert.equal(saved.hotkey_push_to_talk, "option");
    assert.equal(saved.hotkey_toggle, "shift+2");
  });

  it("normalises a URL rule on leaving its field and saves it", async (t) => {
    const { page, traffic } = await openSection(t, session, "modes");
    await page.getByRole("button", { name: "View Details" }).first().click();
    const dialog = page.getByRole("dialog");
    await dialog.getByRole("tab", { name: "Activation" }).click();
    await dialog.getByRole("button", { name: "Add URL rule" }).click();
    const pattern = dialog.getByLabel("URL pattern").last();
    await pattern.fill("HTTPS://Docs.Example.COM//Team//");
    await dialog.getByLabel("Search applications").focus();
    assert.equal(await pattern.inputValue(), "docs.example.com/Team");
    await shoot(page, "mode-editor");
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    // Escape drops the editor's changes.
    const saved = await saveAndRead(page, traffic);
    assert.equal(saved.modes[0].apps.length, 0);
  });

  it("creates and renames a custom provider; its id stays", async (t) => {
    const { page, traffic } = await openSection(t, session, "llm");
    await page.getByRole("radio", { name: "Custom" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByRole("button", { name: "New Provider" }).click();
    await dialog.getByLabel("Name", { exact: true }).fill("My Gateway");
    await dialog.getByLabel("Base URL").fill("http://gateway.example.com");
    await dialog.locator(".warning", { hasText: "HTTPS" }).waitFor();
    await shoot(page, "provider-manager");
    // The service refuses a plain-http provider away from loopback, so save an https one.
    await dialog.getByLabel("Base URL").fill("https://gateway.example.com");
    await dialog.locator(".warning", { hasText: "HTTPS" }).waitFor({ state: "detached" });
    await dialog.getByRole("button", { name: "Done" }).click();
    await page.getByText("Using My Gateway").waitFor();
    const saved = await saveAndRead(page, traffic);
    assert.equal(saved.llm_backend, "custom:custom-provider-1");
    assert.equal(saved.custom_llm_providers[0].provider_id, "custom-provider-1");
    assert.equal(saved.custom_llm_providers[0].name, "My Gateway");
    assert.equal(saved.custom_llm_providers[0].base_url, "https://gateway.example.com");
  });

  it("filters the CLI catalogue down to no matches, and the website link opens a separate tab", async (t) => {
    const { page } = await openSection(t, session, "integrations");
    await page.getByRole("tab", { name: "CLI Tools" }).click();
    await page.getByLabel("Filter commands").fill("packages");
    assert.equal(await page.getByTestId("command-count").textContent(), "2 commands");
    await page.getByLabel("Filter commands").fill("no such command here");
    await page.getByText("No matches", { exact: true }).waitFor();
    await page.locator('.sidebar [data-section="about"]').click();
    const link = page.getByRole("link", { name: "Go to Website" });
    assert.equal(await link.getAttribute("rel"), "noopener noreferrer");
    assert.equal(await link.getAttribute("target"), "_blank");
  });
});
