/*
 * Tests covering the settings-page record: validation messages and the order in which checks fire,
 * the conversions from page lists into written entries, JSON key order and null handling, and
 * strict JSON decoding. Every test starts from Defaults(), a fresh install read through
 * WebConfigFromSettings, and changes only what the case needs. Error checks compare exact message
 * text, so any change to a message or to check order shows up here.
 */
#include "config/web_config.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/json_decode.h"
#include "config/web_config_document.h"
#include "models/compat.h"

namespace talvor::config {
namespace {

// The record of a fresh install, as the reader gives it.
WebConfig Defaults() {
  // ApplyDefaults fills the template the way a loaded file would be filled. "/data" makes logs_dir
  // a predictable path for the key checks below.
  Raw cfg = DefaultsTemplate();
  ApplyDefaults(cfg);
  return WebConfigFromSettings(cfg, "/data");
}

// "<nil>" stands for success, so a passing validation can be compared as text.
std::string Message(const base::Error& err) { return err ? err.message() : "<nil>"; }

// Each case edits a fresh default record and expects either the exact first error message or ""
// for acceptance. Accepted forms include trimmed and differently cased values ("DEBUG", "Compact",
// "Minimal"), an empty log level, and zero log size or backups. Negative values are rejected.
TEST(ValidateWebConfig, MessagesAndAcceptedForms) {
  struct Case {
    const char* name;
    std::function<void(WebConfig&)> edit;
    std::string want;  // "" when accepted
  } cases[] = {
      {"defaults", [](WebConfig&) {}, ""},
      {"log level", [](WebConfig& c) { c.log_level = "verbose"; }, "log level must be info or debug"},
      {"log level any case", [](WebConfig& c) { c.log_level = " DEBUG "; }, ""},
      {"log level empty", [](WebConfig& c) { c.log_level = ""; }, ""},
      {"log size", [](WebConfig& c) { c.log_max_size_mb = -1; },
       "log max size must be at least 1 MB"},
      {"log size zero", [](WebConfig& c) { c.log_max_size_mb = 0; }, ""},
      {"log backups", [](WebConfig& c) { c.log_max_backups = -1; },
       "log backups must be at least 1"},
      {"log backups zero", [](WebConfig& c) { c.log_max_backups = 0; }, ""},
      {"log retention", [](WebConfig& c) { c.log_retention_days = -2; },
       "log retention days must be at least 1"},
      {"hud layout", [](WebConfig& c) { c.hud_layout = "wide"; },
       "hud layout must be full or compact"},
      {"hud layout capitalised", [](WebConfig& c) { c.hud_layout = "Compact"; }, ""},
      {"hud style", [](WebConfig& c) { c.hud_style = "wave"; },
       "hud animation must be ribbon, bars, or orbs"},
      {"tray style", [](WebConfig& c) { c.tray_style = "tiny"; },
       "tray style must be full or compact"},
      {"tray style minimal", [](WebConfig& c) { c.tray_style = " Minimal "; }, ""},
      {"global replacement",
       [](WebConfig& c) { c.replacements = {{"teh", "the"}, {"  ", "x"}}; },
       "global replacement #2 has empty from value"},
      {"toggle", [](WebConfig& c) { c.hotkey_toggle = "option+spac"; },
       "config: unknown key token \"spac\" in \"option+spac\""},
      {"settings combination", [](WebConfig& c) { c.hotkey_settings = "cmd+"; },
       "config: unknown key token \"\" in \"cmd+\""},
      {"push to talk", [](WebConfig& c) { c.hotkey_push_to_talk = "hyper"; },
       "push to talk must use a supported key or modifier"},
      {"push to talk modifier", [](WebConfig& c) { c.hotkey_push_to_talk = "fn"; }, ""},
      {"quick capture", [](WebConfig& c) { c.hotkey_quick_capture = "hyper"; },
       "quick capture must use a supported key or modifier"},
      {"english-only model",
       [](WebConfig& c) {
         // The expected message shows this model counts as English-only, so a non-English primary
         // language is rejected. "auto" and an empty language are accepted in the next two cases.
         c.model = "distil-large-v3.5-q4_0";
         c.language = " ES ";
       },
       "English - Small only supports English — change Primary Language to English or "
       "Auto-detect, or switch to a multilingual model"},
      {"english-only model, auto",
       [](WebConfig& c) {
         c.model = "distil-large-v3.5-q4_0";
         c.language = "auto";
       },
       ""},
      {"english-only model, no language",
       [](WebConfig& c) {
         c.model = "distil-large-v3.5-q4_0";
         c.language = "";
       },
       ""},
      {"mode name missing",
       [](WebConfig& c) { c.modes = {WebMode{.id = "mail", .name = " "}}; },
       "mode \"mail\" has empty name"},
      {"one app in two modes",
       [](WebConfig& c) {
         // Two modes that claim the same bundle id are rejected, and the message names both modes.
         c.modes = {WebMode{.id = "a", .name = "A", .apps = {{"com.x", "", "", ""}}},
                    WebMode{.id = "b", .name = "B", .apps = {{"com.x", "", "", ""}}}};
       },
       "bundle_id \"com.x\" is assigned to both \"A\" and \"B\""},
      {"watched folders share a path",
       [](WebConfig& c) {
         // Folder paths are compared after trimming, so " ~/in " clashes with "~/in".
         c.watch_folders = {WebWatchFolder{.id = "a", .name = "A", .path = "~/in"},
                            WebWatchFolder{.id = "b", .name = "B", .path = " ~/in "}};
       },
       "watch folder path \"~/in\" is assigned to both \"A\" and \"B\""},
      {"provider on a private network",
       [](WebConfig& c) {
         // Plain HTTP to a private-network address is refused. The provider name in the message is
         // trimmed.
         c.custom_llm_providers = {{.name = " Lab ", .base_url = "http://192.168.1.5:8080"}};
       },
       "custom provider \"Lab\" must use HTTPS unless the host is localhost or loopback"},
      {"provider without scheme",
       [](WebConfig& c) { c.custom_llm_providers = {{.name = "X", .base_url = "llm.example"}}; },
       "custom provider \"X\" base URL must be an absolute URL"},
      {"provider on loopback",
       [](WebConfig& c) {
         // Plain HTTP is accepted for localhost, *.localhost, any 127.x address and [::1]. HTTPS
         // is accepted for any host.
         c.custom_llm_providers = {{.name = "A", .base_url = "http://localhost:8080"},
                                   {.name = "B", .base_url = "http://llm.localhost"},
                                   {.name = "C", .base_url = "http://127.0.0.2/v1"},
                                   {.name = "D", .base_url = "http://[::1]:1234"},
                                   {.name = "E", .base_url = "https://api.example/v1"}};
       },
       ""},
      {"first failure wins",
       [](WebConfig& c) {
         // Both edits are invalid, but only the log-backups message comes back, so log checks run
         // before the tray-style check.
         c.tray_style = "tiny";
         c.log_max_backups = -1;
       },
       "log backups must be at least 1"},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE labels any failure with the case name, since all cases share one loop.
    SCOPED_TRACE(c.name);
    WebConfig cfg = Defaults();
    c.edit(cfg);
    const base::Error err = ValidateWebConfig(cfg);
    EXPECT_EQ(err ? err.message() : "", c.want);
  }
}

// The mode compatibility error must keep its typed payload, so the page can read the offending
// mode name instead of parsing the message.
TEST(ValidateWebConfig, ModeCompatibilityErrorIsReturnedAsItIs) {
  WebConfig cfg = Defaults();
  cfg.model = "distil-large-v3.5-q4_0";
  cfg.language = "auto";
  // The primary language "auto" passes on its own; the Spanish mode is what clashes with the
  // English-only model.
  cfg.modes = {WebMode{.id = "es", .name = "Spanish", .language = "es"}};
  const base::Error err = ValidateWebConfig(cfg);
  ASSERT_TRUE(err);
  const models::ModeCompatibilityError* payload = base::As<models::ModeCompatibilityError>(err);
  ASSERT_NE(payload, nullptr) << err.message();
  EXPECT_EQ(payload->mode_name, "Spanish");
}

// Rule package errors appear only once the hotkeys pass. Package ids are compared after trimming,
// so " dev " repeats "dev".
TEST(ValidateWebConfig, RulePackagesAreCheckedAfterTheHotkeys) {
  WebConfig cfg = Defaults();
  cfg.rule_packages = {RulePackage{.id = "dev", .name = "Dev"},
                       RulePackage{.id = " dev ", .name = "Dev again"}};
  EXPECT_EQ(Message(ValidateWebConfig(cfg)), "duplicate rule package id \"dev\"");
  // Package #2 now fails on both its name and its duplicate id, and the name error is the one
  // reported.
  cfg.rule_packages[1].name = " ";
  EXPECT_EQ(Message(ValidateWebConfig(cfg)), "rule package #2: rule package name is required");
  // A hotkey error outranks any rule package error.
  cfg.hotkey_quick_capture = "hyper";
  EXPECT_EQ(Message(ValidateWebConfig(cfg)), "quick capture must use a supported key or modifier");
  // An empty quick-capture hotkey is accepted, and one package leaves nothing to clash with.
  cfg.hotkey_quick_capture = "";
  cfg.rule_packages.pop_back();
  EXPECT_EQ(Message(ValidateWebConfig(cfg)), "<nil>");
}

// Covers the three ways an id is chosen: known id kept, id inherited by position, or id derived
// from the name. It also checks that dropped entries leave gaps in page_index.
TEST(NormalizeWebLLMProviders, IdsAreKeptInheritedOrDerived) {
  const std::vector<LLMProviderRaw> current = {
      {.name = "Router", .provider_id = "open-router", .base_url = "https://r.example"},
      {.name = "Old", .provider_id = " Old-One ", .base_url = "https://o.example"},
  };
  const std::vector<WebLLMProvider> page = {
      // A known id stays, whatever the name says.
      {.name = "Renamed", .provider_id = "OPEN-ROUTER", .base_url = "https://r.example/"},
      // An id the file does not know is never taken from the page: position 1 inherits.
      {.name = "Other", .provider_id = "invented", .base_url = "https://x.example"},
      // Beyond the file's entries the id comes from the name; repeats are made unique.
      {.name = "My LLM", .base_url = "https://m.example"},
      {.name = "My LLM", .base_url = "https://m2.example"},
      // Dropped: no base address. Its id stays free.
      {.name = "Broken", .base_url = ""},
  };
  // Five page entries go in and four come out, because "Broken" has no base URL.
  const std::vector<WebProviderEntry> got = NormalizeWebLLMProviders(page, current);
  ASSERT_EQ(got.size(), 4u);
  // page_index points back at the page row each entry came from. The dropped row 4 has no entry.
  const std::pair<const char*, std::size_t> want[] = {
      {"open-router", 0}, {"old-one", 1}, {"my-llm", 2}, {"my-llm-2", 3}};
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].entry.provider_id, want[i].first);
    EXPECT_EQ(got[i].page_index, want[i].second);
    // The position text carried in api_key must never reach the result.
    EXPECT_EQ(got[i].entry.api_key, "");
  }
  EXPECT_EQ(got[0].entry.name, "Renamed");
  // Normalisation trims the trailing slash from the base URL and fills protocol, chat path,
  // timeout and token defaults.
  EXPECT_EQ(got[0].entry.base_url, "https://r.example");
  EXPECT_EQ(got[0].entry.protocol, "openai_compatible");
  EXPECT_EQ(got[0].entry.chat_endpoint_path, "/v1/chat/completions");
  EXPECT_EQ(got[0].entry.timeout_seconds, 15);
  EXPECT_EQ(got[0].entry.max_output_tokens, 8192);

  // An empty page yields no entries, even though the file holds providers.
  EXPECT_TRUE(NormalizeWebLLMProviders({}, current).empty());
}

