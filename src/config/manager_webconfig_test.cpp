/*
 * Exercises the settings-page path on Manager: the record read by WebConfig, the text
 * WriteWebConfig writes back, normalised values, API keys moving between the file and the
 * credential store, and what stays in place when a save fails at each step. The fixture's store
 * can fail Get, Set or Delete for one account, or run a hook after each, so a test can break a
 * save between its steps. Later tests cover fallback settings, app assignment, legacy rule
 * packages and concurrent use.
 */
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/strings.h"
#include "config/manager.h"
#include "config/manager_test_fixture.h"
#include "testing/files.h"
#include "testing/log_capture.h"

namespace talvor::config {
namespace {

using talvor::config::testfixture::ManagerFixture;

class WebConfigTest : public ManagerFixture {
 protected:
  std::string Stored(std::string_view account) {
    base::Result<std::string> v = store_->Get(account);
    return v.ok() ? *v : "<none>";
  }
  std::string Message(const base::Error& err) { return err ? err.message() : "<nil>"; }
  bool Has(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
  }
};

// A hand-edited file: comments, keys out of order, a key the schema does not know, a Grok
// address, the menu bar switched off and a folder without llm_cleanup.
constexpr std::string_view kHandEdited =
    "# my own notes\n"
    "language: en   # English please\n"
    "model: small\n"
    "unknown_key: 1\n"
    "show_menu_bar: false\n"
    "llm_backend: custom:router\n"
    "grok:\n"
    "    base_url: https://elsewhere.example/v1\n"
    "custom_llm_providers:\n"
    "    - name: Router\n"
    "      base_url: https://router.example/\n"
    "modes:\n"
    "    - name: Mail\n"
    "      prompt: \"Write an email.\"\n"
    "      apps: [{bundle_id: com.apple.mail}]\n"
    "watch_folders:\n"
    "    - name: Inbox\n"
    "      path: ~/Inbox\n"
    "      enabled: true\n"
    "      mode_ref: mail\n"
    "vocabulary: [gRPC]\n";

TEST_F(WebConfigTest, SavingTheRecordAsReadGivesTheProgramsFormAndIsIdempotent) {
  WriteConfig(std::string(kHandEdited));
  auto m = Load();
  ASSERT_TRUE(m);
  rec_.Attach(*m);

  // The record is already in the program's form: the hand-set Grok address gives way to
  // kXAIBaseURL, logs_dir is the data folder's logs, a provider without a key reads not
  // configured, a mode without a language reads global and a folder without llm_cleanup reads
  // true.
  const WebConfig first = m->WebConfig();
  EXPECT_EQ(first.grok_base_url, kXAIBaseURL);
  EXPECT_EQ(first.logs_dir, dir_ + "/logs");
  ASSERT_EQ(first.custom_llm_providers.size(), 1u);
  EXPECT_EQ(first.custom_llm_providers[0].credential_status, kCredentialNotConfigured);
  ASSERT_EQ(first.modes.size(), 1u);
  EXPECT_EQ(first.modes[0].language, "global");
  ASSERT_EQ(first.watch_folders.size(), 1u);
  EXPECT_TRUE(first.watch_folders[0].llm_cleanup);

  ASSERT_FALSE(m->WriteWebConfig(first));
  // The saved file is sealed in an envelope and rewritten in section order, so the comments, the
  // unknown key, show_menu_bar and the Grok address are gone.
  const std::string text = ReadSealed(path_);
  EXPECT_TRUE(IsEnvelope(path_));
  EXPECT_TRUE(base::HasPrefix(text, "# General\nmodel: small\nlanguage: en\n")) << text;
  EXPECT_FALSE(Has(text, "my own notes"));
  EXPECT_FALSE(Has(text, "unknown_key"));
  EXPECT_FALSE(Has(text, "show_menu_bar"));
  EXPECT_FALSE(Has(text, "elsewhere"));
  // Exactly three api_key lines are written, and each one is empty.
  EXPECT_EQ(base::Count(text, "    api_key: \"\"\n"), 3);
  EXPECT_TRUE(Has(text, "\n# LLM Cleanup\nllm_backend: custom:router\n")) << text;
  EXPECT_TRUE(Has(text, "      llm_cleanup: true\n")) << text;
  // The mode gets the id mail from its name Mail, which is the id the watch folder's mode_ref
  // names, and its prompt becomes a literal block.
  EXPECT_TRUE(Has(text, "    - id: mail\n      name: Mail\n      prompt: |\n")) << text;
  EXPECT_TRUE(Has(text, "\n# Global Cleanup\nvocabulary:\n")) << text;
  EXPECT_EQ(m->Status().source, kStatusPrimary);
  ASSERT_EQ(rec_.changes().size(), 1u);  // the Grok address left the file
  EXPECT_TRUE(rec_.changes()[0].llm_settings_changed);

  // The program's own form writes the same text again and reads back as the same record. (The
  // first save gave the mode's prompt its final newline: prompts are literal blocks.)
  const WebConfig second = m->WebConfig();
  EXPECT_EQ(second.modes[0].prompt, "Write an email.\n");
  // Saving the second record writes the same text byte for byte and sends no new change, so after
  // one save the form stays as it is.
  ASSERT_FALSE(m->WriteWebConfig(second));
  EXPECT_EQ(ReadSealed(path_), text);
  EXPECT_EQ(m->WebConfig(), second);
  EXPECT_EQ(rec_.changes().size(), 1u);
}

TEST_F(WebConfigTest, ValuesAreNormalisedOnTheWay) {
  auto m = Load();
  ASSERT_TRUE(m);
  WebConfig cfg = m->WebConfig();
  cfg.tray_style = "minimal";
  cfg.hud_layout = "Compact";
  cfg.universal_clipboard = true;
  cfg.preserve_clipboard = false;
  cfg.show_menu_bar = false;
  // minimal and Compact both come back as compact, universal_clipboard forces preserve_clipboard
  // on, and show_menu_bar is turned back on.
  ASSERT_FALSE(m->WriteWebConfig(cfg));
  EXPECT_EQ(m->TrayStyle(), "compact");
  EXPECT_EQ(m->HUDLayout(), "compact");
  EXPECT_TRUE(m->PreserveClipboard());
  const std::string text = ReadSealed(path_);
  EXPECT_TRUE(Has(text, "tray_style: compact\n"));
  EXPECT_TRUE(Has(text, "preserve_clipboard: true\n"));
  EXPECT_TRUE(m->WebConfig().show_menu_bar);

  cfg.log_level = "loud";
  // A log level other than info or debug fails validation, which runs before anything is read or
  // written, so the file text is unchanged.
  EXPECT_EQ(Message(m->WriteWebConfig(cfg)), "log level must be info or debug");
  EXPECT_EQ(ReadSealed(path_), text);
}

TEST_F(WebConfigTest, AMissingFileIsWrittenAnew) {
  auto m = Load();
  ASSERT_TRUE(m);
  WebConfig cfg = m->WebConfig();
  cfg.model = "medium";
  // With the file gone, the read reports it missing and the save starts from empty current
  // settings rather than failing.
  ASSERT_EQ(::unlink(path_.c_str()), 0);
  ASSERT_FALSE(m->WriteWebConfig(cfg));
  EXPECT_EQ(m->ModelSize(), "medium");
  EXPECT_TRUE(base::HasPrefix(ReadSealed(path_), "# General\nmodel: medium\n"));
}

TEST_F(WebConfigTest, KeysAreSetClearedAndDeletedThroughTheStore) {
  auto m = Load();
  ASSERT_TRUE(m);
  // The record below gives the Claude key surrounding spaces, which the stored value loses, and
  // adds a Local provider that uses no authentication.
  WebConfig cfg = m->WebConfig();
  cfg.claude_api_key = " sk-claude ";
  cfg.openai_api_key = "sk-openai";
  cfg.custom_llm_providers = {
      {.name = "Router", .base_url = "https://router.example", .api_key = "sk-router"},
      {.name = "Local", .base_url = "http://127.0.0.1:8080", .auth_mode = "none"},
  };
  // The save must remove this stale key, since the Local provider takes no key.
  ASSERT_FALSE(store_->Set("custom:local", "stale"));
  ASSERT_FALSE(m->WriteWebConfig(cfg));
  EXPECT_EQ(Stored("claude"), "sk-claude");
  EXPECT_EQ(Stored("openai"), "sk-openai");
  // Keys go to accounts named after the provider id, so Router's key is stored under
  // custom:router.
  EXPECT_EQ(Stored("custom:router"), "sk-router");
  EXPECT_EQ(Stored("custom:local"), "<none>");  // no authentication: no key
  EXPECT_FALSE(Has(ReadSealed(path_), "sk-"));

  // Read back, a key shows only as a status: the Claude field is empty yet configured, Grok has no
  // key, and Router's key is still served by the manager's own accessor.
  WebConfig read = m->WebConfig();
  EXPECT_EQ(read.claude_api_key, "");
  EXPECT_EQ(read.claude_credential_status, kCredentialConfigured);
  EXPECT_EQ(read.grok_credential_status, kCredentialNotConfigured);
  ASSERT_EQ(read.custom_llm_providers.size(), 2u);
  EXPECT_EQ(read.custom_llm_providers[0].provider_id, "router");
  EXPECT_EQ(read.custom_llm_providers[0].credential_status, kCredentialConfigured);
  EXPECT_EQ(read.custom_llm_providers[1].credential_status, kCredentialNotConfigured);
  EXPECT_EQ(m->CustomLLMProvider("router")->api_key, "sk-router");

  // A key with its clear flag is deleted; blanks change nothing; a removed provider's account
  // goes with it.
  read.claude_api_key = "sk-other";
  read.claude_api_key_clear = true;
  read.openai_api_key = "   ";
  read.custom_llm_providers.erase(read.custom_llm_providers.begin());
  ASSERT_FALSE(m->WriteWebConfig(read));
  EXPECT_EQ(Stored("claude"), "<none>");
  EXPECT_EQ(Stored("openai"), "sk-openai");
  EXPECT_EQ(Stored("custom:router"), "<none>");
  EXPECT_FALSE(m->CustomLLMProvider("router").has_value());
}

// The page names its choice by the ids it gave; a new provider is written under its name's id,
// and the backend must follow it or clean-up would find no provider.
TEST_F(WebConfigTest, ACustomBackendFollowsTheIdItsProviderIsWrittenWith) {
  struct Case {
    std::string backend, want;
  };
  // Each case pairs the backend the page sends with the backend that should be in force after the
  // save.
  const Case cases[] = {
      {"custom:custom-provider-2", "custom:local-gateway"},  // created, renamed, first save
      {"custom:router", "custom:router"},                    // known: its id stays
      {"ollama", "ollama"},
      {"custom:elsewhere", "custom:elsewhere"},  // names no provider: as sent
  };
  // The file is rewritten and reloaded for every case, so each case starts from the single
  // provider router.
  for (const Case& c : cases) {
    WriteConfig(
        "model: small\n"
        "custom_llm_providers:\n"
        "    - name: Router\n"
        "      provider_id: router\n"
        "      base_url: https://router.example/\n");
    auto m = Load();
    ASSERT_TRUE(m);
    WebConfig cfg = m->WebConfig();
    // Router keeps its id though renamed; the second provider carries the page's temporary id
    // custom-provider-2 and is written as local-gateway, from its name.
    cfg.custom_llm_providers = {
        {.name = "Router Renamed", .provider_id = "router", .base_url = "https://router.example"},
        {.name = "Local Gateway", .provider_id = "custom-provider-2", .base_url = "http://127.0.0.1:8080",
         .auth_mode = "none"},
    };
    cfg.llm_backend = c.backend;
    ASSERT_FALSE(m->WriteWebConfig(cfg)) << c.backend;
    EXPECT_EQ(m->LLMBackend(), c.want) << c.backend;
    const WebConfig read = m->WebConfig();
    ASSERT_EQ(read.custom_llm_providers.size(), 2u);
    EXPECT_EQ(read.custom_llm_providers[1].provider_id, "local-gateway");
    if (base::HasPrefix(c.want, "custom:") && c.want != "custom:elsewhere") {
      // substr(7) drops the seven characters of custom:, so custom:local-gateway looks up
      // local-gateway.
      EXPECT_TRUE(m->CustomLLMProvider(c.want.substr(7)).has_value()) << c.backend;
    }
  }
}

TEST_F(WebConfigTest, AFailedWriteLeavesEveryKeyTheFileUses) {
  WriteConfig(
      "custom_llm_providers:\n"
      "    - {name: A, provider_id: a, base_url: https://a.example}\n"
      "    - {name: B, provider_id: b, base_url: https://b.example}\n");
  // Every account the file or the record uses starts with a key, so any delete or overwrite the
  // save makes would show.
  ASSERT_FALSE(store_->Set("claude", "K1"));
  ASSERT_FALSE(store_->Set("openai", "KO"));
  ASSERT_FALSE(store_->Set("custom:a", "KA"));
  ASSERT_FALSE(store_->Set("custom:b", "KB"));
  auto m = Load();
  ASSERT_TRUE(m);
  const std::string before = ReadSealed(path_);

  WebConfig cfg = m->WebConfig();
  cfg.claude_api_key = "K2";
  cfg.openai_api_key_clear = true;
  cfg.custom_llm_providers.pop_back();  // B removed
  cfg.max_history_entries = 42;
  // The file key goes missing once the new key is stored, so the write itself fails.
  const base::Error keyless = base::NewError("keychain locked");
  // The hook fires once the new Claude key is stored and makes the file key unreadable, so the
  // save gets past storing keys and fails at the file write.
  store_->AfterSet([&](std::string_view account) {
    if (account == "claude") store_->FailGet(kConfigKeyAccount, keyless);
  });
  const base::Error err = m->WriteWebConfig(cfg);
  // Both hooks are reset so that the checks below read the store normally.
  store_->AfterSet(nullptr);
  store_->FailGet(kConfigKeyAccount, {});
  ASSERT_TRUE(err);
  EXPECT_TRUE(base::HasPrefix(err.message(), "config: write for WriteWebConfig: ")) << err.message();

  EXPECT_EQ(ReadSealed(path_), before);
  EXPECT_EQ(Stored("custom:b"), "KB");  // the old file still lists B
  EXPECT_EQ(Stored("openai"), "KO");    // cleared only once the file no longer needs it
  EXPECT_EQ(Stored("custom:a"), "KA");
  EXPECT_EQ(Stored("claude"), "K2");    // new keys are stored before the write
  // The manager still holds the settings it had before the save: two providers, and 500 rather
  // than the 42 the record asked for.
  EXPECT_EQ(m->CustomLLMProviders().size(), 2u);
  EXPECT_EQ(m->MaxHistoryEntries(), 500);

  // A key that cannot be stored stops the save before the file and the deletes.
  store_->FailSet("claude", base::NewError("denied"));
  // The store's error comes back as it was, without the write's prefix.
  EXPECT_EQ(Message(m->WriteWebConfig(cfg)), "denied");
  EXPECT_EQ(ReadSealed(path_), before);
  EXPECT_EQ(Stored("custom:b"), "KB");
  EXPECT_EQ(Stored("openai"), "KO");
}

TEST_F(WebConfigTest, ADeleteThatFailsAfterTheWriteIsReported) {
  ASSERT_FALSE(store_->Set("openai", "KO"));
  auto m = Load();
  ASSERT_TRUE(m);
  WebConfig cfg = m->WebConfig();
  cfg.openai_api_key_clear = true;
  cfg.grok_api_key_clear = true;
  cfg.max_history_entries = 42;
  // Grok gets a key only now, after the record was read; its clear flag still deletes it.
  ASSERT_FALSE(store_->Set("grok", "KG"));
  store_->FailDelete("openai", base::NewError("delete openai credential from Keychain: denied"));
  // The delete failure is the whole result, unwrapped, even though the file write and the reload
  // both succeeded.
  EXPECT_EQ(Message(m->WriteWebConfig(cfg)), "delete openai credential from Keychain: denied");
  // The save itself is in force, and the other deletes were made.
  EXPECT_EQ(m->MaxHistoryEntries(), 42);
  EXPECT_EQ(Stored("openai"), "KO");
  EXPECT_EQ(Stored("grok"), "<none>");
}

TEST_F(WebConfigTest, AReloadThatFailsAfterTheWriteIsAnError) {
  ASSERT_FALSE(store_->Set("openai", "KO"));
  auto m = Load();
  ASSERT_TRUE(m);
  rec_.Attach(*m);
  WebConfig cfg = m->WebConfig();
  cfg.openai_api_key_clear = true;
  cfg.max_history_entries = 42;
  // Between the write and the reload the file key becomes unreadable.
  store_->AfterDelete([&](std::string_view) {
    store_->FailGet(kConfigKeyAccount, base::NewError("keychain locked"));
  });
  const base::Error err = m->WriteWebConfig(cfg);
  store_->AfterDelete(nullptr);
  ASSERT_TRUE(err);
  // The delete hook runs between the file write and the reload, so the reload cannot unseal the
  // file and the error carries the reload prefix.
  EXPECT_TRUE(base::HasPrefix(err.message(), "config: reload after WriteWebConfig: "))
      << err.message();
  // The failed reload keeps the earlier settings in force, marks the status as last good and
  // notifies no listener.
  EXPECT_EQ(m->MaxHistoryEntries(), 500);
  EXPECT_EQ(m->Status().source, kStatusLastGood);
  EXPECT_TRUE(rec_.changes().empty());
}

TEST_F(WebConfigTest, FallbackSettingsRefuseSavesUnlessForced) {
  // An empty from in a replacement is invalid, so the load falls back to the last-good settings.
  const std::string invalid = "model: small\nreplacements:\n    - {from: '', to: x}\n";
  WriteLastGood("model: medium\n");
  WriteConfig(invalid);
  auto m = Load();
  ASSERT_TRUE(m);
  ASSERT_EQ(m->Status().source, kStatusLastGood);

  WebConfig cfg = m->WebConfig();
  EXPECT_EQ(cfg.model, "medium");
  cfg.claude_api_key = "sk-new";
  // On fallback settings the save is refused before any key is stored or the file is touched.
  EXPECT_EQ(Message(m->WriteWebConfig(cfg)), kFallbackSaveRefusal);
  EXPECT_EQ(ReadSealed(path_), invalid);
  EXPECT_EQ(Stored("claude"), "<none>");
  // The last-good settings hold no modes, so the lookup fails before any save is tried.
  EXPECT_EQ(Message(m->AssignAppToMode("x", {"com.x", "", "", ""})), "mode \"x\" not found");

  // force skips the refusal: the record built from the last-good settings replaces the invalid
  // file, and the status returns to primary.
  ASSERT_FALSE(m->WriteWebConfig(cfg, {.force = true}));
  EXPECT_EQ(m->Status().source, kStatusPrimary);
  EXPECT_TRUE(base::HasPrefix(ReadSealed(path_), "# General\nmodel: medium\n"));
  EXPECT_EQ(Stored("claude"), "sk-new");
}

TEST_F(WebConfigTest, AFileThatDoesNotDecodeIsNeverOverwritten) {
  WriteLastGood("model: medium\n");
  WriteConfig("model: [unclosed\n");
  auto m = Load();
  ASSERT_TRUE(m);
  WebConfig cfg = m->WebConfig();
  cfg.claude_api_key = "sk-new";
  // The file reads but does not decode, so even a forced save stops there, before any key is
  // stored, and the file is left as written.
  const base::Error err = m->WriteWebConfig(cfg, {.force = true});
  ASSERT_TRUE(err);
  EXPECT_TRUE(base::HasPrefix(err.message(), "config: unmarshal for WriteWebConfig: "))
      << err.message();
  EXPECT_EQ(ReadSealed(path_), "model: [unclosed\n");
  EXPECT_EQ(Stored("claude"), "<none>");
}

TEST_F(WebConfigTest, AssignAppToMode) {
  WriteConfig(
      "modes:\n"
      "    - id: a\n"
      "      name: A\n"
      "      apps:\n"
      "          - {bundle_id: com.x, url_pattern: '*.example.com'}\n"
      "          - {bundle_id: com.y}\n"
      "    - id: b\n"
      "      name: B\n"
      "      apps: [{bundle_id: ' com.x '}]\n"
      "    - id: c\n"
      "      name: C\n");
  auto m = Load();
  ASSERT_TRUE(m);
  const std::string before = ReadSealed(path_);

  // Unknown ids, a blank bundle id and an id with spaces all fail before anything is written; mode
  // ids are matched as given, without trimming.
  EXPECT_EQ(Message(m->AssignAppToMode("zzz", {"com.x", "", "", ""})), "mode \"zzz\" not found");
  EXPECT_EQ(Message(m->AssignAppToMode("c", {"  ", "", "", ""})), "app bundle_id is required");
  EXPECT_EQ(Message(m->AssignAppToMode(" c", {"com.x", "", "", ""})), "mode \" c\" not found");
  EXPECT_EQ(ReadSealed(path_), before);

  // The bundle id is trimmed and then removed from every mode that has it, including mode b's
  // entry with spaces, before it is added to c once.
  ASSERT_FALSE(m->AssignAppToMode(
      "c", {" com.x ", " X ", "", "docs.example.com"}));
  const std::vector<mode::Mode> modes = m->LocalModes();
  ASSERT_EQ(modes.size(), 3u);
  // Mode a keeps only com.y; the com.x entry went away together with its url_pattern.
  EXPECT_EQ(modes[0].apps, (std::vector<mode::AppBinding>{{"com.y", "", "", ""}}));
  EXPECT_TRUE(modes[1].apps.empty());
  ASSERT_EQ(modes[2].apps.size(), 1u);
  EXPECT_EQ(modes[2].apps[0].bundle_id, "com.x");
  // The name is trimmed to X, and the fourth field, the URL pattern, is kept.
  EXPECT_EQ(modes[2].apps[0].name, "X");
  EXPECT_EQ(modes[2].apps[0].url_pattern, "docs.example.com");
}

TEST_F(WebConfigTest, InlineKeysMoveIntoTheStoreAtLoad) {
  WriteConfig(
      "# keys written by hand\n"
      "claude:\n"
      "    api_key: ' sk-inline-claude '\n"
      "grok:\n"
      "    api_key: sk-inline-grok\n"
      "custom_llm_providers:\n"
      "    - name: Router\n"
      "      base_url: https://router.example\n"
      "      api_key: sk-inline-router\n");
  {
    auto m = Load();
    ASSERT_TRUE(m);
    // The load trims and stores each inline key, then rewrites the file without the keys or the
    // hand comment, while the manager still serves the same keys.
    EXPECT_EQ(Stored("claude"), "sk-inline-claude");
    EXPECT_EQ(Stored("grok"), "sk-inline-grok");
    EXPECT_EQ(Stored("custom:router"), "sk-inline-router");
    EXPECT_EQ(Stored("openai"), "<none>");
    const std::string text = ReadSealed(path_);
    EXPECT_FALSE(Has(text, "sk-inline")) << text;
    EXPECT_FALSE(Has(text, "keys written by hand"));
    EXPECT_EQ(m->ClaudeConfig().api_key, "sk-inline-claude");
    EXPECT_EQ(m->CustomLLMProvider("router")->api_key, "sk-inline-router");
    EXPECT_EQ(m->Status().source, kStatusPrimary);
  }
  // Nothing is left to move: the next load leaves the file alone.
  const std::string sealed = talvor::testing::ReadAll(path_);
  // The second load must leave the raw sealed bytes, read with ReadAll, exactly as the first load
  // left them.
  auto again = Load();
  ASSERT_TRUE(again);
  EXPECT_EQ(talvor::testing::ReadAll(path_), sealed);
}

TEST_F(WebConfigTest, InlineKeysStayWhenTheyCannotBeStoredOrTheFileIsBroken) {
  WriteConfig("claude:\n    api_key: sk-inline\n");
  // With the Claude key unstorable, the load logs one line and keeps running on the inline key,
  // leaving the file as it was.
  store_->FailSet("claude", base::NewError("keychain locked"));
  {
    talvor::testing::LogCapture log;
    auto m = Load();
    ASSERT_TRUE(m);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "config: could not migrate legacy LLM credentials: keychain locked"}));
    EXPECT_TRUE(Has(ReadSealed(path_), "sk-inline"));
    EXPECT_EQ(m->ClaudeConfig().api_key, "sk-inline");
  }
  store_->FailSet("claude", {});

  // On fallback settings nothing moves and nothing is written.
  WriteLastGood("claude:\n    api_key: sk-last-good\n");
  // The primary file does not decode, so the load runs on last good and neither stores the
  // last-good key nor rewrites the file.
  WriteConfig("claude: [\n");
  auto m = Load();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Status().source, kStatusLastGood);
  EXPECT_EQ(Stored("claude"), "<none>");
  EXPECT_EQ(ReadSealed(path_), "claude: [\n");
}

