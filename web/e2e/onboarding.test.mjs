// The onboarding page in headless chromium, against a stand-in of the onboarding service.
import assert from "node:assert/strict";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { Harness, launchBrowser, launchLink, screenshots } from "./harness.mjs";
import { FakeOnboarding, origin, token } from "./onboarding_fake.mjs";

const pagesDir = process.env.TALVOR_WEB_PAGES || join(process.cwd(), "dist");

// One browser, context and page for the file; a test on a fake clock gets a context of its own,
// since a clock once installed stays with its context.
let browser, context, shared;
const pageErrors = [];
before(async () => {
  browser = await launchBrowser();
  context = await browser.newContext({ viewport: { width: 1100, height: 900 } });
  shared = await context.newPage();
  shared.on("pageerror", (e) => pageErrors.push(String(e)));
});
after(async () => {
  await browser?.close();
});

async function until(predicate, what, timeoutMs = 5000) {
  const end = Date.now() + timeoutMs;
  while (!(await predicate())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

// The page's status poll (statusPollMs in app.tsx). A test that waits for a poll installs a clock
// that runs in real time and jumps it forward by one interval: the poll comes at once, however
// loaded the machine, and one that never comes still fails.
const statusPollMs = 1500;
const nextPoll = (page) => page.clock.fastForward(statusPollMs);

// `clock`: "paused" (the page's timers move only when the test runs them) or "running".
async function openOnboarding(t, fakeOptions = {}, { clock = "" } = {}) {
  const fake = new FakeOnboarding(fakeOptions);
  let page = shared;
  if (clock) {
    page = await (await browser.newContext({ viewport: { width: 1100, height: 900 } })).newPage();
    page.on("pageerror", (e) => pageErrors.push(String(e)));
  } else {
    await page.goto("about:blank");
  }
  pageErrors.length = 0;
  await fake.install(page, pagesDir);
  if (clock) await page.clock.install();
  t.after(async () => {
    await page.unrouteAll({ behavior: "wait" });
    if (page !== shared) await page.context().close();
    else await page.goto("about:blank");
    assert.deepEqual(pageErrors, []);
  });
  await page.goto(`${origin}/`);
  await page.locator(".ob-step").waitFor();
  if (clock === "paused") await page.clock.pauseAt(Date.now() + 1000);
  return { fake, page };
}

const step = (page) => page.locator(".ob-step").getAttribute("data-step");
const button = (page, name) => page.getByRole("button", { name, exact: true });
async function atStep(page, id) {
  await page.locator(`.ob-step[data-step="${id}"]`).waitFor();
}
const shoot = (page, name) => screenshots(page, `onboarding-${name}`);

// From the welcome step to the try step with the multilingual path installed.
async function toTry(page) {
  await button(page, "Next").click();
  await atStep(page, "model");
  await button(page, "Next").click();
  await atStep(page, "microphone");
  await button(page, "Next").click();
  await atStep(page, "hotkey");
  await button(page, "Next").click();
  await atStep(page, "try");
}

describe("onboarding page", () => {
  it("walks every step with both permissions granted, and completes", async (t) => {
    const { fake, page } = await openOnboarding(t, { selected: "multilingual", installed: ["small"] });
    assert.equal(await page.title(), "Talvor Onboarding");
    assert.ok(fake.requests.filter((r) => r.path !== "/").every((r) => r.token === token), "a request without the token");
    await shoot(page, "welcome");
    await button(page, "Next").click();
    await atStep(page, "model");
    await shoot(page, "model");
    await button(page, "Next").click();
    await atStep(page, "microphone");
    await page.getByRole("button", { name: /USB Microphone/ }).click();
    await page.locator(".device.selected", { hasText: "USB Microphone" }).waitFor();
    assert.equal(fake.device, "USB Microphone");
    await shoot(page, "microphone");
    await button(page, "Next").click();
    await atStep(page, "hotkey");
    assert.equal(await page.locator('[data-hotkey="toggle"] .hotkey-value').textContent(), "ctrl+shift+d");
    await shoot(page, "hotkey");
    await button(page, "Next").click();
    await atStep(page, "try");
    await shoot(page, "try");
    await button(page, "Skip for now").click();
    await atStep(page, "done");
    await shoot(page, "done");
    await button(page, "Start using Talvor").click();
    await page.locator(".closing", { hasText: "Setup is complete. You can close this tab." }).waitFor();
    assert.equal(fake.completed, true);
    assert.equal(fake.count("POST", "/complete"), 1);
    for (const b of await page.locator("button").all()) assert.equal(await b.isDisabled(), true);
  });

  it("advances by itself once the second permission is granted", async (t) => {
    const { fake, page } = await openOnboarding(t, { microphone: "not_determined" }, { clock: "running" });
    await button(page, "Next").click();
    await atStep(page, "accessibility");
    assert.equal(await page.locator(".hint").textContent(), "Next stays blocked until Microphone access is granted.");
    assert.equal(await button(page, "Next").isDisabled(), true);
    await shoot(page, "accessibility");
    fake.microphone = "authorized";
    await nextPoll(page);
    await page.locator('.ob-step[data-step="model"]').waitFor();
  });

  it("asks before downloading, and follows the download", async (t) => {
    const { fake, page } = await openOnboarding(t, {}, { clock: "running" });
    await button(page, "Next").click();
    await atStep(page, "model");
    const dialog = page.getByRole("dialog", { name: "Download selected model?" });
    const card = page.locator('[data-choice="english-first"]');

    await card.getByRole("button", { name: "Use English Only" }).click();
    await dialog.waitFor();
    await shoot(page, "download-dialog");
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached" });
    await until(() => fake.count("POST", "/choose/clear") === 1, "POST /choose/clear");
    assert.equal(fake.selected, "");
    assert.equal(await dialog.count(), 0);

    await card.getByRole("button", { name: "Use English Only" }).click();
    await dialog.waitFor();
    await dialog.getByRole("button", { name: "Download model" }).click();
    await until(() => fake.count("POST", "/install") === 1, "POST /install");
    await card.locator(".install-state", { hasText: "Downloading 0%" }).waitFor();
    fake.stepDownload("distil-large-v3.5-q4_0", 0.5);
    await nextPoll(page);
    await card.locator(".install-state", { hasText: "Downloading 50%" }).waitFor();
    assert.equal(await button(page, "Next").isDisabled(), true);
    fake.finishDownload("distil-large-v3.5-q4_0");
    await nextPoll(page);
    await card.locator(".install-state", { hasText: "Installed" }).waitFor();
    await page.waitForFunction(() => {
      const next = [...document.querySelectorAll(".ob-buttons button")].find((b) => b.textContent === "Next");
      return next && !next.disabled;
    });
    assert.equal(await dialog.count(), 0);
  });

  it("shows a failed download", async (t) => {
    const { fake, page } = await openOnboarding(t, {}, { clock: "running" });
    await button(page, "Next").click();
    await atStep(page, "model");
    const card = page.locator('[data-choice="english-first"]');
    await card.getByRole("button", { name: "Use English Only" }).click();
    await page.getByRole("button", { name: "Download model" }).click();
    await card.locator(".install-state", { hasText: "Downloading" }).waitFor();
    fake.failDownload("distil-large-v3.5-q4_0", "checksum mismatch");
    await nextPoll(page);
    await card.locator(".error", { hasText: "Last download failed: checksum mismatch" }).waitFor();
  });

  it("captures shortcuts, suspending the hotkeys once per capture", async (t) => {
    const { fake, page } = await openOnboarding(t, { selected: "multilingual", installed: ["small"] }, { clock: "paused" });
    await button(page, "Next").click();
    await atStep(page, "model");
    await button(page, "Next").click();
    await atStep(page, "microphone");
    await button(page, "Next").click();
    await atStep(page, "hotkey");
    await button(page, "Edit hotkeys").click();
    const field = (key) => page.locator(`[data-hotkey="${key}"] .hotkey-display`);

    await field("toggle").click();
    await page.locator(".hotkey-field.capturing").waitFor();
    await page.keyboard.down("Alt");
    await page.keyboard.press("KeyK");
    await page.keyboard.up("Alt");
    await page.locator('[data-hotkey="toggle"] .hotkey-display', { hasText: "option+k" }).waitFor();

    await field("push_to_talk").click();
    await page.locator(".hotkey-field.capturing").waitFor();
    await page.keyboard.down("Alt");
    await page.keyboard.up("Alt");
    await page.locator('[data-hotkey="push_to_talk"] .hotkey-display', { hasText: /^option$/ }).waitFor();

    await field("cancel").click();
    await page.locator(".hotkey-field.capturing").waitFor();
    await page.keyboard.down("Shift");
    await page.clock.runFor(8000);
    await page.keyboard.up("Shift");
    await page.locator('[data-hotkey="cancel"] .hotkey-message', {
      hasText: "Capture timed out. Click again and try the shortcut one more time.",
    }).waitFor();
    await shoot(page, "hotkey-edit");

    await until(() => fake.captures.length === 6, "three suspends and three resumes");
    assert.deepEqual(fake.captures, [true, false, true, false, true, false]);
    await button(page, "Save hotkeys").click();
    await page.locator('[data-hotkey="toggle"] .hotkey-value', { hasText: "option+k" }).waitFor();
    assert.deepEqual(fake.hotkeys, { toggle: "option+k", push_to_talk: "option", cancel: "esc", mode: "ctrl+shift+m" });
  });

  it("holds push to talk on the try step and accepts a real dictation", async (t) => {
    // The page's timers run on a fake clock, so a short press is short whatever the load.
    const { fake, page } = await openOnboarding(t, { selected: "multilingual", installed: ["small"] }, { clock: "paused" });
    await toTry(page);
    const area = page.locator("#try-textarea");
    await area.focus();

    await page.keyboard.type("abc");
    await page.keyboard.press("Backspace");
    assert.equal(await area.inputValue(), "");

    // Released within 180 ms: nothing is sent.
    await page.keyboard.down("Alt");
    await page.clock.runFor(170);
    await page.keyboard.up("Alt");
    await page.clock.runFor(500);
    assert.equal(fake.toggles, 0);
    // Held longer: one toggle when the hold starts, one on release.
    await page.keyboard.down("Alt");
    await page.clock.runFor(200);
    await until(() => fake.toggles === 1, "the hold's toggle");
    await page.keyboard.up("Alt");
    await until(() => fake.toggles === 2, "the release's toggle");

    const chip = page.getByTestId("try-chip");
    fake.capturer = "recording";
    await page.clock.runFor(300);
    await chip.filter({ hasText: "Recording" }).waitFor();
    fake.capturer = "processing";
    await page.clock.runFor(300);
    await chip.filter({ hasText: "Processing…" }).waitFor();
    await page.keyboard.insertText("Hello from the first dictation.");
    fake.capturer = "idle";
    await page.clock.runFor(300);
    await page.locator(".hint", { hasText: "Your first transcription worked. Continue or try again." }).waitFor();
    assert.equal(fake.toggles, 2);
    await shoot(page, "try-accepted");
    await button(page, "Continue").click();
    await atStep(page, "done");
  });
});

describe("onboarding page against the harness's onboarding service", () => {
  // A context of its own for the clock; the service and the downloads are real.
  async function openReal(t) {
    const harness = await Harness.start();
    const own = await browser.newContext({ viewport: { width: 1100, height: 900 } });
    const page = await own.newPage();
    await page.clock.install();
    const traffic = [];
    page.on("request", (r) => traffic.push({ url: r.url(), navigation: r.isNavigationRequest(), token: r.headers()["x-talvor-onboarding-token"] }));
    page.on("response", (r) => {
      const t = traffic.findLast((x) => x.url === r.url() && x.status === undefined);
      if (t) t.status = r.status();
    });
    t.after(async () => {
      await own.close();
      await harness.stop();
    });
    return { harness, page, traffic };
  }
  async function launch(harness, page) {
    const { launch_file } = await harness.command("open-onboarding");
    await page.goto(launchLink(launch_file));
    await page.waitForURL(`${harness.ready.onboarding_url}/`);
    await page.locator(".ob-step").waitFor();
  }

  it("from the permissions to a downloaded model, a device and the completion", async (t) => {
    const { harness, page, traffic } = await openReal(t);
    await harness.command("permissions 1 not_determined");
    await launch(harness, page);
    await button(page, "Next").click();
    await atStep(page, "accessibility");
    await harness.command("permissions 1 authorized");
    await nextPoll(page);
    await page.locator('.ob-step[data-step="model"]').waitFor();

    const card = page.locator('[data-choice="multilingual"]');
    await card.getByRole("button", { name: "Use Multilingual" }).click();
    await page.getByRole("dialog", { name: "Download selected model?" }).getByRole("button", { name: "Download model" }).click();
    await card.locator(".install-state", { hasText: "Downloading 0%" }).waitFor();
    await harness.command("download-step 0.5");
    await nextPoll(page);
    await card.locator(".install-state", { hasText: "Downloading 50%" }).waitFor();
    await harness.command("download-finish");
    await nextPoll(page);
    await card.locator(".install-state", { hasText: "Installed" }).waitFor();
    await button(page, "Next").click();
    await page.locator('.ob-step[data-step="microphone"], .error-line').first().waitFor();
    const errorLines = await page.locator(".error-line").allTextContents();
    assert.deepEqual(errorLines, []);
    await page.getByRole("button", { name: /USB Microphone/ }).click();
    await page.locator(".device.selected", { hasText: "USB Microphone" }).waitFor();
    assert.equal((await harness.command("onboarding")).device, "USB Microphone");
    await button(page, "Next").click();
    await atStep(page, "hotkey");
    await button(page, "Next").click();
    await atStep(page, "try");
    await button(page, "Skip for now").click();
    await atStep(page, "done");
    await button(page, "Start using Talvor").click();
    await page.locator(".closing", { hasText: "Setup is complete. You can close this tab." }).waitFor();

    assert.equal((await harness.command("onboarding")).needed, false);
    // The service has stopped: its port refuses connections.
    await until(async () => {
      try {
        await fetch(`${harness.ready.onboarding_url}/status`);
        return false;
      } catch {
        return true;
      }
    }, "the onboarding port to close");
    const calls = traffic.filter((r) => !r.navigation && r.url.startsWith(harness.ready.onboarding_url));
    assert.ok(calls.length > 0);
    for (const r of calls) {
      assert.ok(r.token, `${r.url} without the token`);
      assert.notEqual(r.status, 401, `${r.url} got 401`);
    }
  });

  it("shows a failed download", async (t) => {
    const { harness, page } = await openReal(t);
    await launch(harness, page);
    await button(page, "Next").click();
    await atStep(page, "model");
    const card = page.locator('[data-choice="english-first"]');
    await card.getByRole("button", { name: "Use English Only" }).click();
    await page.getByRole("button", { name: "Download model" }).click();
    await card.locator(".install-state", { hasText: "Downloading" }).waitFor();
    await harness.command("download-fail checksum mismatch");
    await nextPoll(page);
    await card.locator(".error", { hasText: "Last download failed: checksum mismatch" }).waitFor();
  });
});
