// Drives talvor-web-harness and the headless browser for the end-to-end tests.
import { spawn } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { after, before } from "node:test";
import { pathToFileURL } from "node:url";
import { chromium } from "playwright-core";

export const chromiumFlags = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
];

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set (ctest sets it)`);
  return value;
}

// One browser per run; every test gets a context of its own (a fresh profile's storage).
export function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.TALVOR_CHROMIUM || "/usr/bin/chromium",
    headless: true,
    args: chromiumFlags,
  });
}

export class Harness {
  static async start(args = []) {
    const h = new Harness(args);
    h.ready = await h.next();
    return h;
  }

  constructor(args) {
    this.proc = spawn(required("TALVOR_WEB_HARNESS"), args, { stdio: ["pipe", "pipe", "pipe"] });
    this.stderr = "";
    this.proc.stderr.on("data", (d) => (this.stderr += d));
    this.lines = [];
    this.waiters = [];
    this.exited = new Promise((resolve) => this.proc.on("exit", resolve));
    createInterface({ input: this.proc.stdout }).on("line", (line) => {
      const waiter = this.waiters.shift();
      if (waiter) waiter(line);
      else this.lines.push(line);
    });
    this.proc.on("exit", (code) => {
      for (const w of this.waiters.splice(0)) w(JSON.stringify({ error: `harness exited ${code}: ${this.stderr}` }));
    });
  }

  get url() {
    return this.ready.settings_url;
  }

  next() {
    const line = this.lines.shift();
    if (line !== undefined) return Promise.resolve(JSON.parse(line));
    return new Promise((resolve) => this.waiters.push((l) => resolve(JSON.parse(l))));
  }

  async command(line) {
    this.proc.stdin.write(line + "\n");
    const answer = await this.next();
    if (answer.error) throw new Error(answer.error);
    return answer;
  }

  async stop() {
    if (this.proc.exitCode !== null) return;
    this.proc.stdin.end("quit\n");
    await this.exited;
  }
}

export function screenshotPath(name) {
  const dir = process.env.TALVOR_WEB_SCREENSHOTS || join(process.cwd(), "web-screenshots");
  mkdirSync(dir, { recursive: true });
  return join(dir, `${name}.png`);
}

// Writes the reviewer's picture of the page. The browser's own capture, without Playwright's
// waits for a steady frame, takes half the time; the tests have waited for what they show.
const cdpSessions = new WeakMap();
export async function screenshot(page, name) {
  let cdp = cdpSessions.get(page);
  if (!cdp) {
    cdp = await page.context().newCDPSession(page);
    cdpSessions.set(page, cdp);
  }
  const { data } = await cdp.send("Page.captureScreenshot", { format: "png", optimizeForSpeed: true });
  writeFileSync(screenshotPath(name), Buffer.from(data, "base64"));
}

// Light and dark pictures of what the page shows now (the `dark` class, as the theme sets it).
export async function screenshots(page, name) {
  for (const dark of [false, true]) {
    await page.evaluate((d) => document.documentElement.classList.toggle("dark", d), dark);
    await screenshot(page, `${name}-${dark ? "dark" : "light"}`);
  }
  await page.evaluate(() => document.documentElement.classList.remove("dark"));
}

// Every request and answer the page makes, for the checks on origin, token and status.
export function recordTraffic(page) {
  return recordTrafficInto(page, []);
}

function recordTrafficInto(page, traffic) {
  page.on("request", (req) => {
    traffic.push({
      method: req.method(),
      url: req.url(),
      navigation: req.isNavigationRequest(),
      token: req.headers()["x-talvor-settings-token"],
      body: req.postData(),
      status: undefined,
    });
  });
  page.on("response", (res) => {
    const entry = traffic.findLast((t) => t.url === res.url() && t.status === undefined);
    if (entry) entry.status = res.status();
  });
  return traffic;
}

// The link a launch file opens.
export function launchLink(file) {
  const html = readFileSync(file, "utf8");
  return /url=([^"]+)"/.exec(html)[1].replaceAll("&amp;", "&");
}

// One harness, browser, context and page shared by the tests of a file: starting them takes
// seconds, loading the page a fraction of one. Each test begins from the harness's seeded state
// (`reset`) on a freshly loaded page with empty storage, a light colour scheme and no routes.
// Call it at the top of a test file: it registers the before and after hooks. A second session
// of a file (a harness started with other arguments) can borrow the first one's browser.
export function settingsSession({ args = [], browserOf } = {}) {
  const session = new SettingsSession(args, browserOf);
  before(() => session.start());
  after(() => session.stop());
  return session;
}

class SettingsSession {
  constructor(args, browserOf) {
    this.args = args;
    this.browserOf = browserOf;
    this.used = false;
    this.traffic = [];
    this.consoleErrors = [];
  }

  async start() {
    [this.browser, this.harness] = await Promise.all([
      this.browserOf?.browser ?? launchBrowser(),
      Harness.start(this.args),
    ]);
    this.context = await this.browser.newContext({ viewport: { width: 1280, height: 800 } });
    this.page = await this.context.newPage();
    recordTrafficInto(this.page, this.traffic);
    this.page.on("console", (m) => {
      // A collection without a summary answers 404 by design; the browser logs that load itself.
      const expected404 = m.text().startsWith("Failed to load resource") && m.location().url.endsWith("/summary");
      if (m.type() === "error" && !expected404) this.consoleErrors.push(`${m.text()} ${m.location().url}`);
    });
  }

  async stop() {
    if (this.browserOf) await this.context?.close();
    else await this.browser?.close();
    await this.harness?.stop();
  }

  // Opens the settings page for one test. `routes(page, base)` adds the test's own routes;
  // `launchFile` opens the launch file itself rather than the link inside it; `model` seeds the
  // configuration with that model.
  async open(t, { section = "", model, width = 1280, height = 800, routes, launchFile = false } = {}) {
    const { harness, page, context } = this;
    for (const p of context.pages()) if (p !== page) await p.close();
    if (this.used) {
      // Empty the origin's storage, then leave the old document before anything is recorded.
      if (page.url().startsWith(harness.url)) await page.evaluate(() => localStorage.clear()).catch(() => {});
      await page.goto("about:blank");
      await page.unrouteAll({ behavior: "wait" });
    }
    if (this.used || model) await harness.command(model ? `reset ${model}` : "reset");
    this.used = true;
    this.traffic.length = 0;
    this.consoleErrors.length = 0;
    await page.setViewportSize({ width, height });
    await page.emulateMedia({ colorScheme: "light" });
    if (routes) await routes(page, harness.url);
    const { launch_file } = await harness.command(section ? `open-settings ${section}` : "open-settings");
    await page.goto(launchFile ? pathToFileURL(launch_file).href : launchLink(launch_file));
    await page.waitForURL(`${harness.url}/`);
    return { harness, page, context, traffic: this.traffic, consoleErrors: this.consoleErrors, launchFile: launch_file };
  }
}