// A key the load could not move out of the file is moved by the next save, which writes no key:
// the save stores it first, or fails and leaves the file as it is.
TEST_F(WebConfigTest, ASaveMovesInlineKeysTheLoadCouldNotMove) {
  WriteConfig(
      "claude:\n"
      "    api_key: sk-inline-claude\n"
      "custom_llm_providers:\n"
      "    - name: Router\n"
      "      base_url: https://router.example\n"
      "      api_key: sk-inline-router\n");
  // The Claude key cannot be stored, so the load leaves both inline keys in the file.
  store_->FailSet("claude", base::NewError("keychain locked"));
  auto m = Load();
  ASSERT_TRUE(m);
  ASSERT_TRUE(Has(ReadSealed(path_), "sk-inline-claude"));

  WebConfig cfg = m->WebConfig();
  cfg.max_history_entries = 42;
  // The save tries to store the inline keys first, fails with the store's error and writes
  // nothing, so both keys stay in the file.
  EXPECT_EQ(Message(m->WriteWebConfig(cfg)), "keychain locked");
  EXPECT_TRUE(Has(ReadSealed(path_), "sk-inline-claude"));
  EXPECT_TRUE(Has(ReadSealed(path_), "sk-inline-router"));
  EXPECT_EQ(m->ClaudeConfig().api_key, "sk-inline-claude");

  store_->FailSet("claude", {});
  // Once the store accepts keys, saving the same record moves both keys out and also puts the new
  // history limit in force.
  ASSERT_FALSE(m->WriteWebConfig(cfg));
  EXPECT_FALSE(Has(ReadSealed(path_), "sk-inline")) << ReadSealed(path_);
  EXPECT_EQ(Stored("claude"), "sk-inline-claude");
  EXPECT_EQ(Stored("custom:router"), "sk-inline-router");
  EXPECT_EQ(m->ClaudeConfig().api_key, "sk-inline-claude");
  EXPECT_EQ(m->CustomLLMProvider("router")->api_key, "sk-inline-router");
  EXPECT_EQ(m->MaxHistoryEntries(), 42);

  // A key the record sets or clears itself is not brought back from the file.
  WriteConfig("claude:\n    api_key: sk-hand-edited\n");
  m->ReloadNow();
  cfg = m->WebConfig();
  cfg.claude_api_key_clear = true;
  // The clear flag wins over a key hand-written into the file after the last save: that key is
  // deleted, not moved.
  ASSERT_FALSE(m->WriteWebConfig(cfg));
  EXPECT_EQ(Stored("claude"), "<none>");
  EXPECT_FALSE(Has(ReadSealed(path_), "sk-hand-edited"));
}

