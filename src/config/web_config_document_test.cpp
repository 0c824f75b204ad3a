/*
 * Tests for writing the settings file from the page's record. Encode runs the writer path
 * (provider normalization, SettingsToWrite, EncodeSettingsDocument), and Decode reads the text
 * back with the loader's decoder. Most tests compare values after that round trip, and one
 * compares the exact text. Section comments, the logging fallback and the keeping of legacy rule
 * packages are each checked on their own.
 */
#include "config/web_config_document.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/strings.h"
#include "config/settings_yaml.h"

namespace talvor::config {
namespace {

// A record as the page would receive it from a file holding only defaults. "/data" only feeds
// logs_dir, which SettingsToWrite does not copy.
WebConfig DocumentDefaults() {
  Raw cfg = DefaultsTemplate();
  ApplyDefaults(cfg);
  return WebConfigFromSettings(cfg, "/data");
}

// Providers are normalized against the current file's own list, and legacy rule packages are kept.
// A failed encode fails the test and returns an empty string, so the checks that follow fail
// rather than crash.
std::string Encode(const WebConfig& cfg, const Raw& current = {}) {
  const std::vector<WebProviderEntry> providers =
      NormalizeWebLLMProviders(cfg.custom_llm_providers, current.custom_llm_providers);
  base::Result<std::string> text = EncodeSettingsDocument(SettingsToWrite(cfg, current, providers, true));
  EXPECT_TRUE(text.ok()) << text.error().message();
  return text.ok() ? *text : "";
}

// On a decode error, the message is printed along with the text that failed to read.
Raw Decode(const std::string& text) {
  Raw back;
  const base::Error err = DecodeSettingsYAML(text, back);
  EXPECT_FALSE(err) << err.message() << "\n" << text;
  return back;
}

// A prompt is a literal block: it reads back with one final newline.
std::string AsPrompt(const std::string& s) {
  // "plain" gives "plain\n". Both "" and any text already ending in a newline, such as "two
  // trailing newlines\n\n", come back as given.
  if (s.empty() || s.back() == '\n') return s;
  return s + "\n";
}

// Each text is placed at once into plain scalars, lists, literal-block prompts, nested mappings
// and the file-only models_dir. It must read back unchanged everywhere, except for the prompts'
// final newline and the watch folder's trimmed name and path.
TEST(SettingsDocument, AwkwardTextsReadBackEqualInEveryPosition) {
  const std::vector<std::string> texts = {
      "",
      "plain",
      "  leading blanks",
      "trailing blanks  ",
      "trailing newline\n",
      "two trailing newlines\n\n",
      "\n\nleading newlines\n",
      "\n",
      "yes",
      "No",
      "null",
      "~",
      "true",
      "1e3",
      "0x1F",
      "12:30",
      "2024-01-02",
      "key: value",
      "ends with colon:",
      "text #comment",
      "#hash",
      "- dash",
      "-",
      "? question",
      "'single",
      "\"double",
      "{brace",
      "[bracket",
      "*alias",
      "&anchor",
      "!tag",
      "|pipe",
      ">fold",
      "%directive",
      "@at",
      "`tick",
      "---",
      "...",
      "tab\there",
      "\tleading tab\n",
      "emoji \xF0\x9F\x98\x80 and \xE2\x80\x94 dash",
      "control \x01 \x1B \x7F",
      std::string("nul\0inside", 10),
      "line\xE2\x80\xA8separator",
      "\xC2\x85next line",
      "\xEF\xBB\xBF" "bom",
      "crlf\r\nline",
      "space before break \nnext",
      "Fix punctuation.\n\n  Keep names indented.\n",
      "# looks like a comment\nkey: value\n---\n",
  };
  for (const std::string& t : texts) {
    // Names the failing text in the test output.
    SCOPED_TRACE(::testing::PrintToString(t));
    WebConfig cfg = DocumentDefaults();
    cfg.model = t;
    cfg.llm_backend = t;
    cfg.ollama_model = t;
    cfg.hotkey_toggle = t;
    cfg.prompt = t;
    // The second item shows that the tricky text reads back as exactly one list item.
    cfg.vocabulary = {t, "after"};
    cfg.replacements = {{.from = t, .to = t}};
    cfg.modes = {WebMode{.id = "m",
                         .name = t,
                         .prompt = t,
                         .vocabulary = {t},
                         .apps = {{t, "", "", t}}}};
    cfg.watch_folders = {WebWatchFolder{.id = "w", .name = t, .path = t, .output_dir = "out"}};
    Raw current;
    // models_dir comes only from the current file, so t is placed there rather than in the record.
    current.models_dir = t;

    const Raw back = Decode(Encode(cfg, current));
    EXPECT_EQ(back.model, t);
    EXPECT_EQ(back.models_dir, t);
    EXPECT_EQ(back.llm_backend, t);
    EXPECT_EQ(back.ollama.model, t);
    EXPECT_EQ(back.hotkeys.toggle_recording, t);
    EXPECT_EQ(back.prompt, AsPrompt(t));
    EXPECT_EQ(back.vocabulary, (std::vector<std::string>{t, "after"}));
    ASSERT_EQ(back.replacements.size(), 1u);
    EXPECT_EQ(back.replacements[0].from, t);
    EXPECT_EQ(back.replacements[0].to, t);
    ASSERT_EQ(back.modes.size(), 1u);
    EXPECT_EQ(back.modes[0].name, t);
    EXPECT_EQ(back.modes[0].prompt, AsPrompt(t));
    EXPECT_EQ(back.modes[0].vocabulary, std::vector<std::string>{t});
    ASSERT_EQ(back.modes[0].apps.size(), 1u);
    EXPECT_EQ(back.modes[0].apps[0].bundle_id, t);
    EXPECT_EQ(back.modes[0].apps[0].url_pattern, t);
    ASSERT_EQ(back.watch_folders.size(), 1u);
    // Normalization trims the watch folder's name and path, so only these two are compared against
    // the trimmed text.
    EXPECT_EQ(back.watch_folders[0].name, base::TrimSpace(t));
    EXPECT_EQ(back.watch_folders[0].path, base::TrimSpace(t));
  }
}

// The expected text pins these points. The api keys come out as "" even though claude's was set,
// and the custom provider's key is left out. Grok's base_url from the file is gone, push_to_talk
// is trimmed to fn, and the empty toggle stays as toggle_recording: "". preserve_clipboard follows
// universal_clipboard. hud_layout Compact becomes compact and tray_style minimal becomes compact.
// smart_paste and show_recording_hud appear only because they are off, and the mode's global
// language is absent.
TEST(SettingsDocument, TheProgramsOwnForm) {
  WebConfig cfg = DocumentDefaults();
  cfg.smart_paste = false;
  cfg.show_recording_hud = false;
  cfg.tray_style = "minimal";
  cfg.hud_layout = "Compact";
  cfg.universal_clipboard = true;
  cfg.claude_api_key = "sk-never-written";
  cfg.hotkey_push_to_talk = " fn ";
  cfg.hotkey_toggle = "";
  cfg.replacements = {{.from = "teh", .to = "the"}};
  cfg.prompt = "Fix punctuation.\n\nKeep names.";
  cfg.modes = {WebMode{.id = "mail",
                       .name = "Mail",
                       .language = "global",
                       .prompt = "Write an email.",
                       .apps = {{"com.apple.mail", "Mail", "", ""}}}};
  cfg.watch_folders = {WebWatchFolder{.id = "in", .name = "In", .path = "~/In", .enabled = true,
                                      .mode_ref = "mail"}};
  cfg.custom_llm_providers = {WebLLMProvider{.name = "Local", .base_url = "http://localhost:11434",
                                             .api_key = "sk-provider"}};
  Raw current;
  current.models_dir = "~/models";
  current.grok.base_url = "https://elsewhere.example";

  EXPECT_EQ(Encode(cfg, current),
            "# General\n"
            "model: small\n"
            "language: auto\n"
            "models_dir: ~/models\n"
            "max_recording_seconds: 120\n"
            "model_unload_timeout_seconds: 60\n"
            "max_history_entries: 500\n"
            "log_level: info\n"
            "log_max_size_mb: 10\n"
            "log_max_backups: 7\n"
            "log_retention_days: 14\n"
            "sound_enabled: true\n"
            "notifications_enabled: true\n"
            "haptic_feedback: true\n"
            "smart_paste: false\n"
            "show_recording_hud: false\n"
            "hud_layout: compact\n"
            "hud_style: ribbon\n"
            "tray_style: compact\n"
            "universal_clipboard: true\n"
            "preserve_clipboard: true\n"
            "\n"
            "# LLM Cleanup\n"
            "claude:\n"
            "    api_key: \"\"\n"
            "    model: claude-haiku-4-5-20251001\n"
            "    timeout_seconds: 15\n"
            "    max_output_tokens: 8192\n"
            "ollama:\n"
            "    model: \"\"\n"
            "    host: http://127.0.0.1:11434\n"
            "    timeout_seconds: 30\n"
            "openai:\n"
            "    api_key: \"\"\n"
            "    model: gpt-4o-mini\n"
            "    timeout_seconds: 15\n"
            "    max_output_tokens: 8192\n"
            "grok:\n"
            "    api_key: \"\"\n"
            "    model: grok-4.20\n"
            "    timeout_seconds: 15\n"
            "    max_output_tokens: 8192\n"
            "custom_llm_providers:\n"
            "    - name: Local\n"
            "      provider_id: local\n"
            "      protocol: openai_compatible\n"
            "      base_url: http://localhost:11434\n"
            "      model_endpoint_path: /v1/models\n"
            "      chat_endpoint_path: /v1/chat/completions\n"
            "      auth_mode: bearer\n"
            "      selected_model: \"\"\n"
            "      timeout_seconds: 15\n"
            "      max_output_tokens: 8192\n"
            "\n"
            "# Hotkeys\n"
            "hotkeys:\n"
            "    toggle_recording: \"\"\n"
            "    push_to_talk: fn\n"
            "    cancel_recording: esc\n"
            "    change_mode: option+shift+k\n"
            "replacements:\n"
            "    - from: teh\n"
            "      to: the\n"
            "\n"
            "# Modes\n"
            "modes:\n"
            "    - id: mail\n"
            "      name: Mail\n"
            "      prompt: |\n"
            "        Write an email.\n"
            "      apps:\n"
            "        - bundle_id: com.apple.mail\n"
            "          name: Mail\n"
            "watch_folders:\n"
            "    - id: in\n"
            "      name: In\n"
            "      path: ~/In\n"
            "      enabled: true\n"
            "      include_subfolders: false\n"
            "      mode_ref: mail\n"
            "      llm_cleanup: true\n"
            "\n"
            "# Global Cleanup\n"
            "prompt: |\n"
            "    Fix punctuation.\n"
            "\n"
            "    Keep names.\n");
}

// Each case builds a bare mapping of the listed keys and collects the comments set on it. The
// second case shows the LLM comment moving to claude when llm_backend is absent, and the cleanup
// comment moving to vocabulary when there is no prompt.
TEST(SettingsDocument, SectionCommentsFollowWhatIsPresent) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    std::vector<std::pair<std::string, std::string>> want;  // key, comment
  } cases[] = {
      {"backend set",
       {"model", "llm_backend", "claude", "ollama", "openai", "hotkeys", "replacements", "modes",
        "watch_folders", "prompt", "vocabulary"},
       {{"model", "# General"},
        {"llm_backend", "# LLM Cleanup"},
        {"hotkeys", "# Hotkeys"},
        {"modes", "# Modes"},
        {"prompt", "# Global Cleanup"}}},
      {"no backend, no modes, no prompt",
       {"model", "claude", "openai", "custom_llm_providers", "hotkeys", "watch_folders",
        "vocabulary"},
       {{"model", "# General"},
        {"claude", "# LLM Cleanup"},
        {"hotkeys", "# Hotkeys"},
        {"vocabulary", "# Global Cleanup"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    YamlNode doc = YamlNode::Mapping();
    for (const std::string& k : c.keys) doc.Add(k, YamlNode::Int(1));
    WithSectionComments(doc);
    std::vector<std::pair<std::string, std::string>> got;
    for (const YamlNode::Entry& e : doc.entries()) {
      if (!e.head_comment.empty()) got.emplace_back(e.key, e.head_comment);
    }
    EXPECT_EQ(got, c.want);
  }
  // A root that is a sequence, even one holding the text model, gets no comment.
  YamlNode seq = YamlNode::Sequence();
  seq.Append(YamlNode::Text("model"));
  WithSectionComments(seq);
  EXPECT_EQ(EmitYaml(seq), "- model\n");
}

// The file holds non-default logging values, and only the all-unset case takes them. "level given"
// shows the level trimmed and lowercased, size 10 filled in from the default, and backups and
// retention left at 0.
TEST(SettingsToWrite, Logging) {
  Raw file;
  file.log_level = "debug";
  file.log_max_size_mb = 20;
  file.log_max_backups = 3;
  file.log_retention_days = 30;
  struct Case {
    const char* name;
    std::string level;
    std::int64_t size, backups, retention;
    std::string want_level;
    std::int64_t want_size, want_backups, want_retention;
  } cases[] = {
      {"unset keeps the file's", "", 0, 0, 0, "debug", 20, 3, 30},
      {"level given", " DEBUG ", 0, 0, 0, "debug", 10, 0, 0},
      {"size given", "", 5, 0, 0, "info", 5, 0, 0},
      {"everything given", "info", 1, 2, 3, "info", 1, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WebConfig cfg = DocumentDefaults();
    cfg.log_level = c.level;
    cfg.log_max_size_mb = c.size;
    cfg.log_max_backups = c.backups;
    cfg.log_retention_days = c.retention;
    const Raw out = SettingsToWrite(cfg, file, {}, true);
    EXPECT_EQ(out.log_level, c.want_level);
    EXPECT_EQ(out.log_max_size_mb, c.want_size);
    EXPECT_EQ(out.log_max_backups, c.want_backups);
    EXPECT_EQ(out.log_retention_days, c.want_retention);
  }
  // An empty file gives the defaults; zero backups and retention are left out of the document.
  WebConfig cfg = DocumentDefaults();
  // With an unset record and an empty current file, the fallback gives zeros and no level, which
  // the defaults then turn into info and 10.
  cfg.log_level = "";
  cfg.log_max_size_mb = cfg.log_max_backups = cfg.log_retention_days = 0;
  const std::string text = Encode(cfg);
  // The text goes straight from log_max_size_mb to sound_enabled, so zero backups and zero
  // retention wrote no keys.
  EXPECT_NE(text.find("log_level: info\nlog_max_size_mb: 10\nsound_enabled"), std::string::npos)
      << text;
}

// The file's packages pass through only when the flag is set, and they survive encoding and
// decoding unchanged.
TEST(SettingsToWrite, LegacyRulePackagesStayUntilMoved) {
  Raw file;
  file.rule_packages = {RulePackage{.id = "dev", .name = "Dev", .enabled = true,
                                    .vocabulary = {"gRPC"}}};
  const WebConfig cfg = DocumentDefaults();
  EXPECT_EQ(SettingsToWrite(cfg, file, {}, true).rule_packages, file.rule_packages);
  EXPECT_TRUE(SettingsToWrite(cfg, file, {}, false).rule_packages.empty());
  const Raw back = Decode(Encode(cfg, file));
  EXPECT_EQ(back.rule_packages, file.rule_packages);
}

}  // namespace
}  // namespace talvor::config
