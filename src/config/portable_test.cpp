/*
 * Checks the portable settings round trip end to end. It covers the export's file form and
 * decoding, the refusal of bad files in the preview, and the cleaning and section summaries of an
 * import. It also covers the merge of chosen sections into this Mac's settings, the clearing of
 * keys, which custom providers lose a stored key, and the credential follow-up. Exported() and
 * Local() differ in most fields, so each section's effect shows as a field change, and Local()
 * adds the fields that never travel. ExportBytes pins the export instant, and FollowupTest feeds a
 * scripted status lookup that records every query.
 */
#include "config/portable.h"

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/json_decode.h"
#include "base/strings.h"
#include "base/time.h"
#include "config/llm_config.h"

namespace talvor::config {

// Failures show the record as the page would get it.
inline void PrintTo(const WebConfig& c, std::ostream* os) {
  *os << base::json::MarshalIndent(ToJSON(c), "", " ").value_or("<unprintable>");
}

namespace {

// A std::string copy, so it can fill fields and be returned by value from the lookup lambda.
const std::string kNotConfigured(kCredentialNotConfigured);

// Builds an OpenAI-compatible provider with bearer auth and no key configured, so when it is the
// backend its key must be looked up unless auth_mode is changed.
WebLLMProvider Provider(std::string name, std::string id, std::string base_url) {
  return {.name = std::move(name),
          .provider_id = std::move(id),
          .protocol = "openai_compatible",
          .base_url = std::move(base_url),
          .model_endpoint_path = "/models",
          .chat_endpoint_path = "/chat/completions",
          .auth_mode = "bearer",
          .credential_status = kNotConfigured,
          .selected_model = "m1",
          .timeout_seconds = 20,
          .max_output_tokens = 4096};
}

// A record as the reader hands it out, already in the form that the import's cleaning leaves
// unchanged (menu bar on, styles normalised, statuses "not_configured"), with every field set.
WebConfig Exported() {
  WebConfig c;
  c.model = "medium";
  c.language = "de";
  c.max_recording_seconds = 300;
  c.model_unload_timeout_seconds = 120;
  c.max_history_entries = 500;
  c.log_level = "debug";
  c.log_max_size_mb = 20;
  c.log_max_backups = 3;
  c.log_retention_days = 7;
  c.sound_enabled = true;
  c.notifications_enabled = false;
  c.haptic_feedback = true;
  c.smart_paste = false;
  c.show_menu_bar = true;
  c.show_recording_hud = false;
  // Already in normalised form, so the preview's cleaning leaves it as it is.
  c.hud_layout = "compact";
  c.hud_style = "bars";
  c.tray_style = "compact";
  // Both clipboard flags are on, so the cleaning, which would force preserve_clipboard on anyway,
  // changes nothing.
  c.universal_clipboard = true;
  c.preserve_clipboard = true;
  // Selects the custom provider "router" set below, which the summary reports as "Backend
  // custom:router".
  c.llm_backend = "custom:router";
  c.claude_credential_status = kNotConfigured;
  c.claude_model = "claude-x";
  c.claude_timeout_seconds = 31;
  c.claude_max_output_tokens = 1001;
  c.ollama_model = "llama";
  c.ollama_host = "http://127.0.0.1:9999";
  c.ollama_timeout_seconds = 32;
  c.openai_credential_status = kNotConfigured;
  c.openai_model = "gpt-x";
  c.openai_timeout_seconds = 33;
  c.openai_max_output_tokens = 1002;
  c.grok_credential_status = kNotConfigured;
  c.grok_model = "grok-x";
  c.grok_base_url = "https://api.x.ai/v1";
  c.grok_timeout_seconds = 34;
  c.grok_max_output_tokens = 1003;
  c.custom_llm_providers = {Provider("Router", "router", "https://router.example/v1")};
  c.hotkey_toggle = "option+space";
  c.hotkey_push_to_talk = "fn";
  // Empty, so only five of the six shortcuts count in the hotkeys summary.
  c.hotkey_quick_capture = "";
  c.hotkey_cancel = "esc";
  c.hotkey_mode = "option+shift+k";
  c.hotkey_settings = "cmd+,";
  // Two replacements, one of them disabled, give the summary "2 replacements".
  c.replacements = {{.from = "teh", .to = "the"}, {.from = "<b>", .to = "&", .disabled = true}};
  c.vocabulary = {"gRPC", "Kubernetes"};
  c.prompt = "Fix <grammar> & spelling.\n";
  // The mail mode is private and fills every list; the notes mode leaves its lists empty.
  c.modes = {WebMode{.id = "mail",
                     .name = "Mail",
                     .language = "en",
                     .translate = true,
                     .is_private = true,
                     .prompt = "Write an email.",
                     .vocabulary = {"Acme"},
                     .replacements = {{.from = "asap", .to = "as soon as possible"}},
                     .apps = {{.bundle_id = "com.apple.mail", .name = "Mail", .path = "", .url_pattern = ""}}},
             WebMode{.id = "notes", .name = "Notes", .language = "global"}};
  return c;
}

// The settings of this Mac: every field differs from Exported(), and it has what never travels.
WebConfig Local() {
  WebConfig c;
  c.model = "small";
  c.language = "auto";
  c.max_recording_seconds = 60;
  c.model_unload_timeout_seconds = 30;
  c.max_history_entries = 100;
  c.log_level = "info";
  c.log_max_size_mb = 10;
  c.log_max_backups = 5;
  c.log_retention_days = 14;
  // logs_dir, rule_packages and watch_folders are set only here: they never travel and must
  // survive every import.
  c.logs_dir = "/local/logs";
  c.sound_enabled = false;
  c.notifications_enabled = true;
  c.haptic_feedback = false;
  c.smart_paste = true;
  c.show_menu_bar = true;
  c.show_recording_hud = true;
  c.hud_layout = "full";
  c.hud_style = "ribbon";
  c.tray_style = "full";
  c.universal_clipboard = false;
  c.preserve_clipboard = false;
  c.llm_backend = "claude";
  c.claude_credential_status = kNotConfigured;
  c.claude_model = "claude-local";
  c.claude_timeout_seconds = 15;
  c.claude_max_output_tokens = 8192;
  c.ollama_model = "";
  c.ollama_host = "http://127.0.0.1:11434";
  c.ollama_timeout_seconds = 30;
  c.openai_credential_status = kNotConfigured;
  c.openai_model = "gpt-local";
  c.openai_timeout_seconds = 15;
  c.openai_max_output_tokens = 8192;
  c.grok_credential_status = kNotConfigured;
  c.grok_model = "grok-local";
  // Differs from the exported address only by the trailing slash.
  c.grok_base_url = "https://api.x.ai/v1/";
  c.grok_timeout_seconds = 15;
  c.grok_max_output_tokens = 8192;
  // A provider at a different address from Router, so taking the llm section sets the clear flag
  // of the imported Router at position 0.
  c.custom_llm_providers = {Provider("Local", "local", "https://local.example/v1")};
  c.rule_packages = {RulePackage{.id = "pkg", .name = "Pkg", .enabled = true}};
  c.hotkey_toggle = "ctrl+space";
  c.hotkey_push_to_talk = "";
  c.hotkey_quick_capture = "ctrl+q";
  c.hotkey_cancel = "";
  c.hotkey_mode = "";
  c.hotkey_settings = "";
  c.replacements = {{.from = "wrold", .to = "world"}};
  c.vocabulary = {"Talvor"};
  c.prompt = "";
  c.modes = {WebMode{.id = "code", .name = "Code", .language = "detect"}};
  c.watch_folders = {WebWatchFolder{.id = "inbox", .name = "Inbox", .path = "~/Inbox"}};
  return c;
}

// When the string does not parse, the test records a failure and gets the zero Time.
base::Time At(std::string_view rfc3339) {
  base::Result<base::Time> t = base::ParseRFC3339(rfc3339);
  EXPECT_TRUE(t.ok()) << rfc3339;
  return t.ok() ? *t : base::Time();
}

std::string ExportBytes(const WebConfig& cfg) {
  // A fixed instant keeps exported_at predictable for the preview checks.
  base::Result<std::string> bytes = BuildPortableExport(cfg, At("2026-03-01T09:15:00Z")).JSON();
  EXPECT_TRUE(bytes.ok()) << bytes.error().message();
  return bytes.ok() ? *bytes : "";
}

TEST(PortableExport, FileFormAndRoundTrip) {
  const PortableExport exp = BuildPortableExport(Exported(), At("2026-03-01T10:15:07.75+01:00"));
  EXPECT_EQ(exp.version, 1);
  EXPECT_EQ(exp.exported_at, "2026-03-01T09:15:07Z");  // UTC, whole seconds
  EXPECT_EQ(exp.app.name, "Talvor");

  base::Result<std::string> bytes = exp.JSON();
  ASSERT_TRUE(bytes.ok()) << bytes.error().message();
  // Pins two-space indentation and the key order version, exported_at, app, config, with model as
  // the first config key.
  EXPECT_TRUE(base::HasPrefix(*bytes,
                              "{\n  \"version\": 1,\n  \"exported_at\": \"2026-03-01T09:15:07Z\",\n"
                              "  \"app\": {\n    \"name\": \"Talvor\"\n  },\n  \"config\": {\n"
                              "    \"model\": \"medium\",\n"))
      << *bytes;
  // The bytes end at the closing brace, with no newline after it.
  EXPECT_FALSE(base::HasSuffix(*bytes, "\n"));
  EXPECT_TRUE(base::Contains(*bytes, R"("prompt": "Fix \u003cgrammar\u003e \u0026 spelling.\n")"));
  // A false smart_paste is written; a true one is left out.
  EXPECT_TRUE(base::Contains(*bytes, R"("smart_paste": false,)"));
  // is_private is written under the key "private".
  EXPECT_TRUE(base::Contains(*bytes, R"("private": true)"));
  // A plain substring check: none of these names may appear anywhere in the bytes, as a key or as
  // a value.
  for (std::string_view absent : {"api_key", "credential_status", "logs_dir", "watch_folders",
                                  "rule_packages"}) {
    EXPECT_FALSE(base::Contains(*bytes, absent)) << absent;
  }

  base::Result<PortableExport> back = DecodePortableExport(*bytes);
  ASSERT_TRUE(back.ok()) << back.error().message();
  // Decoding the bytes gives back an export equal to the one that was built.
  EXPECT_EQ(*back, exp);
}

TEST(PortableExport, ZeroTimeMeansNow) {
  // Truncated to the second because exported_at keeps whole seconds, so an export made in the same
  // second is not earlier than this.
  const base::Time before = base::Now().Truncate(base::kSecond);
  // No instant is given, so the export stamps the current time in UTC.
  const PortableExport exp = BuildPortableExport(WebConfig{});
  base::Result<base::Time> at = base::ParseRFC3339(exp.exported_at);
  ASSERT_TRUE(at.ok()) << exp.exported_at;
  EXPECT_TRUE(base::HasSuffix(exp.exported_at, "Z"));
  EXPECT_FALSE(at->Before(before));
  EXPECT_FALSE(at->After(base::Now()));
}

// An empty list is written as null, not as an empty array, and the same holds inside modes.
TEST(PortableExport, EmptyListsAreNullAndSmartPasteOnIsLeftOut) {
  WebConfig c;
  c.smart_paste = true;
  c.modes = {WebMode{.id = "a", .name = "A"}};
  base::Result<std::string> bytes = BuildPortableExport(c, At("2026-03-01T09:15:00Z")).JSON();
  ASSERT_TRUE(bytes.ok());
  base::Result<base::json::Value> v = base::json::Parse(*bytes);
  ASSERT_TRUE(v.ok());
  const base::json::Value& cfg = (*v)["config"];
  // smart_paste on is left out of the file.
  EXPECT_FALSE(cfg.contains("smart_paste"));
  for (const char* key : {"custom_llm_providers", "replacements", "vocabulary"}) {
    EXPECT_TRUE(cfg[key].is_null()) << key;
  }
  EXPECT_TRUE(cfg["modes"][0]["vocabulary"].is_null());
  EXPECT_TRUE(cfg["modes"][0]["apps"].is_null());
}

// Absent and null both read as on, matching the export, which leaves out a true value; only an
// explicit false turns it off.
TEST(PortableImport, SmartPasteAbsentImportsAsOnFalseAsOff) {
  const std::string absent = R"({"version":1,"config":{}})";
  const std::string off = R"({"version":1,"config":{"smart_paste":false}})";
  const std::string null = R"({"version":1,"config":{"smart_paste":null}})";
  EXPECT_TRUE(PreviewPortableImport(absent)->config.smart_paste);
  EXPECT_FALSE(PreviewPortableImport(off)->config.smart_paste);
  EXPECT_TRUE(PreviewPortableImport(null)->config.smart_paste);
}

// Messages are compared word for word, as the preview returns them.
TEST(PortableImport, RefusedFiles) {
  const std::string collections =
      "this file is a collections export, not a settings export. Use Import Settings with an "
      "Talvor settings export file";
  const std::string invalid = "invalid portable config JSON: ";
  struct Case {
    std::string bytes;
    std::string want;
  };
  // The strict read rejects unknown fields at every depth, including key fields and fields that
  // never travel. The first value is read before trailing data is checked, so two objects give the
  // single-object message only when the first one decodes.
  const Case cases[] = {
      {R"({"export_version":1,"collections":[]})", collections},
      // Named as a collections export even though it would not decode either.
      {R"({"export_version":1,"version":"one"})", collections},
      {" \n{\"export_version\":1}\r\n\t", collections},
      // Only a file that is one object is named so; otherwise the strict read speaks first.
      {R"({"export_version":1}{"version":1})", invalid + R"(json: unknown field "export_version")"},
      {R"({"export_version":1} x)", invalid + R"(json: unknown field "export_version")"},
      {R"([{"export_version":1}])",
       invalid + "json: cannot unmarshal array into Go value of type config.PortableExport"},
      {R"({"version":1,"extra":true})", invalid + R"(json: unknown field "extra")"},
      {R"({"version":1,"app":{"name":"X","build":2}})", invalid + R"(json: unknown field "build")"},
      {R"({"version":1,"config":{"claude_api_key":"sk-1"}})",
       invalid + R"(json: unknown field "claude_api_key")"},
      {R"({"version":1,"config":{"watch_folders":[]}})",
       invalid + R"(json: unknown field "watch_folders")"},
      {R"({"version":1,"config":{"custom_llm_providers":[{"name":"R","api_key":"sk"}]}})",
       invalid + R"(json: unknown field "api_key")"},
      {R"({"version":1,"config":{"modes":[{"id":"a","model":"x"}]}})",
       invalid + R"(json: unknown field "model")"},
      {R"({"version":1,"config":{"replacements":[{"from":"a","to":"b","x":1}]}})",
       invalid + R"(json: unknown field "x")"},
      {R"({"version":1,"config":{"model":5}})",
       invalid +
           "json: cannot unmarshal number into Go struct field PortableConfig.config.model of "
           "type string"},
      {R"({"version":1}{"version":1})", "portable config must contain a single JSON object"},
      {R"({"version":1} x)", invalid + "invalid character 'x' looking for beginning of value"},
      {R"({"version":2})", "unsupported portable config version 2"},
      {R"({"config":{}})", "unsupported portable config version 0"},
      {"", invalid + "EOF"},
  };
  for (const Case& c : cases) {
    base::Result<PortablePreview> got = PreviewPortableImport(c.bytes);
    // A preview that succeeds shows as "<ok>", which never matches an expected message.
    EXPECT_EQ(got.ok() ? "<ok>" : got.error().message(), c.want) << c.bytes;
  }
}

// Cleaning in the preview turns the menu bar back on, lowers "Compact" to "compact", turns the
// unknown "sparkles" into "ribbon" and "minimal" into "compact", and lets the universal clipboard
// turn preserve back on.
TEST(PortableImport, PreviewCleansTheImportedSettings) {
  WebConfig source = Exported();
  source.show_menu_bar = false;
  source.hud_layout = "Compact";
  source.hud_style = "sparkles";
  source.tray_style = "minimal";
  source.preserve_clipboard = false;  // on again with the universal clipboard
  base::Result<PortablePreview> p = PreviewPortableImport(ExportBytes(source));
  ASSERT_TRUE(p.ok()) << p.error().message();

  EXPECT_EQ(p->version, 1);
  EXPECT_EQ(p->exported_at, "2026-03-01T09:15:00Z");
  EXPECT_EQ(p->app.name, "Talvor");
  // Everything else comes back as exported, so only hud_style differs from Exported().
  WebConfig want = Exported();
  want.hud_style = "ribbon";
  EXPECT_EQ(p->config, want);
  // Only the general model "medium" is listed, not the LLM models.
  EXPECT_EQ(p->referenced_model_ids, std::vector<std::string>{"medium"});
  // The preview carries no credential follow-up here.
  EXPECT_EQ(p->credential_followup, PortableCredentialFollowup{});
  // Five shortcuts because quick capture is empty; "prompt set" because the prompt is not empty.
  const std::vector<PortableSectionSummary> sections = {
      {"general", "General", "Model medium, language de"},
      {"hotkeys", "Hotkeys", "5 shortcuts configured"},
      {"llm", "LLM Cleanup", "Backend custom:router, 1 custom provider"},
      {"global_text", "Global Cleanup", "2 vocabulary items, 2 replacements, prompt set"},
      {"modes", "Modes", "2 modes"},
  };
  EXPECT_EQ(p->sections, sections);
}

TEST(PortableImport, SummariesOfSparseSettings) {
  // With an empty config, an empty model reads as unset and an empty language as auto, and counts
  // of zero use plural forms.
  PortableConfig empty;
  const std::vector<std::string> want_empty = {
      "Model unset, language auto", "0 shortcuts configured", "Backend none, 0 custom providers",
      "0 vocabulary items, 0 replacements, prompt not set", "0 modes"};
  std::vector<std::string> got;
  // Only the summary texts are compared here.
  for (const PortableSectionSummary& s : PortableSectionSummaries(empty)) got.push_back(s.summary);
  EXPECT_EQ(got, want_empty);

  // A model that is blank after trimming is unset and language and backend are trimmed. A blank
  // hotkey is not counted, singular forms appear at one, and a prompt of one space still counts as
  // set.
  PortableConfig one;
  one.model = "  ";
  one.language = " fr ";
  one.hotkey_cancel = " esc ";
  one.hotkey_mode = "   ";
  one.llm_backend = " ollama ";
  one.custom_llm_providers = {PortableLLMProvider{.name = "R"}};
  one.vocabulary = {"x"};
  one.replacements = {{.from = "a", .to = "b"}};
  one.prompt = " ";  // not trimmed: set
  one.modes = {WebMode{.id = "a"}};
  got.clear();
  for (const PortableSectionSummary& s : PortableSectionSummaries(one)) got.push_back(s.summary);
  EXPECT_EQ(got, (std::vector<std::string>{
                     "Model unset, language fr", "1 shortcut configured",
                     "Backend ollama, 1 custom provider",
                     "1 vocabulary item, 1 replacement, prompt set", "1 mode"}));

  // A blank model yields no referenced id, and the JSON then holds null rather than an empty
  // array.
  base::Result<PortablePreview> p = PreviewPortableImport(R"({"version":1,"config":{"model":" "}})");
  ASSERT_TRUE(p.ok());
  EXPECT_TRUE(p->referenced_model_ids.empty());
  EXPECT_TRUE(ToJSON(*p)["referenced_model_ids"].is_null());
}

// Case-sensitive, so "General" is treated as unknown and listed after the known keys.
TEST(PortableImport, SectionKeysAreTrimmedOrderedAndDeduplicated) {
  struct Case {
    std::vector<std::string> in;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {{" modes ", "general", "general"}, {"general", "modes"}},
      {{"modes", "llm", "global_text", "hotkeys", "general"},
       {"general", "hotkeys", "llm", "global_text", "modes"}},
      {{"zeta", "General", "hotkeys", "zeta", " alpha"}, {"hotkeys", "zeta", "General", "alpha"}},
      {{"", "  "}, {}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NormalizePortableSections(c.in), c.want) << base::Join(c.in, "|");
  }
}

// An empty or blank-only choice, or any unknown key, including a known key in another case, fails
// the whole import, and the name is quoted in the message.
TEST(PortableImport, RefusedSectionChoices) {
  const WebConfig local = Local();
  const WebConfig imported = Exported();
  struct Case {
    std::vector<std::string> keys;
    std::string want;
  };
  const Case cases[] = {
      {{}, "at least one import section must be selected"},
      {{" ", ""}, "at least one import section must be selected"},
      {{"General"}, R"(unsupported section "General")"},
      {{"general", "watch_folders"}, R"(unsupported section "watch_folders")"},
  };
  for (const Case& c : cases) {
    base::Result<WebConfig> got = ApplyPortableSections(local, imported, c.keys);
    EXPECT_EQ(got.ok() ? "<ok>" : got.error().message(), c.want) << base::Join(c.keys, "|");
  }
}

// Each section takes exactly its fields from the import; everything else, and what never
// travels, stays as this Mac has it.
TEST(PortableImport, EachSectionTakesItsFieldsOnly) {
  // The same imported record is merged in every case; from is an untouched Exported() used to
  // build the expected result.
  const WebConfig local = Local();
  WebConfig imported = Exported();
  // A record sent back by the page could carry these; they are never taken.
  imported.logs_dir = "/elsewhere/logs";
  imported.watch_folders = {WebWatchFolder{.id = "other", .name = "Other", .path = "/x"}};
  imported.rule_packages = {RulePackage{.id = "theirs", .name = "Theirs"}};
  const WebConfig from = Exported();

  struct Case {
    std::string key;
    // Captureless lambdas convert to this plain function pointer.
    void (*take)(WebConfig& want, const WebConfig& from);
  };
  const Case cases[] = {
      {"general",
       [](WebConfig& w, const WebConfig& f) {
         w.model = f.model;
         w.language = f.language;
         w.max_recording_seconds = f.max_recording_seconds;
         w.model_unload_timeout_seconds = f.model_unload_timeout_seconds;
         w.max_history_entries = f.max_history_entries;
         w.log_level = f.log_level;
         w.log_max_size_mb = f.log_max_size_mb;
         w.log_max_backups = f.log_max_backups;
         w.log_retention_days = f.log_retention_days;
         w.sound_enabled = f.sound_enabled;
         w.notifications_enabled = f.notifications_enabled;
         w.haptic_feedback = f.haptic_feedback;
         // show_menu_bar is missing here because both records have it on and the cleaning forces
         // it on anyway.
         w.smart_paste = f.smart_paste;
         w.show_recording_hud = f.show_recording_hud;
         w.hud_layout = f.hud_layout;
         w.hud_style = f.hud_style;
         w.tray_style = f.tray_style;
         w.universal_clipboard = f.universal_clipboard;
         w.preserve_clipboard = f.preserve_clipboard;
       }},
      {"hotkeys",
       [](WebConfig& w, const WebConfig& f) {
         w.hotkey_toggle = f.hotkey_toggle;
         w.hotkey_push_to_talk = f.hotkey_push_to_talk;
         w.hotkey_quick_capture = f.hotkey_quick_capture;
         w.hotkey_cancel = f.hotkey_cancel;
         w.hotkey_mode = f.hotkey_mode;
         w.hotkey_settings = f.hotkey_settings;
       }},
      {"llm",
       [](WebConfig& w, const WebConfig& f) {
         w.llm_backend = f.llm_backend;
         w.claude_model = f.claude_model;
         w.claude_timeout_seconds = f.claude_timeout_seconds;
         w.claude_max_output_tokens = f.claude_max_output_tokens;
         w.ollama_model = f.ollama_model;
         w.ollama_host = f.ollama_host;
         w.ollama_timeout_seconds = f.ollama_timeout_seconds;
         w.openai_model = f.openai_model;
         w.openai_timeout_seconds = f.openai_timeout_seconds;
         w.openai_max_output_tokens = f.openai_max_output_tokens;
         w.grok_model = f.grok_model;
         w.grok_base_url = f.grok_base_url;
         w.grok_timeout_seconds = f.grok_timeout_seconds;
         w.grok_max_output_tokens = f.grok_max_output_tokens;
         w.custom_llm_providers = f.custom_llm_providers;
         // Router takes the id of the local provider at its position, with another address:
         // the key stored for that one is not kept.
         w.custom_llm_providers[0].api_key_clear = true;
       }},
      {"global_text",
       [](WebConfig& w, const WebConfig& f) {
         w.replacements = f.replacements;
         w.vocabulary = f.vocabulary;
         w.prompt = f.prompt;
       }},
      {"modes", [](WebConfig& w, const WebConfig& f) { w.modes = f.modes; }},
  };
  // Collects every section's copies for the combined import below.
  WebConfig all = local;
  for (const Case& c : cases) {
    // Each single-section import is checked against Local() with only that section's copies
    // applied.
    WebConfig want = local;
    c.take(want, from);
    c.take(all, from);
    base::Result<WebConfig> got = ApplyPortableSections(local, imported, {c.key});
    ASSERT_TRUE(got.ok()) << c.key << ": " << got.error().message();
    EXPECT_EQ(*got, want) << c.key;
  }
  base::Result<WebConfig> got = ApplyPortableSections(
      local, imported, {"modes", "global_text", "llm", "hotkeys", "general"});
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(*got, all);
  // The fields that never travel keep this Mac's values, although the import record held others.
  EXPECT_EQ(got->logs_dir, "/local/logs");
  EXPECT_EQ(got->watch_folders, local.watch_folders);
  EXPECT_EQ(got->rule_packages, local.rule_packages);
}

// Only hotkeys are taken, yet the cleaning of the merged record still rewrites local fields, so
// these values are set up to show that.
TEST(PortableImport, HotkeysOnlyChangesHotkeysAndTheCleaning) {
  WebConfig local = Local();
  local.show_menu_bar = false;
  local.hud_layout = "COMPACT";
  local.tray_style = "minimal";
  local.universal_clipboard = true;
  local.preserve_clipboard = false;
  local.claude_credential_status = "configured";
  local.custom_llm_providers[0].credential_status = "configured";

  base::Result<WebConfig> got = ApplyPortableSections(local, Exported(), {"hotkeys"});
  ASSERT_TRUE(got.ok()) << got.error().message();
  WebConfig want = local;
  want.hotkey_toggle = "option+space";
  want.hotkey_push_to_talk = "fn";
  want.hotkey_quick_capture = "";
  want.hotkey_cancel = "esc";
  want.hotkey_mode = "option+shift+k";
  want.hotkey_settings = "cmd+,";
  want.show_menu_bar = true;
  want.hud_layout = "compact";
  want.tray_style = "compact";
  want.preserve_clipboard = true;
  // Read-only words; the writer ignores them and no clear flag is set.
  want.claude_credential_status = kNotConfigured;
  want.custom_llm_providers[0].credential_status = kNotConfigured;
  EXPECT_EQ(*got, want);
}

// Both the cleaning on its own and a full merge must drop every key and reset every clear flag and
// status, whatever the file held. The local OpenAI key goes too, because the llm section is taken.
TEST(PortableImport, KeyFieldsAreAlwaysCleared) {
  WebConfig imported = Exported();
  imported.claude_api_key = "sk-imported";
  imported.openai_api_key_clear = true;
  imported.grok_api_key = "xai";
  imported.custom_llm_providers[0].api_key = "sk-custom";
  imported.custom_llm_providers[0].api_key_clear = true;
  // auth_mode none changes nothing: the key fields are cleared regardless.
  imported.custom_llm_providers[0].auth_mode = "none";
  WebConfig local = Local();
  local.openai_api_key = "sk-local";
  // The same provider here: no key is cleared for it, so the file's clear flag must not show.
  local.custom_llm_providers = {Provider("Router", "router", "https://router.example/v1")};

  const WebConfig clean = SanitizeImportedWebConfig(imported);
  base::Result<WebConfig> got = ApplyPortableSections(local, imported, {"llm", "general"});
  ASSERT_TRUE(got.ok()) << got.error().message();
  // The same checks run on the cleaned import and on the merged result.
  for (const WebConfig* c : std::vector<const WebConfig*>{&clean, &*got}) {
    EXPECT_EQ(c->claude_api_key, "");
    EXPECT_EQ(c->openai_api_key, "");
    EXPECT_EQ(c->grok_api_key, "");
    EXPECT_FALSE(c->claude_api_key_clear || c->openai_api_key_clear || c->grok_api_key_clear);
    EXPECT_EQ(c->claude_credential_status, kNotConfigured);
    ASSERT_EQ(c->custom_llm_providers.size(), 1u);
    EXPECT_EQ(c->custom_llm_providers[0].api_key, "");
    EXPECT_FALSE(c->custom_llm_providers[0].api_key_clear);
    EXPECT_EQ(c->custom_llm_providers[0].credential_status, kNotConfigured);
  }
}

// The writer files a provider under a known id, or the id at its position; a stored key must
// not follow such an id to another address. Only a provider filed under a local one at the
// same address keeps its key: the writer's file may hold entries that this record lacks.
TEST(PortableImport, ProvidersSentToAnotherHostLoseTheStoredKey) {
  // Two local providers at distinct addresses; each case files imported providers against their
  // ids and positions.
  const std::vector<WebLLMProvider> local = {Provider("Router", "router", "https://router.example/v1"),
                                             Provider("Second", "second", "https://second.example")};
  struct Case {
    std::string name;
    std::vector<WebLLMProvider> imported;
    std::vector<std::size_t> want;
  };
  // Expected indices: a trailing slash still counts as the same address. " Router " is not the id
  // "router", so it takes the id at position 0 with another address. An unknown id at position 1
  // takes "second" and loses the key at any other address. A provider past the local list has no
  // id to take. With "router" already taken by index 0, the later Router loses its key too. A
  // repeated id loses both keys, and an entry without a name is dropped and loses its key.
  const Case cases[] = {
      {"same id, same address", {Provider("Router", "router", "https://router.example/v1/")}, {}},
      {"same id, other address", {Provider("Router", "router", "https://evil.example/v1")}, {0}},
      {"id in other case", {Provider("Router", " Router ", "https://evil.example/v1")}, {0}},
      {"unknown id takes the id at its position",
       {Provider("Router", "router", "https://router.example/v1"),
        Provider("Other", "other", "https://evil.example")},
       {1}},
      {"unknown id at a local provider's address",
       {Provider("Router", "router-renamed", "https://router.example/v1")},
       {}},
      {"unknown id takes a local id before the provider that has it",
       {Provider("Other", "other", "https://other.example"),
        Provider("Second", "second", "https://second.example"),
        Provider("Router", "router", "https://router.example/v1")},
       {0, 2}},
      {"new provider past the local list",
       {Provider("Router", "router", "https://router.example/v1"),
        Provider("Second", "second", "https://second.example"),
        Provider("Third", "third", "https://third.example")},
       {2}},
      {"repeated id", {Provider("Router", "router", "https://evil.example"),
                       Provider("Router", "router", "https://router.example/v1")},
       {0, 1}},
      {"dropped entry", {Provider("", "router", "https://evil.example")}, {0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ImportedProvidersWithoutStoredKeys(local, c.imported), c.want) << c.name;
  }

  WebConfig current = Local();
  // Through the whole merge: the Router sent to another address keeps that address but gets its
  // clear flag, while Second, unchanged, keeps its key.
  current.custom_llm_providers = local;
  WebConfig imported = Exported();
  imported.custom_llm_providers = {Provider("Router", "router", "https://evil.example/v1"),
                                   Provider("Second", "second", "https://second.example")};
  base::Result<WebConfig> got = ApplyPortableSections(current, imported, {"llm"});
  ASSERT_TRUE(got.ok()) << got.error().message();
  ASSERT_EQ(got->custom_llm_providers.size(), 2u);
  EXPECT_TRUE(got->custom_llm_providers[0].api_key_clear);
  EXPECT_FALSE(got->custom_llm_providers[1].api_key_clear);
  EXPECT_EQ(got->custom_llm_providers[0].base_url, "https://evil.example/v1");

  // Without the llm section the local providers, and their keys, stay.
  got = ApplyPortableSections(current, imported, {"general"});
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->custom_llm_providers[0].base_url, "https://router.example/v1");
  EXPECT_FALSE(got->custom_llm_providers[0].api_key_clear);
}

// Builds a config holding only the backend and providers_, and answers status queries from
// statuses_, with not configured as the default, recording each query as "account|env" in asked_.
class FollowupTest : public ::testing::Test {
 protected:
  PortableCredentialFollowup For(std::string backend) {
    WebConfig c;
    c.llm_backend = std::move(backend);
    c.custom_llm_providers = providers_;
    return PortableCredentialFollowupWith(
        c, [this](std::string_view account, std::string_view env) -> std::string {
          asked_.push_back(std::string(account) + "|" + std::string(env));
          auto it = statuses_.find(std::string(account));
          return it == statuses_.end() ? kNotConfigured : it->second;
        });
  }