TEST_F(WebConfigTest, LegacyRulePackagesSurviveSaves) {
  WriteConfig(
      "rule_packages:\n"
      "    - {id: dev, name: Dev, enabled: true, vocabulary: [gRPC]}\n");
  // While community-assets.json does not load, the list cannot move there at load and stays
  // the only copy.
  talvor::testing::WriteAll(dir_ + "/community-assets.json", "{");
  auto m = Load();
  ASSERT_TRUE(m);
  ASSERT_EQ(m->RulePackages().size(), 1u);
  // A plain save keeps the legacy list in the file.
  ASSERT_FALSE(m->WriteWebConfig(m->WebConfig()));
  EXPECT_EQ(m->RulePackages().size(), 1u);
  EXPECT_TRUE(Has(ReadSealed(path_), "rule_packages:\n    - id: dev\n"));

  // The move into the community packages drops the list once it holds them.
  ASSERT_FALSE(m->WriteWebConfig(m->WebConfig(), {.force = true, .drop_legacy_rule_packages = true}));
  EXPECT_FALSE(Has(ReadSealed(path_), "rule_packages"));
}

TEST_F(WebConfigTest, ConcurrentWritersAndReaders) {
  auto m = Load();
  ASSERT_TRUE(m);
  rec_.Attach(*m);
  std::atomic<bool> failed{false};
  // Each writer saves five times with its own history limit and Claude key, while the reader reads
  // twenty times; any error, or a record with an empty model, marks failure.
  auto writer = [&](std::int64_t value) {
    for (int i = 0; i < 5; ++i) {
      WebConfig cfg = m->WebConfig();
      cfg.max_history_entries = value;
      cfg.claude_api_key = "sk-" + std::to_string(value);
      if (m->WriteWebConfig(cfg)) failed = true;
    }
  };
  std::thread a(writer, 100);
  std::thread b(writer, 200);
  std::thread reader([&] {
    for (int i = 0; i < 20; ++i) {
      const WebConfig cfg = m->WebConfig();
      if (cfg.model.empty()) failed = true;
    }
  });
  a.join();
  b.join();
  reader.join();
  EXPECT_FALSE(failed);
  const std::int64_t last = m->MaxHistoryEntries();
  // The final limit belongs to whichever writer saved last, and no save left the status off
  // primary.
  EXPECT_TRUE(last == 100 || last == 200) << last;
  EXPECT_EQ(m->Status().source, kStatusPrimary);
}

}  // namespace
}  // namespace talvor::config
