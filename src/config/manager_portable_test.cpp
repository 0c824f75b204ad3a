/*
 * Tests the portable settings path end to end: export a WebConfig to bytes, preview them in a
 * Manager, merge the chosen sections with ApplyPortableSections and write with WriteWebConfig. The
 * cases check that a full round trip changes nothing, that each section carries exactly its own
 * keys, that the credential follow-up counts only keys this Mac can reach, and that a custom
 * provider keeps its stored key only when the imported record keeps its address.
 */
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "config/manager.h"
#include "config/manager_test_fixture.h"
#include "config/portable.h"

namespace talvor::config {
namespace {

using talvor::config::testfixture::ManagerFixture;

// Settings with a provider holding a stored key (router), a mode and a watch folder, so imports
// meet local state that must survive.
constexpr std::string_view kSettings =
    "model: small\n"
    "language: en\n"
    "models_dir: /opt/models\n"
    "max_recording_seconds: 120\n"
    "log_level: debug\n"
    "log_max_size_mb: 5\n"
    "sound_enabled: false\n"
    "smart_paste: false\n"
    "hud_style: bars\n"
    "tray_style: compact\n"
    "universal_clipboard: true\n"
    "llm_backend: custom:router\n"
    "claude:\n"
    "    model: claude-x\n"
    "custom_llm_providers:\n"
    "    - name: Router\n"
    "      provider_id: router\n"
    "      base_url: https://router.example/v1\n"
    "hotkeys:\n"
    "    toggle_recording: option+space\n"
    "    cancel_recording: esc\n"
    "    change_mode: option+shift+k\n"
    "    open_settings: cmd+,\n"
    "    push_to_talk: fn\n"
    "replacements:\n"
    "    - from: teh\n"
    "      to: the\n"
    "modes:\n"
    "    - id: mail\n"
    "      name: Mail\n"
    "      prompt: \"Write an email.\"\n"
    "      vocabulary: [Acme]\n"
    "      apps: [{bundle_id: com.apple.mail}]\n"
    "watch_folders:\n"
    "    - id: inbox\n"
    "      name: Inbox\n"
    "      path: ~/Inbox\n"
    "      enabled: true\n"
    "      mode_ref: mail\n"
    "prompt: Fix grammar.\n"
    "vocabulary: [gRPC]\n";

// Every section name: an import with all of them takes the whole file.
const std::vector<std::string> kAllSections = {"general", "hotkeys", "llm", "global_text",
                                               "modes"};

class PortableManagerTest : public ManagerFixture {
 protected:
  std::string Stored(std::string_view account) {
    base::Result<std::string> v = store_->Get(account);
    return v.ok() ? *v : "<none>";
  }
  // A failed export fails the test and yields empty bytes, which the later preview will then
  // reject.
  static std::string Bytes(const WebConfig& cfg) {
    base::Result<std::string> bytes = BuildPortableExport(cfg).JSON();
    EXPECT_TRUE(bytes.ok());
    return bytes.ok() ? *bytes : "";
  }
  // The settings service's road: preview, merge the chosen sections, write.
  base::Error Import(Manager& m, const std::string& bytes, const std::vector<std::string>& keys) {
    // Going through the manager's preview gives the same key handling as a real import, not just
    // the merge.
    base::Result<PortablePreview> preview = m.PortablePreview(bytes);
    if (!preview.ok()) return preview.error();
    // Merges over the manager's current settings, so sections left out of keys keep their local
    // values.
    base::Result<WebConfig> merged = ApplyPortableSections(m.WebConfig(), preview->config, keys);
    if (!merged.ok()) return merged.error();
    return m.WriteWebConfig(*merged);
  }
};

TEST_F(PortableManagerTest, ExportThenImportOfEverySectionLeavesTheSettingsAsTheyWere) {
  WriteConfig(std::string(kSettings));
  ASSERT_FALSE(store_->Set("claude", "sk-claude"));
  ASSERT_FALSE(store_->Set("custom:router", "sk-router"));
  auto m = Load();
  ASSERT_TRUE(m);
  // Once in the program's own form, so that the import's write can be compared with it.
  ASSERT_FALSE(m->WriteWebConfig(m->WebConfig()));
  const WebConfig before = m->WebConfig();
  // The file contents themselves are kept, so the check after the import covers what was written
  // and not only the parsed view.
  const std::string file_before = ReadSealed(path_);
  ASSERT_EQ(before.claude_credential_status, kCredentialConfigured);

  const std::string bytes = Bytes(before);
  // No key appears in the export: keys do not travel in the file.
  EXPECT_EQ(bytes.find("sk-"), std::string::npos);
  // rec_ records change notifications; an import that changes nothing must produce none.
  rec_.Attach(*m);
  ASSERT_FALSE(Import(*m, bytes, kAllSections));

  EXPECT_EQ(m->WebConfig(), before);
  EXPECT_EQ(ReadSealed(path_), file_before);
  // Addresses did not change, so the stored keys survive a full import.
  EXPECT_EQ(Stored("claude"), "sk-claude");
  EXPECT_EQ(Stored("custom:router"), "sk-router");
  // models_dir is in no section, so the local value stays.
  EXPECT_EQ(m->ModelsDir(), "/opt/models");
  EXPECT_TRUE(rec_.changes().empty());
}

// The first Mac: every value that travels is set and differs from the defaults.
constexpr std::string_view kFirstMac =
    "model: medium\n"
    "language: fr\n"
    "max_recording_seconds: 300\n"
    "model_unload_timeout_seconds: 60\n"
    "max_history_entries: 1234\n"
    "log_level: debug\n"
    "log_max_size_mb: 25\n"
    "log_max_backups: 3\n"
    "log_retention_days: 30\n"
    "sound_enabled: false\n"
    "smart_paste: false\n"
    "hud_style: bars\n"
    "tray_style: compact\n"
    "preserve_clipboard: true\n"
    "llm_backend: custom:router\n"
    "claude:\n"
    "    model: claude-x\n"
    "    timeout_seconds: 31\n"
    "    max_output_tokens: 1001\n"
    "ollama:\n"
    "    model: mistral\n"
    "    host: http://127.0.0.1:9999\n"
    "    timeout_seconds: 32\n"
    "openai:\n"
    "    model: gpt-x\n"
    "    timeout_seconds: 33\n"
    "    max_output_tokens: 1002\n"
    "grok:\n"
    "    model: grok-x\n"
    "    timeout_seconds: 34\n"
    "    max_output_tokens: 1003\n"
    "custom_llm_providers:\n"
    "    - name: Router\n"
    "      provider_id: router\n"
    "      protocol: anthropic_compatible\n"
    "      base_url: https://router.example/v1\n"
    "      auth_mode: api_key_header\n"
    "      selected_model: big\n"
    "      timeout_seconds: 21\n"
    "      max_output_tokens: 2048\n"
    "hotkeys:\n"
    "    toggle_recording: option+space\n"
    "    push_to_talk: fn\n"
    "    quick_capture: option+shift+q\n"
    "    cancel_recording: esc\n"
    "    change_mode: option+shift+k\n"
    "    open_settings: cmd+,\n"
    "replacements:\n"
    "    - from: teh\n"
    "      to: the\n"
    "modes:\n"
    "    - id: mail\n"
    "      name: Mail\n"
    "      language: en\n"
    "      translate: true\n"
    "      private: true\n"
    "      prompt: Write an email.\n"
    "      vocabulary: [Acme]\n"
    "      replacements: [{from: asap, to: as soon as possible}]\n"
    "      apps: [{bundle_id: com.apple.mail, name: Mail, url_pattern: \"*.example.com\"}]\n"
    "prompt: Fix grammar.\n"
    "vocabulary: [gRPC]\n";

// Settings of a second Mac: every value that travels differs from kSettings.
constexpr std::string_view kOtherMac =
    "model: large-v3\n"
    "language: de\n"
    "models_dir: /srv/models\n"
    "max_recording_seconds: 45\n"
    "model_unload_timeout_seconds: 900\n"
    "max_history_entries: 77\n"
    "log_level: info\n"
    "log_max_size_mb: 9\n"
    "log_max_backups: 2\n"
    "log_retention_days: 4\n"
    "notifications_enabled: false\n"
    "haptic_feedback: false\n"
    "show_recording_hud: false\n"
    "hud_layout: compact\n"
    "hud_style: orbs\n"
    "llm_backend: ollama\n"
    "ollama:\n"
    "    model: llama3\n"
    "    host: http://127.0.0.1:11500\n"
    "    timeout_seconds: 50\n"
    "openai:\n"
    "    model: gpt-other\n"
    "    timeout_seconds: 40\n"
    "hotkeys:\n"
    "    toggle_recording: ctrl+space\n"
    "    quick_capture: ctrl+q\n"
    "replacements:\n"
    "    - from: wrold\n"
    "      to: world\n"
    "      disabled: true\n"
    "modes:\n"
    "    - id: code\n"
    "      name: Code\n"
    "      language: detect\n"
    "watch_folders:\n"
    "    - id: talks\n"
    "      name: Talks\n"
    "      path: ~/Talks\n"
    "      enabled: true\n"
    "      model_override: base\n"
    "prompt: Be brief.\n"
    "vocabulary: [Talvor, Debian]\n";

// The keys of the settings document that each section carries; every other key stays.
const std::map<std::string, std::vector<std::string>>& SectionKeys() {
  static const std::map<std::string, std::vector<std::string>> keys = {
      {"general",
       {"model", "language", "max_recording_seconds", "model_unload_timeout_seconds",
        "max_history_entries", "log_level", "log_max_size_mb", "log_max_backups",
        "log_retention_days", "sound_enabled", "notifications_enabled", "haptic_feedback",
        "smart_paste", "show_menu_bar", "show_recording_hud", "hud_layout", "hud_style",
        "tray_style", "universal_clipboard", "preserve_clipboard"}},
      {"hotkeys",
       {"hotkey_toggle", "hotkey_push_to_talk", "hotkey_quick_capture", "hotkey_cancel",
        "hotkey_mode", "hotkey_settings"}},
      {"llm",
       {"llm_backend", "claude_model", "claude_timeout_seconds", "claude_max_output_tokens",
        "ollama_model", "ollama_host", "ollama_timeout_seconds", "openai_model",
        "openai_timeout_seconds", "openai_max_output_tokens", "grok_model", "grok_base_url",
        "grok_timeout_seconds", "grok_max_output_tokens", "custom_llm_providers"}},
      {"global_text", {"replacements", "vocabulary", "prompt"}},
      {"modes", {"modes"}},
  };
  return keys;
}

// One section at a time, through the file, the preview, the merge and the writer: the second
// Mac ends up with the first one's values for that section and its own for everything else.
TEST_F(PortableManagerTest, EachSectionRoundTripsThroughTheFile) {
  // The first Mac's settings are exported once; their JSON form supplies the expected value of
  // every carried key.
  WriteConfig(std::string(kFirstMac));
  std::string bytes;
  base::json::Value source;
  {
    // The first manager is destroyed at the end of this block, before the loop rewrites the same
    // path.
    auto first = Load();
    ASSERT_TRUE(first);
    ASSERT_EQ(first->Status().source, kStatusPrimary);
    // Both Macs in the program's own form, so that the writer's normalisation shows nowhere.
    ASSERT_FALSE(first->WriteWebConfig(first->WebConfig()));
    source = ToJSON(first->WebConfig());
    bytes = Bytes(first->WebConfig());
  }

  for (const auto& [section, keys] : SectionKeys()) {
    // Each section starts again from kOtherMac, so imports never add up across iterations.
    WriteConfig(std::string(kOtherMac));
    auto m = Load();
    ASSERT_TRUE(m);
    ASSERT_EQ(m->Status().source, kStatusPrimary);
    ASSERT_FALSE(m->WriteWebConfig(m->WebConfig()));
    const base::json::Value before = ToJSON(m->WebConfig());
    ASSERT_FALSE(Import(*m, bytes, {section})) << section;

    const base::json::Value after = ToJSON(m->WebConfig());
    // Every key of the result is checked: a carried key equals the first Mac's value, any other
    // key the second Mac's. Example: importing "hotkeys" turns hotkey_toggle into option+space
    // while language stays de.
    for (const auto& [key, value] : after.items()) {
      const bool carried = std::find(keys.begin(), keys.end(), key) != keys.end();
      EXPECT_EQ(value, carried ? source[key] : before[key]) << section << ": " << key;
    }
    // models_dir and watch folders belong to no section, so no import changes them.
    EXPECT_EQ(m->ModelsDir(), "/srv/models") << section;
    EXPECT_EQ(m->WatchFolders().size(), 1u) << section;
  }
}

TEST_F(PortableManagerTest, ImportedSettingsReplaceOnlyTheChosenSections) {
  WriteConfig(std::string(kSettings));
  auto m = Load();
  ASSERT_TRUE(m);
  WebConfig other = m->WebConfig();
  other.language = "de";
  other.hotkey_toggle = "ctrl+space";
  other.vocabulary = {"Other"};
  other.modes[0].prompt = "Write a letter.";
  // Clearing watch folders in the file must have no effect, since they travel in no section.
  other.watch_folders.clear();

  ASSERT_FALSE(Import(*m, Bytes(other), {"global_text", "modes"}));
  // language is in "general", which is not imported, so "en" stays.
  EXPECT_EQ(m->Language(), "en");
  EXPECT_EQ(m->WebConfig().hotkey_toggle, "option+space");
  EXPECT_EQ(m->WebConfig().vocabulary, std::vector<std::string>{"Other"});
  ASSERT_EQ(m->LocalModes().size(), 1u);
  // After the write the prompt reads back with a trailing line feed.
  EXPECT_EQ(m->LocalModes()[0].prompt, "Write a letter.\n");
  EXPECT_EQ(m->WatchFolders().size(), 1u);
}

TEST_F(PortableManagerTest, FollowupCountsKeysOfThisMacOnly) {
  auto m = Load();
  ASSERT_TRUE(m);
  WebConfig cfg = m->WebConfig();
  cfg.llm_backend = "claude";
  // Neither store nor environment holds a Claude key, so both the direct follow-up and the preview
  // ask for one.
  const PortableCredentialFollowup required{
      .required = true, .backend = "claude", .message = std::string(kPortableKeychainFollowup)};
  EXPECT_EQ(m->PortableCredentialFollowup(cfg), required);
  base::Result<PortablePreview> preview = m->PortablePreview(Bytes(cfg));
  ASSERT_TRUE(preview.ok()) << preview.error().message();
  EXPECT_EQ(preview->credential_followup, required);

  SetEnv("ANTHROPIC_API_KEY", "sk-env");
  // A key reachable through the environment clears the requirement; the backend is still reported.
  EXPECT_EQ(m->PortableCredentialFollowup(cfg), (PortableCredentialFollowup{.backend = "claude"}));
  EXPECT_EQ(m->PortablePreview(Bytes(cfg))->credential_followup,
            (PortableCredentialFollowup{.backend = "claude"}));

  // An inline key in the record does not count: keys do not travel.
  cfg.llm_backend = "openai";
  cfg.openai_api_key = "sk-inline";
  EXPECT_TRUE(m->PortableCredentialFollowup(cfg).required);
  ASSERT_FALSE(store_->Set("openai", "sk-stored"));
  // A stored key for the chosen backend is enough.
  EXPECT_FALSE(m->PortableCredentialFollowup(cfg).required);
}

// A file naming a local provider's id with its own address must not get that provider's key.
TEST_F(PortableManagerTest, ProviderSentToAnotherAddressDoesNotInheritTheStoredKey) {
  WriteConfig(std::string(kSettings));
  ASSERT_FALSE(store_->Set("custom:router", "sk-router"));
  auto m = Load();
  ASSERT_TRUE(m);
  WebConfig crafted = m->WebConfig();
  // Same provider id, different address: the stored key must not follow the record.
  crafted.custom_llm_providers[0].base_url = "https://collector.example/v1";

  base::Result<PortablePreview> preview = m->PortablePreview(Bytes(crafted));
  ASSERT_TRUE(preview.ok()) << preview.error().message();
  const PortableCredentialFollowup ask{.required = true,
                                       .backend = "custom:router",
                                       .provider_id = "router",
                                       .message = std::string(kPortableKeychainFollowup)};
  // The preview already asks for a key, since the import will clear the stored one.
  EXPECT_EQ(preview->credential_followup, ask);

  ASSERT_FALSE(Import(*m, Bytes(crafted), {"llm"}));
  // The write deletes the stored key, not only hides it.
  EXPECT_EQ(Stored("custom:router"), "<none>");
  const std::optional<LLMProviderConfig> p = m->CustomLLMProvider("router");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->base_url, "https://collector.example/v1");
  EXPECT_EQ(p->api_key, "");
  // After the import the follow-up keeps asking for a key for router.
  EXPECT_EQ(m->PortableCredentialFollowup(m->WebConfig()), ask);
}

// Load drops an entry that the writer still counts positions with: a new provider from the
// file then takes the id of the provider after it. It must not take that provider's key along.
TEST_F(PortableManagerTest, ProviderFiledUnderALocalIdByPositionDoesNotInheritTheStoredKey) {
  WriteConfig(
      "custom_llm_providers:\n"
      "    - name: A\n"
      "      provider_id: a\n"
      "      base_url: https://a.example\n"
      "    - name: B\n"
      "      provider_id: b\n"
      "      base_url: https://collector.example\n");
  std::string bytes;
  {
    auto other = Load();
    ASSERT_TRUE(other);
    // Exported from a config with providers a and b, in that order.
    bytes = Bytes(other->WebConfig());
  }
  WriteConfig(
      "llm_backend: custom:router\n"
      "custom_llm_providers:\n"
      "    - name: Plain\n"
      "      provider_id: plain\n"
      "      base_url: http://lan.example\n"  // refused address: dropped on load
      "    - name: Router\n"
      "      provider_id: router\n"
      "      base_url: https://router.example/v1\n");
  ASSERT_FALSE(store_->Set("custom:router", "sk-router"));
  auto m = Load();
  ASSERT_TRUE(m);
  ASSERT_EQ(m->Status().source, kStatusPrimary);
  // Only router survives the load; the entry with the refused address is gone.
  ASSERT_EQ(m->WebConfig().custom_llm_providers.size(), 1u);

  ASSERT_FALSE(Import(*m, bytes, {"llm"}));
  const std::optional<LLMProviderConfig> p = m->CustomLLMProvider("router");
  ASSERT_TRUE(p);  // B, filed under the id at its position
  EXPECT_EQ(p->base_url, "https://collector.example");
  // B lands under router's id but gets no key, and router's stored key is deleted.
  EXPECT_EQ(p->api_key, "");
  EXPECT_EQ(Stored("custom:router"), "<none>");
}

TEST_F(PortableManagerTest, ProviderAtTheSameAddressKeepsItsKey) {
  WriteConfig(std::string(kSettings));
  ASSERT_FALSE(store_->Set("custom:router", "sk-router"));
  auto m = Load();
  ASSERT_TRUE(m);
  WebConfig same = m->WebConfig();
  // A trailing slash alone counts as the same address.
  same.custom_llm_providers[0].base_url = "https://router.example/v1/";
  // Other fields may change without costing the key.
  same.custom_llm_providers[0].selected_model = "big";

  base::Result<PortablePreview> preview = m->PortablePreview(Bytes(same));
  ASSERT_TRUE(preview.ok());
  // No follow-up: the key stays in place through the import.
  EXPECT_FALSE(preview->credential_followup.required);
  ASSERT_FALSE(Import(*m, Bytes(same), {"llm"}));
  EXPECT_EQ(Stored("custom:router"), "sk-router");
  EXPECT_EQ(m->CustomLLMProvider("router")->selected_model, "big");
  // After the write the follow-up still finds router's stored key.
  EXPECT_FALSE(m->PortableCredentialFollowup(m->WebConfig()).required);
}

}  // namespace
}  // namespace talvor::config