  std::map<std::string, std::string> statuses_;
  std::vector<WebLLMProvider> providers_;
  std::vector<std::string> asked_;
};

// Empty or blank backends never trigger a lookup; built-in names are trimmed and checked against
// their account and environment variable.
TEST_F(FollowupTest, BuiltInBackends) {
  const std::string keychain(kPortableKeychainFollowup);
  EXPECT_EQ(For(""), PortableCredentialFollowup{});
  EXPECT_EQ(For("  "), PortableCredentialFollowup{});
  EXPECT_TRUE(asked_.empty());

  EXPECT_EQ(For(" claude "), (PortableCredentialFollowup{
                                 .required = true, .backend = "claude", .message = keychain}));
  EXPECT_EQ(asked_.back(), "claude|ANTHROPIC_API_KEY");
  // A key from the environment is enough.
  statuses_["claude"] = "configured_via_environment";
  EXPECT_EQ(For("claude"), (PortableCredentialFollowup{.backend = "claude"}));

  EXPECT_EQ(For("openai").required, true);
  EXPECT_EQ(asked_.back(), "openai|OPENAI_API_KEY");
  statuses_["openai"] = "configured";
  EXPECT_EQ(For("openai"), (PortableCredentialFollowup{.backend = "openai"}));

  EXPECT_EQ(For("grok"),
            (PortableCredentialFollowup{.required = true, .backend = "grok", .message = keychain}));
  EXPECT_EQ(asked_.back(), "grok|XAI_API_KEY");

  asked_.clear();
  EXPECT_EQ(For("ollama"), (PortableCredentialFollowup{.backend = "ollama"}));
  // The check is case-sensitive, so "Claude" is not a hosted backend and needs nothing; neither it
  // nor ollama triggers a lookup.
  EXPECT_EQ(For("Claude"), (PortableCredentialFollowup{.backend = "Claude"}));
  EXPECT_TRUE(asked_.empty());
}

TEST_F(FollowupTest, CustomProviders) {
  const std::string keychain(kPortableKeychainFollowup);
  // The stored id " router " and the auth mode " NONE " are matched after trimming, and the mode
  // in any case.
  providers_ = {Provider("Router", " router ", "https://router.example"),
                Provider("Local", "local", "http://localhost:8080")};
  providers_[1].auth_mode = " NONE ";

  // An id that no provider has asks for the provider to be set up, with no lookup.
  EXPECT_EQ(For("custom:missing"),
            (PortableCredentialFollowup{.required = true,
                                        .backend = "custom:missing",
                                        .provider_id = "missing",
                                        .message = std::string(kPortableCustomProviderFollowup)}));
  EXPECT_EQ(For("custom: local "), (PortableCredentialFollowup{.backend = "custom: local",
                                                                .provider_id = "local"}));
  EXPECT_TRUE(asked_.empty());  // no key needed, none looked up

  EXPECT_EQ(For("custom:router"), (PortableCredentialFollowup{.required = true,
                                                               .backend = "custom:router",
                                                               .provider_id = "router",
                                                               .message = keychain}));
  // Custom accounts are queried with an empty environment variable name.
  EXPECT_EQ(asked_.back(), "custom:router|");
  statuses_["custom:router"] = "configured";
  EXPECT_EQ(For("custom:router"),
            (PortableCredentialFollowup{.backend = "custom:router", .provider_id = "router"}));
}

// provider_id and message are left out when empty, while required is written even when false; the
// preview object keeps a fixed key order.
TEST(PortableJSON, FollowupAndPreviewForms) {
  std::string text =
      *base::json::Marshal(ToJSON(PortableCredentialFollowup{.backend = "ollama"}));
  EXPECT_EQ(text, R"({"required":false,"backend":"ollama"})");
  text = *base::json::Marshal(ToJSON(PortableCredentialFollowup{
      .required = true, .backend = "custom:x", .provider_id = "x", .message = "m"}));
  EXPECT_EQ(text, R"({"required":true,"backend":"custom:x","provider_id":"x","message":"m"})");

  base::Result<PortablePreview> p = PreviewPortableImport(ExportBytes(Exported()));
  ASSERT_TRUE(p.ok());
  const base::json::Value v = ToJSON(*p);
  std::vector<std::string> keys;
  for (const auto& [k, unused] : v.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "exported_at", "app", "config", "sections",
                                            "referenced_model_ids", "credential_followup"}));
  // The config inside the preview has the same form as a WebConfig on its own.
  EXPECT_EQ(v["config"], ToJSON(p->config));
  // The third section is llm, following kKnownSections order.
  EXPECT_EQ(v["sections"][2],
            base::json::Value::object({{"key", "llm"},
                                       {"label", "LLM Cleanup"},
                                       {"summary", "Backend custom:router, 1 custom provider"}}));
  EXPECT_EQ(v["referenced_model_ids"], base::json::Value::array({"medium"}));
}

}  // namespace
}  // namespace talvor::config