TEST(NormalizeWebWatchFolders, TrimsAndMakesCleanupExplicit) {
  const std::vector<WatchFolderRaw> got = NormalizeWebWatchFolders({WebWatchFolder{
      .id = " inbox ",
      .name = " Inbox ",
      .path = " ~/In ",
      .enabled = true,
      .include_subfolders = true,
      .mode_ref = " mail ",
      .model_override = " small ",
      .output_dir = " ~/out ",
      .export_formats = {" TXT, srt ", "txt"},
      .llm_cleanup = false,
  }});
  ASSERT_EQ(got.size(), 1u);
  // Every text field is trimmed. Export formats are split on commas, lowercased and deduplicated,
  // keeping first-seen order.
  EXPECT_EQ(got[0], (WatchFolderRaw{.id = "inbox",
                                    .name = "Inbox",
                                    .path = "~/In",
                                    .enabled = true,
                                    .include_subfolders = true,
                                    .mode_ref = "mail",
                                    .model_override = "small",
                                    .output_dir = "~/out",
                                    .export_formats = {"txt", "srt"},
                                    .llm_cleanup = false}));
  // A folder left at its defaults is still written with cleanup set explicitly to true.
  EXPECT_EQ(NormalizeWebWatchFolders({WebWatchFolder{.id = "x"}})[0].llm_cleanup,
            std::optional<bool>(true));
}

