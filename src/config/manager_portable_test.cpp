#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/manager.h"
#include "config/manager_test_fixture.h"
#include "config/portable.h"

namespace talvor::config {
namespace {

using talvor::config::testfixture::ManagerFixture;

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

const std::vector<std::string> kAllSections = {"general", "hotkeys", "llm", "global_text",
                                               "modes"};

class PortableManagerTest : public ManagerFixture {
 protected:
  std::string Stored(std::string_view account) {
    base::Result<std::string> v = store_->Get(account);
    return v.ok() ? *v : "<none>";
  }
  static std::string Bytes(const WebConfig& cfg) {
    base::Result<std::string> bytes = BuildPortableExport(cfg).JSON();
    EXPECT_TRUE(bytes.ok());
    return bytes.ok() ? *bytes : "";
  }
  // The settings service's road: preview, merge the chosen sections, write.
  base::Error Import(Manager& m, const std::string& bytes, const std::vector<std::string>& keys) {
    base::Result<PortablePreview> preview = m.PortablePreview(bytes);
    if (!preview.ok()) return preview.error();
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
  const std::string file_before = ReadSealed(path_);
  ASSERT_EQ(before.claude_credential_status, kCredentialConfigured);

  const std::string bytes = Bytes(before);
  EXPECT_EQ(bytes.find("sk-"), std::string::npos);
  rec_.Attach(*m);
  ASSERT_FALSE(Import(*m, bytes, kAllSections));

  EXPECT_EQ(m->WebConfig(), before);
  EXPECT_EQ(ReadSealed(path_), file_before);
  EXPECT_EQ(Stored("claude"), "sk-claude");
  EXPECT_EQ(Stored("custom:router"), "sk-router");
  EXPECT_EQ(m->ModelsDir(), "/opt/models");
  EXPECT_TRUE(rec_.changes().empty());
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
  other.watch_folders.clear();

  ASSERT_FALSE(Import(*m, Bytes(other), {"global_text", "modes"}));
  EXPECT_EQ(m->Language(), "en");
  EXPECT_EQ(m->WebConfig().hotkey_toggle, "option+space");
  EXPECT_EQ(m->WebConfig().vocabulary, std::vector<std::string>{"Other"});
  ASSERT_EQ(m->LocalModes().size(), 1u);
  EXPECT_EQ(m->LocalModes()[0].prompt, "Write a letter.\n");
  EXPECT_EQ(m->WatchFolders().size(), 1u);
}

TEST_F(PortableManagerTest, FollowupCountsKeysOfThisMacOnly) {
  auto m = Load();
  ASSERT_TRUE(m);
  WebConfig cfg = m->WebConfig();
  cfg.llm_backend = "claude";
  const PortableCredentialFollowup required{
      .required = true, .backend = "claude", .message = std::string(kPortableKeychainFollowup)};
  EXPECT_EQ(m->PortableCredentialFollowup(cfg), required);
  base::Result<PortablePreview> preview = m->PortablePreview(Bytes(cfg));
  ASSERT_TRUE(preview.ok()) << preview.error().message();
  EXPECT_EQ(preview->credential_followup, required);

  SetEnv("ANTHROPIC_API_KEY", "sk-env");
  EXPECT_EQ(m->PortableCredentialFollowup(cfg), (PortableCredentialFollowup{.backend = "claude"}));
  EXPECT_EQ(m->PortablePreview(Bytes(cfg))->credential_followup,
            (PortableCredentialFollowup{.backend = "claude"}));

  // An inline key in the record does not count: keys do not travel.
  cfg.llm_backend = "openai";
  cfg.openai_api_key = "sk-inline";
  EXPECT_TRUE(m->PortableCredentialFollowup(cfg).required);
  ASSERT_FALSE(store_->Set("openai", "sk-stored"));
  EXPECT_FALSE(m->PortableCredentialFollowup(cfg).required);
}

// A file naming a local provider's id with its own address must not get that provider's key.
TEST_F(PortableManagerTest, ProviderSentToAnotherAddressDoesNotInheritTheStoredKey) {
  WriteConfig(std::string(kSettings));
  ASSERT_FALSE(store_->Set("custom:router", "sk-router"));
  auto m = Load();
  ASSERT_TRUE(m);
  WebConfig crafted = m->WebConfig();
  crafted.custom_llm_providers[0].base_url = "https://collector.example/v1";

  base::Result<PortablePreview> preview = m->PortablePreview(Bytes(crafted));
  ASSERT_TRUE(preview.ok()) << preview.error().message();
  const PortableCredentialFollowup ask{.required = true,
                                       .backend = "custom:router",
                                       .provider_id = "router",
                                       .message = std::string(kPortableKeychainFollowup)};
  EXPECT_EQ(preview->credential_followup, ask);

  ASSERT_FALSE(Import(*m, Bytes(crafted), {"llm"}));
  EXPECT_EQ(Stored("custom:router"), "<none>");
  const std::optional<LLMProviderConfig> p = m->CustomLLMProvider("router");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->base_url, "https://collector.example/v1");
  EXPECT_EQ(p->api_key, "");
  EXPECT_EQ(m->PortableCredentialFollowup(m->WebConfig()), ask);
}

TEST_F(PortableManagerTest, ProviderAtTheSameAddressKeepsItsKey) {
  WriteConfig(std::string(kSettings));
  ASSERT_FALSE(store_->Set("custom:router", "sk-router"));
  auto m = Load();
  ASSERT_TRUE(m);
  WebConfig same = m->WebConfig();
  same.custom_llm_providers[0].base_url = "https://router.example/v1/";
  same.custom_llm_providers[0].selected_model = "big";

  base::Result<PortablePreview> preview = m->PortablePreview(Bytes(same));
  ASSERT_TRUE(preview.ok());
  EXPECT_FALSE(preview->credential_followup.required);
  ASSERT_FALSE(Import(*m, Bytes(same), {"llm"}));
  EXPECT_EQ(Stored("custom:router"), "sk-router");
  EXPECT_EQ(m->CustomLLMProvider("router")->selected_model, "big");
  EXPECT_FALSE(m->PortableCredentialFollowup(m->WebConfig()).required);
}

}  // namespace
}  // namespace talvor::config
