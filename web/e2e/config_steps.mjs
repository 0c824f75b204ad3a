// Steps the configuration views' browser tests share: open a section of the settings window,
// save and read what was posted, read what the service holds, choose a file.
import assert from "node:assert/strict";

// Opens a section on the file's shared settings session (see settingsSession); `before(page,
// harness)` runs after the harness's reset and before the page loads.
export async function openSection(t, session, section, before) {
  const opened = await session.open(t, { section, height: 900, routes: before ? (page, _base) => before(page, session.harness) : undefined });
  await opened.page.locator(`.section-host:not([hidden]) [data-view="${section}"]`).waitFor();
  return opened;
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

export async function chooseFile(page, buttonName, path) {
  const chooser = page.waitForEvent("filechooser");
  await page.getByRole("button", { name: buttonName, exact: true }).click();
  await (await chooser).setFiles(path);
}

export async function goTo(page, section) {
  await page.locator(`.sidebar [data-section="${section}"]`).click();
  await page.locator(`.section-host:not([hidden]) [data-view="${section}"]`).waitFor();
}
