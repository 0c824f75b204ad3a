// Steps the configuration views' browser tests share: open a section of the settings window
// against a fresh harness, save and read what was posted, take light and dark screenshots.
import assert from "node:assert/strict";
import { pathToFileURL } from "node:url";
import { Harness, recordTraffic, screenshotPath } from "./harness.mjs";

// `before(page, harness)` runs before the page loads: routes, the clock, harness fakes.
export async function openSection(t, browser, section, before) {
  const harness = await Harness.start([]);
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  const traffic = recordTraffic(page);
  t.after(async () => {
    for (const p of context.pages()) await p.unrouteAll({ behavior: "ignoreErrors" });
    await context.close();
    await harness.stop();
  });
  if (before) await before(page, harness);
  const { launch_file } = await harness.command(`open-settings ${section}`);
  await page.goto(pathToFileURL(launch_file).href);
  await page.locator(`.section-host:not([hidden]) [data-view="${section}"]`).waitFor();
  return { harness, page, traffic };
}

export function requestsTo(traffic, method, path) {
  return traffic.filter((r) => r.method === method && new URL(r.url).pathname === path);
}

// Saves with the keyboard and answers the configuration that was posted.
export async function saveAndRead(page, traffic) {
  const before = requestsTo(traffic, "POST", "/config").length;
  await page.keyboard.press("Control+s");
  await page.locator(".footer-status .status.saved").waitFor();
  const posts = requestsTo(traffic, "POST", "/config");
  assert.equal(posts.length, before + 1);
  return JSON.parse(posts.at(-1).body);
}

// What the service holds now, read the way the page reads it.
export async function serviceConfig(page) {
  return page.evaluate(async () => {
    const res = await fetch("/config", { headers: { "X-Talvor-Settings-Token": window.__TALVOR_SETTINGS_TOKEN__ } });
    return res.json();
  });
}

export async function shoot(page, name) {
  for (const dark of [false, true]) {
    await page.evaluate((d) => document.documentElement.classList.toggle("dark", d), dark);
    await page.screenshot({ path: screenshotPath(`${name}-${dark ? "dark" : "light"}`) });
  }
  await page.evaluate(() => document.documentElement.classList.remove("dark"));
}

export async function chooseFile(page, buttonName, path) {
  const chooser = page.waitForEvent("filechooser");
  await page.getByRole("button", { name: buttonName, exact: true }).click();
  await (await chooser).setFiles(path);
}

export async function goTo(page, section) {
  await page.locator(`.sidebar [data-section="${section}"]`).click();
  await page.locator(`.section-host:not([hidden]) [data-view="${section}"]`).waitFor();
}
