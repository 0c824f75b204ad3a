import { describe, expect, it } from "vitest";
import { chooseLLMBackend, normalizeWorkingCopy, toPayload, watchFolderCleanupCounts } from "../settings/working_copy";

describe("normalizeWorkingCopy fills missing keys", () => {
  const copy = normalizeWorkingCopy({ model: "base" });
  it.each([
    ["model", "base"],
    ["language", "auto"],
    ["max_recording_seconds", 0],
    ["model_unload_timeout_seconds", 0],
    ["max_history_entries", 0],
    ["log_level", "info"],
    ["log_max_size_mb", 10],
    ["log_max_backups", 7],
    ["log_retention_days", 14],
    ["smart_paste", true],
    ["show_menu_bar", true],
    ["show_recording_hud", true],
    ["sound_enabled", false],
    ["notifications_enabled", false],
    ["haptic_feedback", false],
    ["universal_clipboard", false],
    ["preserve_clipboard", false],
    ["hud_layout", "full"],
    ["hud_style", "ribbon"],
    ["tray_style", "full"],
    ["llm_backend", "none"],
    ["claude_credential_status", "not_configured"],
    ["openai_credential_status", "not_configured"],
    ["grok_credential_status", "not_configured"],
    ["claude_timeout_seconds", 0],
    ["openai_max_output_tokens", 0],
    ["grok_base_url", "https://api.x.ai/v1"],
    ["modes", []],
    ["watch_folders", []],
    ["vocabulary", []],
    ["replacements", []],
    ["custom_llm_providers", []],
  ])("%s", (key, want) => {
    expect(copy[key]).toEqual(want);
  });

  it("keeps present values, false and 0 included", () => {
    const c = normalizeWorkingCopy({ smart_paste: false, log_max_backups: 0, language: "de", replacements: null });
    expect([c.smart_paste, c.log_max_backups, c.language, c.replacements]).toEqual([false, 0, "de", []]);
  });

  it("fills a custom provider, a mode and a watched folder", () => {
    const c = normalizeWorkingCopy({
      custom_llm_providers: [{ name: "Local" }],
      modes: [{ id: "m", name: "M", apps: [{ bundle_id: "a" }, { bundle_id: "b", url_pattern: "*.example.com" }] }],
      watch_folders: [{ id: "w" }, { id: "x", llm_cleanup: false }, { id: "y", llm_cleanup: null }],
    });
    expect(c.custom_llm_providers[0]).toMatchObject({
      protocol: "openai_compatible",
      auth_mode: "bearer",
      timeout_seconds: 15,
      max_output_tokens: 8192,
    });
    expect(c.modes[0]).toMatchObject({ language: "global", expanded: false, app_query: "", url_rule_query: "" });
    expect(c.modes[0].apps.map((b) => b.is_url_rule)).toEqual([false, true]);
    expect(new Set(c.modes[0].apps.map((b) => b.row_id)).size).toBe(2);
    expect(c.watch_folders.map((w: { llm_cleanup: boolean }) => w.llm_cleanup)).toEqual([true, false, true]);
  });

  it("counts a folder's clean-up only with JSON exports", () => {
    expect(watchFolderCleanupCounts({ llm_cleanup: true, export_formats: ["srt"] })).toBe(false);
    expect(watchFolderCleanupCounts({ llm_cleanup: true, export_formats: ["srt", "json"] })).toBe(true);
    expect(watchFolderCleanupCounts({ llm_cleanup: false, export_formats: ["json"] })).toBe(false);
  });
});

describe("toPayload", () => {
  it("drops page-only fields and unusable bindings, and sets the backend", () => {
    const copy = normalizeWorkingCopy({
      llm_backend: "none",
      modes: [
        {
          id: "m",
          name: "M",
          apps: [
            { bundle_id: "com.a" },
            { bundle_id: "" },
            { bundle_id: "com.b", url_pattern: "*.x.org" },
          ],
        },
      ],
    });
    // A URL rule whose pattern was cleared in the editor.
    copy.modes[0].apps.push({ bundle_id: "com.c", url_pattern: "", row_id: "r", is_url_rule: true });
    copy.modes[0].expanded = true;
    const payload = toPayload(copy, "ollama");
    expect(payload.llm_backend).toBe("ollama");
    expect(Object.keys(payload.modes[0]).sort()).toEqual(["apps", "id", "language", "name", "replacements", "translate", "vocabulary"]);
    expect(payload.modes[0].apps).toEqual([{ bundle_id: "com.a" }, { bundle_id: "com.b", url_pattern: "*.x.org" }]);
    // The working copy itself keeps its page fields.
    expect(copy.modes[0].expanded).toBe(true);
  });
});

describe("chooseLLMBackend", () => {
  it.each([
    ["named", { llm_backend: "openai", ollama_model: "llama" }, "openai"],
    ["named none", { llm_backend: "none", ollama_model: "llama" }, "none"],
    ["ollama model", { ollama_model: "llama", claude_credential_status: "keychain" }, "ollama"],
    ["claude first", { claude_credential_status: "keychain", openai_credential_status: "env" }, "claude"],
    ["openai", { claude_credential_status: "not_configured", openai_credential_status: "env" }, "openai"],
    ["grok", { grok_credential_status: "keychain" }, "grok"],
    ["nothing", { llm_backend: "" }, "none"],
  ])("%s", (_name, config, want) => {
    expect(chooseLLMBackend(config)).toBe(want);
  });
});
