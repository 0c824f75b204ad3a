// Drives talvor-web-harness and the headless browser for the end-to-end tests.
import { spawn } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { createInterface } from "node:readline";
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

// Every request and answer the page makes, for the checks on origin, token and status.
export function recordTraffic(page) {
  const traffic = [];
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
