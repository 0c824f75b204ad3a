// The settings page in headless chromium against the real settings service of the harness.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { launchLink, screenshot, settingsSession } from "./harness.mjs";

const sections = [
  ["home", "Home"],
  ["general", "General"],
  ["rules", "Rules"],
  ["modes", "Modes"],
  ["hotkeys", "Hotkeys"],
  ["llm", "LLM Cleanup"],
  ["transcribe", "Transcribe"],
  ["history", "History"],
  ["collections", "Collections"],
  ["integrations", "Advanced"],
  ["about", "About"],
];

const session = settingsSession();
const openSettings = (t, options) => session.open(t, options);

const title = (page) => page.locator("h1.title");

// Waits for a condition on what the test recorded; generous bound, no fixed sleep.
async function until(predicate, what, timeoutMs = 5000) {
  const end = Date.now() + timeoutMs;
  while (!predicate()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

describe("settings page", () => {
  it("opens through the launch file and leaves only / in the address bar", async (t) => {
    const { page, harness, traffic, launchFile } = await openSettings(t, { launchFile: true });
    await title(page).waitFor();
    assert.equal(page.url(), `${harness.url}/`);
    assert.equal(await page.title(), "Talvor Settings");

    const calls = traffic.filter((r) => !r.navigation && !r.url.startsWith("data:"));
    assert.ok(calls.length > 0);
    for (const r of traffic.filter((r) => !r.url.startsWith("data:") && !r.url.startsWith("file:"))) {
      assert.ok(r.url.startsWith(`${harness.url}/`), `cross-origin request ${r.url}`);
      assert.notEqual(r.status, 401, `${r.method} ${r.url} got 401`);
    }
    for (const r of calls) assert.ok(r.token && r.token.length === 32, `${r.method} ${r.url} without the token`);
    assert.ok(!traffic.some((r) => r.url.endsWith("/favicon.ico")), "asked for a favicon");

    // The launch code is spent: the link from the file answers 401 now.
    const link = launchLink(launchFile).replace(/#.*$/, "");
    const again = await page.request.get(link);
    assert.equal(again.status(), 401);
  });

  it("shows every section, in light and dark", async (t) => {
    const { page, consoleErrors } = await openSettings(t);
    for (const dark of [false, true]) {
      await page.evaluate((d) => document.documentElement.classList.toggle("dark", d), dark);
      for (const [key, label] of sections) {
        await page.locator(`.sidebar [data-section="${key}"]`).click();
        await page.locator(`.section-host:not([hidden]) [data-view="${key}"]`).waitFor();
        assert.equal(await title(page).textContent(), label);
        await screenshot(page, `${key}-${dark ? "dark" : "light"}`);
      }
    }
    assert.deepEqual(consoleErrors, []);
    const labels = await page.locator(".sidebar .nav-item").allTextContents();
    assert.deepEqual(labels, sections.map(([, label]) => label));
    // Transcribe, History and Collections stay in the page once shown.
    assert.equal(await page.locator(".section-host[hidden]").count(), 3);
    // A transcript holding markup is shown as text.
    await page.locator(`.sidebar [data-section="history"]`).click();
    await page.locator(".history-table .entry-text", { hasText: "<img src=x" }).waitFor();
    assert.equal(await page.evaluate(() => window.__injected), undefined);
    assert.equal(await page.locator(".history-table img").count(), 0);
  });

  it("follows a pending section, and starts at the section of the link", async (t) => {
    const { page, harness, context } = await openSettings(t);
    await title(page).waitFor();
    assert.equal(await title(page).textContent(), "Home");
    await harness.command("open-settings history");
    await page.locator("h1.title", { hasText: "History" }).waitFor({ timeout: 2000 });

    const other = await context.newPage();
    const { launch_file } = await harness.command("open-settings collections");
    await other.goto(launchLink(launch_file));
    await other.waitForURL(`${harness.url}/`);
    await other.locator("h1.title", { hasText: "Collections" }).waitFor();
  });

  it("saves once with Ctrl+S", async (t) => {
    const { page, traffic } = await openSettings(t);
    await title(page).waitFor();
    await page.keyboard.press("Control+s");
    await page.locator(".footer-status .status.saved").waitFor();
    const posts = traffic.filter((r) => r.method === "POST" && new URL(r.url).pathname === "/config");
    assert.equal(posts.length, 1);
    assert.equal(JSON.parse(posts[0].body).llm_backend, "none");
  });

  it("asks before saving settings the model cannot keep", async (t) => {
    const { page, traffic } = await openSettings(t, { model: "distil-large-v3.5-q5_0" });
    await title(page).waitFor();
    const dialog = page.getByRole("dialog");
    const configPosts = () => traffic.filter((r) => r.method === "POST" && new URL(r.url).pathname === "/config");

    await page.getByRole("button", { name: "Save", exact: true }).click();
    await dialog.waitFor();
    assert.equal(await dialog.locator("h2").textContent(), "Changing to English will update incompatible settings");
    await screenshot(page, "compatibility-dialog-light");
    await page.evaluate(() => document.documentElement.classList.add("dark"));
    await screenshot(page, "compatibility-dialog-dark");
    await page.getByRole("button", { name: "Keep Current Settings" }).click();
    await dialog.waitFor({ state: "detached" });
    assert.equal(configPosts().length, 0);

    await page.keyboard.press("Control+s");
    await dialog.waitFor();
    await page.getByRole("button", { name: "Apply Changes and Save" }).click();
    await page.locator(".footer-status .status.saved").waitFor();
    assert.equal(configPosts().length, 1);
    const sent = JSON.parse(configPosts()[0].body);
    assert.equal(sent.language, "en");
    assert.equal(sent.modes.find((m) => m.id === "notes").translate, false);
  });

  it("switches the theme and saves it, and saves the sidebar state", async (t) => {
    const { page, traffic } = await openSettings(t);
    await title(page).waitFor();
    const isDark = () => page.evaluate(() => document.documentElement.classList.contains("dark"));
    const prefs = () =>
      traffic.filter((r) => new URL(r.url).pathname === "/ui/preferences").map((r) => JSON.parse(r.body));

    await page.emulateMedia({ colorScheme: "light" });
    await page.getByRole("button", { name: "Dark mode" }).click();
    assert.equal(await isDark(), true);
    await page.getByRole("button", { name: "Light mode" }).click();
    assert.equal(await isDark(), false);
    await page.getByRole("button", { name: "System" }).click();
    assert.equal(await isDark(), false);
    await page.emulateMedia({ colorScheme: "dark" });
    await page.waitForFunction(() => document.documentElement.classList.contains("dark"));

    await page.getByRole("button", { name: "Hide sidebar" }).click();
    await page.locator(".sidebar").waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Show sidebar" }).waitFor();
    await until(() => prefs().length >= 4, "four preference saves");
    assert.deepEqual(
      prefs().map((p) => [p.theme, p.sidebar_collapsed]),
      [
        ["dark", false],
        ["light", false],
        ["system", false],
        ["system", true],
      ],
    );
  });

  it("keeps Loading… when the configuration answer is not JSON", async (t) => {
    let answered;
    const configAnswered = new Promise((r) => (answered = r));
    const { page, traffic } = await openSettings(t, {
      routes: (page, base) =>
        page.route(`${base}/config`, async (route) => {
          await route.fulfill({ status: 200, contentType: "application/json", body: "<html>not json</html>" });
          answered();
        }),
    });
    await configAnswered;
    // Two frames after the answer the page has had its chance to render.
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    assert.equal(await page.locator("#app").textContent(), "Loading…");
    assert.deepEqual(
      traffic.filter((r) => !r.navigation).map((r) => `${r.method} ${new URL(r.url).pathname}`),
      ["GET /config"],
    );
  });

  it("opens the sidebar as a drawer on a narrow window", async (t) => {
    const { page } = await openSettings(t, { width: 800 });
    await title(page).waitFor();
    assert.equal(await page.locator(".sidebar").count(), 0);
    await page.getByRole("button", { name: "Show sidebar" }).click();
    await page.locator('.sidebar [data-section="rules"]').click();
    await page.locator(".sidebar").waitFor({ state: "detached" });
    assert.equal(await title(page).textContent(), "Rules");
    await page.getByRole("button", { name: "Show sidebar" }).click();
    await screenshot(page, "drawer-light");
    await page.getByTestId("drawer-backdrop").click({ position: { x: 700, y: 300 } });
    await page.locator(".sidebar").waitFor({ state: "detached" });
  });
  it("answers a native folder dialog through the harness", async (t) => {
    const { page, harness } = await openSettings(t);
    await title(page).waitFor();
    await harness.command("dialog path /tmp/exports");
    await page.locator('.sidebar [data-section="transcribe"]').click();
    await page.getByRole("button", { name: "Browse", exact: true }).click();
    await page.waitForFunction(() => document.querySelector('input[aria-label="Output folder"]')?.value === "/tmp/exports");
    const { dialogs } = await harness.command("calls");
    assert.deepEqual(dialogs.map((d) => d.dialog), ["folder"]);
  });

  it("lists the fixture applications with their bundles' icons", async (t) => {
    const { page, consoleErrors } = await openSettings(t, { section: "modes" });
    await page.locator('[data-view="modes"]').waitFor();
    await page.getByRole("button", { name: "View Details" }).first().click();
    const dialog = page.getByRole("dialog");
    await dialog.getByRole("tab", { name: "Activation" }).click();
    // The centre pixel of each icon as the browser decoded it.
    const centre = (img) =>
      img.evaluate(async (el) => {
        await el.decode();
        const c = document.createElement("canvas");
        c.width = el.naturalWidth;
        c.height = el.naturalHeight;
        const g = c.getContext("2d");
        g.drawImage(el, 0, 0);
        const [r, gr, b, a] = g.getImageData(c.width / 2, c.height / 2, 1, 1).data;
        return { size: c.width, r, g: gr, b, a };
      });
    const icon = async (name) => {
      await dialog.getByLabel("Search applications").fill(name);
      const img = dialog.locator(".app-results button", { hasText: name }).locator("img.app-icon");
      await img.waitFor();
      return centre(img);
    };
    // Browser's bundle has the blue disc the harness drew; Mail's has no icon, so the service
    // draws its stand-in (a coloured square with the initial).
    const b = await icon("Browser");
    assert.equal(b.size, 64);
    assert.ok(b.b > 180 && b.r < 80 && b.g < 120 && b.a === 255, `Browser icon ${JSON.stringify(b)}`);
    const m = await icon("Mail");
    assert.equal(m.size, 64);
    assert.equal(m.a, 255);
    assert.ok(!(m.b > 180 && m.r < 80), `Mail icon ${JSON.stringify(m)}`);
    assert.deepEqual(consoleErrors, []);
  });
});
