/*
 * Tests that turn a settings record and the stored provider list into a credential plan, then
 * carry that plan out against a fake store. PlanCredentialUpdates is given the entries from
 * NormalizeWebLLMProviders. PlanInlineKeyMoves adds keys still written in the file to a plan that
 * already exists. StoreCredentials and DeleteCredentials apply the plan's sets and deletes.
 */
#include "config/web_config_credentials.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/manager_test_fixture.h"

namespace talvor::config {
namespace {

// The claude key is trimmed and set. Openai's clear flag becomes a delete, and the blank grok key
// lands in neither list. Router's trimmed key is set. Local, with auth_mode none, and Kept, with
// its clear flag, are deleted. Gone is in the file but not in the record, so it is deleted under
// its trimmed, lowercased id. In both lists built-in accounts come before custom ones.
TEST(PlanCredentialUpdates, SetsClearsAndRemovals) {
  WebConfig cfg;
  cfg.claude_api_key = "  sk-claude  ";
  cfg.openai_api_key = "sk-openai";
  cfg.openai_api_key_clear = true;  // the flag wins over a key sent with it
  cfg.grok_api_key = "   ";         // blanks change nothing
  cfg.custom_llm_providers = {
      {.name = "Router", .provider_id = "router", .base_url = "https://r.example",
       .api_key = " sk-router "},
      {.name = "Local", .provider_id = "local", .base_url = "http://localhost:1",
       .auth_mode = "none", .api_key = "ignored"},
      {.name = "Kept", .provider_id = "kept", .base_url = "https://k.example",
       .api_key_clear = true},
  };
  const std::vector<LLMProviderRaw> current = {
      {.name = "Router", .provider_id = "router", .base_url = "https://r.example"},
      {.name = "Local", .provider_id = "local", .base_url = "http://localhost:1"},
      {.name = "Kept", .provider_id = "kept", .base_url = "https://k.example"},
      {.name = "Gone", .provider_id = " Gone ", .base_url = "https://g.example"},
  };
  const auto entries = NormalizeWebLLMProviders(cfg.custom_llm_providers, current);
  const CredentialPlan plan = PlanCredentialUpdates(entries, current, cfg);
  EXPECT_EQ(plan.sets, (std::vector<CredentialSet>{{"claude", "sk-claude"},
                                                   {"custom:router", "sk-router"}}));
  EXPECT_EQ(plan.deletes, (std::vector<std::string>{"openai", "custom:local", "custom:kept",
                                                    "custom:gone"}));
}

// Two new providers of one name are written as my-llm and my-llm-2: each key goes to the
// account its own entry is written with, and a provider that is dropped stores nothing.
TEST(PlanCredentialUpdates, KeysFollowTheIdsTheEntriesAreWrittenWith) {
  WebConfig cfg;
  cfg.custom_llm_providers = {
      {.name = "Broken", .base_url = "http://10.0.0.1", .api_key = "sk-dropped"},
      {.name = "My LLM", .base_url = "https://a.example", .api_key = "sk-first"},
      {.name = "My LLM", .base_url = "https://b.example", .api_key = "sk-second"},
  };
  // The Broken entry does not survive normalization, since only the two My LLM ids are set, so its
  // sk-dropped key never reaches the plan.
  const auto entries = NormalizeWebLLMProviders(cfg.custom_llm_providers, {});
  const CredentialPlan plan = PlanCredentialUpdates(entries, {}, cfg);
  EXPECT_EQ(plan.sets, (std::vector<CredentialSet>{{"custom:my-llm", "sk-first"},
                                                   {"custom:my-llm-2", "sk-second"}}));
  EXPECT_TRUE(plan.deletes.empty());
}

// With no entries, every provider in the file is deleted. B has no provider_id, so its account
// comes from its name: B becomes custom:b.
TEST(PlanCredentialUpdates, NoProvidersRemovesEveryCustomAccount) {
  const std::vector<LLMProviderRaw> current = {
      {.name = "A", .provider_id = "a", .base_url = "https://a.example"},
      {.name = "B", .base_url = "https://b.example"},  // its id came from the name
  };
  const CredentialPlan plan = PlanCredentialUpdates({}, current, WebConfig{});
  EXPECT_TRUE(plan.sets.empty());
  EXPECT_EQ(plan.deletes, (std::vector<std::string>{"custom:a", "custom:b"}));
}

// The plan already sets openai and deletes grok and custom:gone. The file's claude key is
// appended, trimmed. The openai and grok file keys are skipped because the plan already decides
// them. My Router's trimmed key goes to custom:my-router, an id made from its name. Gone is
// skipped because it is being deleted, and Blank's whitespace key adds nothing. The deletes stay
// as they were.
TEST(PlanInlineKeyMoves, FileKeysStoredUnlessTheRecordDecides) {
  Raw current;
  current.claude.api_key = " sk-file-claude ";
  current.openai.api_key = "sk-file-openai";
  current.grok.api_key = "sk-file-grok";
  current.custom_llm_providers = {
      {.name = "My Router", .base_url = "https://r.example", .api_key = " sk-file-router "},
      {.name = "Gone", .provider_id = "gone", .base_url = "https://g.example",
       .api_key = "sk-file-gone"},
      {.name = "Blank", .provider_id = "blank", .base_url = "https://b.example", .api_key = " "},
  };
  CredentialPlan plan{.sets = {{"openai", "sk-new"}}, .deletes = {"grok", "custom:gone"}};
  PlanInlineKeyMoves(plan, current);
  EXPECT_EQ(plan.sets, (std::vector<CredentialSet>{{"openai", "sk-new"},
                                                   {"claude", "sk-file-claude"},
                                                   {"custom:my-router", "sk-file-router"}}));
  EXPECT_EQ(plan.deletes, (std::vector<std::string>{"grok", "custom:gone"}));
}

// Storing: claude is stored, openai fails, and grok, which comes after it, is not stored.
// Deleting: claude's failure is the error returned, yet grok, which comes after it, is still
// deleted.
TEST(ApplyCredentials, StoreStopsAtTheFirstErrorDeleteGoesOn) {
  testfixture::FakeStore store;
  store.FailSet("openai", base::NewError("keychain locked"));
  const base::Error set_err =
      StoreCredentials(store, {{"claude", "a"}, {"openai", "b"}, {"grok", "c"}});
  EXPECT_EQ(set_err.message(), "keychain locked");
  EXPECT_EQ(store.Get("claude").value_or(""), "a");
  EXPECT_FALSE(store.Get("grok").ok());

  // Set returns an error that is false on success. Grok is stored here so the delete below has
  // something to remove.
  ASSERT_FALSE(store.Set("grok", "c"));
  store.FailDelete("claude", base::NewError("denied"));
  const base::Error del_err = DeleteCredentials(store, {"claude", "grok"});
  EXPECT_EQ(del_err.message(), "denied");
  EXPECT_FALSE(store.Get("grok").ok());
}

}  // namespace
}  // namespace talvor::config
