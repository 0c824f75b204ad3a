// A stand-in for the onboarding service, answering inside the browser, until the harness runs
// the real one. It serves the built page with its token script and the routes the page calls,
// with switches for the permissions, a stepping download and a capturer.
import { readFileSync } from "node:fs";
import { join } from "node:path";

export const origin = "http://127.0.0.1:47999";
export const token = "onboarding-token-0123456789abcdefgh";

const models = [
  { id: "small", display_name: "Small", approx_bytes: 487621169, english_only: false, allowed_languages: null, supports_translate: true, recommended_for: "Multilingual speed and accuracy" },
  { id: "distil-large-v3.5-q4_0", display_name: "English - Small", approx_bytes: 444000000, english_only: true, allowed_languages: ["en"], supports_translate: false, recommended_for: "Fast English-only starter" },
];

export class FakeOnboarding {
  constructor({ accessibility = true, microphone = "authorized", selected = "", installed = [] } = {}) {
    this.accessibility = accessibility;
    this.microphone = microphone;
    this.selected = selected;
    this.installed = new Set(installed);
    this.downloads = new Map(); // model id -> {downloading, progress, err}
    this.devices = ["Default", "USB Microphone"];
    this.device = "Default";
    this.hotkeys = { toggle: "ctrl+shift+d", push_to_talk: "option", cancel: "esc", mode: "ctrl+shift+m" };
    this.capturer = "idle";
    this.toggles = 0;
    this.captures = [];
    this.requests = [];
    this.completed = false;
    this.stopped = false;
  }

  choices() {
    const choice = (id, title, model) => {
      const d = this.downloads.get(model) ?? { downloading: false, progress: 0, err: "" };
      const c = {
        id, title, description: `${title} path`, model_id: model,
        model_installed: this.installed.has(model), model_downloading: d.downloading, model_download_progress: d.progress,
      };
      if (d.err) c.model_download_error = d.err;
      return c;
    };
    return [choice("multilingual", "Multilingual", "small"), choice("english-first", "English Only", "distil-large-v3.5-q4_0")];
  }

  status() {
    return {
      needed: !this.completed, version: 0, build_channel: "release", website_url: "https://talvor.example",
      accessibility_granted: this.accessibility, microphone_granted: this.microphone === "authorized",
      microphone_status: this.microphone, selected_path: this.selected, recommended_path: "multilingual",
      choices: this.choices(),
    };
  }

  modelOf(path) {
    return this.choices().find((c) => c.id === path)?.model_id;
  }

  // Download control for the tests.
  stepDownload(model, progress) {
    this.downloads.set(model, { downloading: true, progress, err: "" });
  }
  finishDownload(model) {
    this.downloads.set(model, { downloading: false, progress: 1, err: "" });
    this.installed.add(model);
  }
  failDownload(model, err) {
    this.downloads.set(model, { downloading: false, progress: 0, err });
  }

  answer(method, path, body) {
    const json = (v, status = 200) => ({ status, contentType: "application/json", body: JSON.stringify(v) + "\n" });
    const empty = (status = 204) => ({ status, body: "" });
    const fail = (status, text) => ({ status, contentType: "text/plain; charset=utf-8", body: text + "\n" });
    const parsed = body ? JSON.parse(body) : null;
    switch (`${method} ${path}`) {
      case "GET /models": return json(models);
      case "GET /status": return json(this.status());
      case "GET /devices": return json({ devices: this.devices, selected: this.device });
      case "GET /hotkeys": return json(this.hotkeys);
      case "GET /capturer-state": return json({ state: this.capturer });
      case "POST /accessibility/open": return empty();
      case "POST /microphone/request": return empty();
      case "POST /capturer-toggle":
        this.toggles++;
        return empty();
      case "POST /choose":
        if (!this.modelOf(parsed.path)) return fail(400, "unknown onboarding path");
        this.selected = parsed.path;
        return empty();
      case "POST /choose/clear":
        this.selected = "";
        return empty();
      case "POST /activate-path":
        if (!this.selected) return fail(400, "onboarding path has not been selected");
        if (!this.installed.has(this.modelOf(this.selected))) return fail(400, "install the selected model before continuing");
        return empty();
      case "POST /install": {
        const model = this.modelOf(parsed.path);
        if (!model) return fail(400, "unknown onboarding path");
        if (this.installed.has(model)) return empty();
        this.stepDownload(model, 0);
        return json({ status: "downloading" }, 202);
      }
      case "POST /device":
        if (!this.devices.includes(parsed.name)) return fail(400, `unknown input device "${parsed.name}"`);
        this.device = parsed.name;
        return empty();
      case "POST /hotkeys":
        this.hotkeys = parsed;
        return empty();
      case "POST /hotkey-capture":
        this.captures.push(parsed.active);
        return empty();
      case "POST /complete":
        this.completed = true;
        return empty();
      default:
        return fail(404, "404 page not found");
    }
  }

  async install(page, pagesDir) {
    const html = readFileSync(join(pagesDir, "onboarding.html"), "utf8");
    const withToken = html.replace("<head>", `<head><script>window.__TALVOR_ONBOARDING_TOKEN__=${JSON.stringify(token)};</script>`);
    await page.route(`${origin}/**`, async (route) => {
      const req = route.request();
      const path = new URL(req.url()).pathname;
      this.requests.push({ method: req.method(), path, token: req.headers()["x-talvor-onboarding-token"] });
      // After completion the service has stopped: its port refuses connections.
      if (this.stopped) return route.abort("connectionrefused");
      if (req.method() === "GET" && path === "/") {
        return route.fulfill({ status: 200, contentType: "text/html; charset=utf-8", body: withToken });
      }
      const answer = this.answer(req.method(), path, req.postData());
      if (req.method() === "POST" && path === "/complete" && answer.status === 204) this.stopped = true;
      return route.fulfill(answer);
    });
  }

  count(method, path) {
    return this.requests.filter((r) => r.method === method && r.path === path).length;
  }
}