TEST(WebModesToRaws, GlobalLanguageIsLeftOut) {
  // "global" and "auto" both become empty, while other selections are only trimmed and lowercased.
  const std::vector<ModeRaw> got = WebModesToRaws({WebMode{.id = "a", .language = "global"},
                                                   WebMode{.id = "b", .language = "auto"},
                                                   WebMode{.id = "c", .language = " DETECT "},
                                                   WebMode{.id = "d", .language = " ES "}});
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].language, "");
  EXPECT_EQ(got[1].language, "");
  EXPECT_EQ(got[2].language, "detect");
  EXPECT_EQ(got[3].language, "es");
}

// Checks the JSON the page reads: key order, which empty lists are null and which are [], and a
// round trip through DecodeWebConfigJSON.
TEST(WebConfigJSON, KeysListsAndFlagsAsThePageReadsThem) {
  WebConfig cfg = Defaults();
  cfg.claude_credential_status = "not_configured";
  cfg.modes = {WebMode{.id = "m", .name = "M"}};
  cfg.watch_folders = {WebWatchFolder{.id = "w", .name = "W", .path = "~/w"}};
  cfg.custom_llm_providers = {WebLLMProvider{.name = "P", .api_key_clear = true}};
  cfg.rule_packages = {RulePackage{.id = "r", .name = "R", .enabled = true}};
  const base::json::Value v = ToJSON(cfg);

  std::vector<std::string> keys;
  for (const auto& [k, _] : v.items()) keys.push_back(k);
  // Keys keep declaration order: "model" first, "logs_dir" tenth, "watch_folders" last.
  ASSERT_GE(keys.size(), 5u);
  EXPECT_EQ(keys.front(), "model");
  EXPECT_EQ(keys[9], "logs_dir");
  EXPECT_EQ(keys.back(), "watch_folders");
  // The Claude key-clear flag is never written, and the Claude key itself is written as an empty
  // string.
  EXPECT_FALSE(v.contains("claude_api_key_clear"));
  EXPECT_EQ(v["claude_api_key"], "");
  // With defaults, replacements encodes as null while vocabulary encodes as an empty array. The
  // same split holds inside a mode, where apps is also null.
  EXPECT_EQ(v["replacements"], nullptr);
  EXPECT_EQ(v["vocabulary"], base::json::Value::array());
  EXPECT_EQ(v["modes"][0]["vocabulary"], base::json::Value::array());
  EXPECT_EQ(v["modes"][0]["replacements"], nullptr);
  EXPECT_EQ(v["modes"][0]["apps"], nullptr);
  EXPECT_EQ(v["watch_folders"][0]["export_formats"], nullptr);
  EXPECT_EQ(v["watch_folders"][0]["llm_cleanup"], true);
  EXPECT_EQ(v["custom_llm_providers"][0]["api_key_clear"], true);
  EXPECT_EQ(base::json::Marshal(v["rule_packages"]).value(),
            R"([{"id":"r","name":"R","enabled":true}])");

  // A default record encodes its modes, folders and providers as empty arrays but its rule
  // packages as null.
  WebConfig empty = Defaults();
  const base::json::Value e = ToJSON(empty);
  EXPECT_EQ(e["modes"], base::json::Value::array());
  EXPECT_EQ(e["watch_folders"], base::json::Value::array());
  EXPECT_EQ(e["custom_llm_providers"], base::json::Value::array());
  EXPECT_EQ(e["rule_packages"], nullptr);

  // What is written reads back as the same record.
  cfg.modes[0].apps = {{"com.x", "", "", "*.example.com"}};
  cfg.modes[0].replacements = {{.from = "a", .to = "b", .disabled = true}};
  cfg.replacements = {{.from = "<x>", .to = "&"}};
  const std::string text = base::json::Marshal(ToJSON(cfg)).value();
  base::Result<WebConfig> back = DecodeWebConfigJSON(text);
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(*back, cfg);
}

// Decoding rejects unknown fields at any depth, wrong value types, fractional integers and
// trailing content after the top-level object. Each case checks the exact message.
TEST(WebConfigJSON, StrictReading) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {R"({"model":"small","modell":"x"})", "json: unknown field \"modell\""},
      {R"({"modes":[{"id":"a","nme":"x"}]})", "json: unknown field \"nme\""},
      {R"({"watch_folders":[{"id":"a","llm_cleanup":"yes"}]})",
       "json: cannot unmarshal string into Go struct field WebWatchFolder.watch_folders.llm_cleanup "
       "of type bool"},
      {R"({"max_history_entries":1.5})",
       "json: cannot unmarshal number 1.5 into Go struct field WebConfig.max_history_entries of "
       "type int64"},
      {R"({"model":"a"} {"model":"b"})", "invalid character '{' after top-level value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    base::Result<WebConfig> got = DecodeWebConfigJSON(c.text);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message(), c.want);
  }
  // null lists and absent keys are accepted.
  base::Result<WebConfig> got = DecodeWebConfigJSON(R"({"modes":null,"replacements":null})");
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_TRUE(got->modes.empty());
}

}  // namespace
}  // namespace talvor::config
