// Stand-ins, inside the browser, for the settings routes the service does not serve yet: a
// request first goes to the real service, and only its "404 page not found" for one of these
// routes is replaced by the stand-in's answer. Routes the service serves answer for themselves.

const englishOnly = "distil-large-v3.5-q5_0";

function models() {
  return [
    { id: "small", display_name: "Small", english_only: false, allowed_languages: null, supports_translate: true },
    { id: englishOnly, display_name: "English - Medium", english_only: true, allowed_languages: ["en"], supports_translate: false },
  ];
}

// The document the service gives for the harness's seeded config.yaml.
function seededConfig(model) {
  return {
    model,
    language: "de",
    max_recording_seconds: 120,
    modes: [
      { id: "standard", name: "Standard", language: "global", translate: false, private: false, prompt: "", vocabulary: [], replacements: null, apps: null },
      {
        id: "notes", name: "Notes", language: "en", translate: true, private: false, prompt: "Write it as notes.",
        vocabulary: [], replacements: null, apps: [{ bundle_id: "com.example.notes" }],
      },
      {
        id: "mail", name: "Mail", language: "global", translate: false, private: false, prompt: "", vocabulary: [],
        replacements: null, apps: [{ bundle_id: "org.example.browser", url_pattern: "*.mail.example.com" }],
      },
    ],
    watch_folders: [],
  };
}

export class PendingRoutes {
  constructor({ model = "small" } = {}) {
    this.config = seededConfig(model);
    this.preferences = {};
    this.stood = [];
  }

  answer(method, path, body) {
    const json = (value) => ({ status: 200, contentType: "application/json", body: JSON.stringify(value) + "\n" });
    switch (`${method} ${path}`) {
      case "GET /config":
        return json({
          config: this.config,
          community_rule_packages: [],
          community_mode_packages: [],
          community_assets_status: { source: "primary" },
          cleanup_enabled: true,
          transcribe_capabilities: { ffmpeg_available: true },
          ui_preferences: this.preferences,
        });
      case "POST /config":
        this.config = JSON.parse(body);
        return { status: 204, body: "" };
      case "POST /ui/preferences":
        this.preferences = JSON.parse(body);
        return json({ ui_preferences: this.preferences });
      case "GET /models":
        return json(models());
      case "GET /languages":
        return json([{ code: "de", display_name: "German" }, { code: "en", display_name: "English" }]);
      case "GET /app-info":
        return json({ name: "Talvor", version: "0.15.2" });
      case "GET /launch-on-login":
        return json({ enabled: false });
      case "GET /history/status":
        return json({ history_available: true, newest_id: 3, total: 3 });
      case "GET /history":
        return json({
          entries: [
            { id: 3, timestamp: "2026-03-02T12:15:00Z", mode_id: "standard", mode_name: "Standard", source: "voice",
              raw_text: '<img src=x onerror="window.__injected=1"> markup', processed_text: '<img src=x onerror="window.__injected=1"> markup' },
            { id: 2, timestamp: "2026-03-02T12:10:00Z", mode_id: "standard", mode_name: "Standard", source: "transcribe",
              raw_text: "Meeting transcript about the roadmap" },
            { id: 1, timestamp: "2026-03-02T12:05:00Z", mode_id: "notes", mode_name: "Notes", source: "text",
              raw_text: "Shopping list: milk, bread", processed_text: "Shopping list: milk, bread." },
          ],
          total: 3, pages: 1, page: 1, page_size: 25, modes: ["Notes", "Standard"],
          collections: [{ id: "inbox", name: "Inbox" }],
        });
      case "GET /watch-folders/status":
        return json({ folders: [] });
      case "GET /collections":
        return json({ collections: [{ id: "inbox", name: "Inbox", is_builtin: true, is_private: false, count: 1 }], count: 1 });
      case "GET /collections/inbox/items":
        return json({ entries: [{ id: 5, timestamp: "2026-03-02T12:20:00Z", mode_id: "standard", mode_name: "Standard", source: "quick_capture", raw_text: "Quick idea for later" }], total: 1, pages: 1, page: 1, page_size: 50, modes: null });
      case "GET /collection-rules":
        return json({ rules: null, count: 0 });
      case "GET /builtin-modes":
      case "GET /installed-apps":
        return json([]);
      case "POST /hotkey-capture":
        return { status: 204, body: "" };
      case "GET /history/status":
        return json({ history_available: true, newest_id: 0, total: 0 });
      case "GET /history/usage": {
        const empty = { total_count: 0, total_words: 0, total_duration_ms: 0, avg_duration_ms: 0, avg_wpm: 0, time_saved_ms: 0, mode_usage: null };
        return json({ week: empty, month: empty, all_time: empty });
      }
      case "GET /mode-resolution":
        return json({ source_kind: "auto" });
      default:
        return null;
    }
  }

  async install(page, base) {
    await page.route(
      (url) => url.origin === base,
      async (route) => {
        const req = route.request();
        const real = await route.fetch();
        if (real.status() === 404) {
          const stand = this.answer(req.method(), new URL(req.url()).pathname, req.postData());
          if (stand) {
            this.stood.push(`${req.method()} ${new URL(req.url()).pathname}`);
            return route.fulfill(stand);
          }
        }
        return route.fulfill({ response: real });
      },
    );
  }
}
