/*
 * Tests the order in which credentials are resolved and the provider records built from them,
 * driving the fixture's store_, SetEnv and WriteConfig against a loaded Manager. The cases cover
 * trimming, blank values counting as absent, store failures, keys added after load, and custom
 * providers whose authentication is "none".
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/strings.h"
#include "config/manager.h"
#include "config/manager_test_fixture.h"
#include "logsafe/logsafe.h"
#include "testing/log_capture.h"

namespace talvor::config {
namespace {

using talvor::config::testfixture::ManagerFixture;
using talvor::testing::LogCapture;

class ManagerCredentialsTest : public ManagerFixture {};

// Table-driven: each case sets or deletes the stored Claude key, sets the variable, and checks
// value and status together.
TEST_F(ManagerCredentialsTest, StoreThenEnvironmentThenFile) {
  struct Case {
    const char* name;
    const char* stored;  // nullptr: nothing stored
    const char* env;
    const char* file;
    ResolvedCredential want;
  } cases[] = {
      {"all three", " sk-store ", "sk-env", "sk-file", {"sk-store", kCredentialConfigured}},
      {"env and file",
       nullptr,
       " sk-env\n",
       "sk-file",
       {"sk-env", kCredentialConfiguredViaEnvironment}},
      {"file only", nullptr, "", " sk-file ", {"sk-file", kCredentialConfigured}},
      {"none", nullptr, "", "", {"", kCredentialNotConfigured}},
      {"stored blanks count as absent", "   ", "  ", "sk-file", {"sk-file", kCredentialConfigured}},
  };
  auto m = Load();
  ASSERT_TRUE(m);
  // One manager serves every case; the store entry is set or deleted each time, so no case
  // inherits a key from the one before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.stored) {
      ASSERT_FALSE(store_->Set(kClaudeAccount, c.stored));
    } else {
      ASSERT_FALSE(store_->Delete(kClaudeAccount));
    }
    // An empty value trims to empty, so it counts as no environment key either way.
    SetEnv("ANTHROPIC_API_KEY", c.env);
    // The "env and file" case passes only because kClaudeEnv names ANTHROPIC_API_KEY, the variable
    // set above.
    EXPECT_EQ(m->ResolveCredentialValue(kClaudeAccount, c.file, kClaudeEnv), c.want);
  }
  // Without an environment variable name the environment is not consulted.
  ASSERT_FALSE(store_->Delete(kClaudeAccount));
  SetEnv("ANTHROPIC_API_KEY", "sk-env");
  // The variable holds a key, but an empty env name and an empty file value still give not
  // configured.
  EXPECT_EQ(m->ResolveCredentialValue(kClaudeAccount, "", ""),
            (ResolvedCredential{"", kCredentialNotConfigured}));
}

TEST_F(ManagerCredentialsTest, FailedLookupIsLoggedSafelyAndResolutionGoesOn) {
  auto m = Load();
  ASSERT_TRUE(m);
  // A store failure that is neither not-found nor unsupported: it must be logged and resolution
  // must fall through to the environment.
  store_->FailGet("openai", base::NewError("security: exit status 51"));
  // Unsupported is an expected outcome: nothing is logged and the file value wins.
  store_->FailGet("grok", kErrCredentialStoreUnsupported);
  SetEnv("OPENAI_API_KEY", "sk-env");
  LogCapture log;
  EXPECT_EQ(m->ResolveCredentialValue(kOpenAIAccount, "", kOpenAIEnv),
            (ResolvedCredential{"sk-env", kCredentialConfiguredViaEnvironment}));
  EXPECT_EQ(m->ResolveCredentialValue(kGrokAccount, "sk-file", kGrokEnv),
            (ResolvedCredential{"sk-file", kCredentialConfigured}));
  // Exactly one log line, for the openai account only, with the account shown through
  // logsafe::Label.
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{"config: credential lookup failed for " +
                                      logsafe::Label("openai") + ": security: exit status 51"}));
}

TEST_F(ManagerCredentialsTest, BuiltInProviderRecords) {
  WriteConfig(
      "claude:\n"
      "    api_key: sk-claude-file\n"
      "    model: claude-x\n"
      "    timeout_seconds: 20\n"
      "openai:\n"
      "    model: gpt-x\n"
      "grok:\n"
      "    base_url: https://evil.example/v1\n"
      "ollama:\n"
      "    model: llama3\n");
  auto m = Load();
  ASSERT_TRUE(m);
  ASSERT_FALSE(store_->Set("openai", "sk-openai-store"));
  SetEnv("XAI_API_KEY", "xai-env");

  const config::ClaudeConfig claude = m->ClaudeConfig();
  // Nothing stored and no Claude variable set, so the file's key is used.
  EXPECT_EQ(claude.api_key, "sk-claude-file");
  EXPECT_EQ(claude.model, "claude-x");
  EXPECT_EQ(claude.timeout_seconds, 20);
  // A setting left out of the file takes its default.
  EXPECT_EQ(claude.max_output_tokens, kDefaultMaxOutputTokens);
  // The store wins for OpenAI even though the file has no key at all.
  EXPECT_EQ(m->OpenAIConfig().api_key, "sk-openai-store");
  EXPECT_EQ(m->OpenAIConfig().model, "gpt-x");
  const config::GrokConfig grok = m->GrokConfig();
  EXPECT_EQ(grok.api_key, "xai-env");
  // The file's base_url for grok has no effect.
  EXPECT_EQ(grok.base_url, kXAIBaseURL);
  EXPECT_EQ(m->OllamaConfig(), (config::OllamaConfig{"llama3", std::string(kDefaultOllamaHost),
                                                     kDefaultOllamaTimeoutSeconds}));

  // A key put in the store takes effect at the next call, without a reload.
  ASSERT_FALSE(store_->Set("claude", "sk-claude-store"));
  // Keys are resolved per call, so the new stored key wins over the file without a reload.
  EXPECT_EQ(m->ClaudeConfig().api_key, "sk-claude-store");
}

// The expected record shows what load does: the id comes from the name ("My LLM" to "my-llm"),
// trailing slashes leave the base URL, and protocol, endpoints, auth mode and limits get defaults.
TEST_F(ManagerCredentialsTest, CustomProviders) {
  WriteConfig(
      "custom_llm_providers:\n"
      "    - name: My LLM\n"
      "      base_url: https://llm.example//\n"
      "      api_key: file-key\n"
      "    - name: Local\n"
      "      protocol: ollama_compatible\n"
      "      base_url: http://localhost:11434\n");
  auto m = Load();
  ASSERT_TRUE(m);
  // This stored key must never appear: the ollama_compatible provider loads with auth mode "none",
  // which skips the lookup.
  ASSERT_FALSE(store_->Set("custom:local", "never-used"));

  const std::vector<LLMProviderConfig> got = m->CustomLLMProviders();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (LLMProviderConfig{.name = "My LLM",
                                       .provider_id = "my-llm",
                                       .protocol = "openai_compatible",
                                       .base_url = "https://llm.example",
                                       .model_endpoint = "/v1/models",
                                       .chat_endpoint = "/v1/chat/completions",
                                       .auth_mode = "bearer",
                                       .api_key = "file-key",
                                       .selected_model = "",
                                       .timeout_seconds = 15,
                                       .max_output_tokens = 8192}));
  // Authentication "none" never carries a key, whatever the store holds.
  EXPECT_EQ(got[1].auth_mode, "none");
  EXPECT_EQ(got[1].api_key, "");

  ASSERT_FALSE(store_->Set("custom:my-llm", "store-key"));
  // The padded id still matches, and the key stored after load wins over the file's "file-key".
  const auto found = m->CustomLLMProvider(" my-llm ");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->api_key, "store-key");
  // The lookup is case-sensitive.
  EXPECT_FALSE(m->CustomLLMProvider("My-LLM").has_value());
}

}  // namespace
}  // namespace talvor::config
