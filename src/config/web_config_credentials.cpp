/*
 * Plans the credential-store changes one settings save needs, then applies them.
 * PlanCredentialUpdates covers the three built-in keys, then each provider entry to be written,
 * under an account made from a fixed prefix and its id, then deletes the accounts of current
 * providers that are not written. PlanInlineKeyMoves adds keys still held in the file unless their
 * account is already planned. StoreCredentials stops at the first failed set, while
 * DeleteCredentials tries every account.
 */
#include "config/web_config_credentials.h"

#include <set>
#include <string>
#include <string_view>

#include "base/strings.h"
#include "config/llm_config.h"
#include "config/providers.h"

namespace talvor::config {
namespace {

void PlanOne(CredentialPlan& plan, std::string account, std::string_view value, bool clear) {
  const std::string_view v = base::TrimSpace(value);
  // The clear flag is checked before the value, so a key sent with its clear flag is deleted;
  // without the flag, a value that is empty after trimming plans nothing, e.g. "  " leaves the
  // stored key as it is.
  if (clear) {
    plan.deletes.push_back(std::move(account));
  } else if (!v.empty()) {
    plan.sets.push_back({.account = std::move(account), .value = std::string(v)});
  }
}

std::string CustomAccount(std::string_view id) {
  std::string account(kCustomAccountPrefix);
  account += id;
  return account;
}

}  // namespace

CredentialPlan PlanCredentialUpdates(const std::vector<WebProviderEntry>& entries,
                                     const std::vector<LLMProviderRaw>& current,
                                     const WebConfig& cfg) {
  CredentialPlan plan;
  PlanOne(plan, std::string(kClaudeAccount), cfg.claude_api_key, cfg.claude_api_key_clear);
  PlanOne(plan, std::string(kOpenAIAccount), cfg.openai_api_key, cfg.openai_api_key_clear);
  PlanOne(plan, std::string(kGrokAccount), cfg.grok_api_key, cfg.grok_api_key_clear);

  std::set<std::string, std::less<>> written;
  for (const WebProviderEntry& e : entries) {
    written.insert(e.entry.provider_id);
    std::string account = CustomAccount(e.entry.provider_id);
    // A provider with authentication mode none has its account deleted, whatever key the page sent
    // for it.
    if (e.entry.auth_mode == kAuthNone) {
      plan.deletes.push_back(std::move(account));
      continue;
    }
    // page_index points into the page's provider list; an index past its end plans no key change
    // for that entry.
    if (e.page_index >= cfg.custom_llm_providers.size()) continue;
    const WebLLMProvider& p = cfg.custom_llm_providers[e.page_index];
    PlanOne(plan, std::move(account), p.api_key, p.api_key_clear);
  }
  // The accounts of the providers in force, as their keys are looked up.
  for (const LLMProviderRaw& p : NormalizeLLMProviders(current)) {
    if (!written.contains(p.provider_id)) plan.deletes.push_back(CustomAccount(p.provider_id));
  }
  return plan;
}

void PlanInlineKeyMoves(CredentialPlan& plan, const Raw& current) {
  std::set<std::string, std::less<>> planned(plan.deletes.begin(), plan.deletes.end());
  for (const CredentialSet& s : plan.sets) planned.insert(s.account);
  auto move = [&](std::string account, std::string_view inline_key) {
    const std::string_view v = base::TrimSpace(inline_key);
    // The first plan for an account wins: an account already set or deleted keeps that plan, and
    // inserting the account here stops a second move to it.
    if (v.empty() || planned.contains(account)) return;
    planned.insert(account);
    plan.sets.push_back({.account = std::move(account), .value = std::string(v)});
  };
  move(std::string(kClaudeAccount), current.claude.api_key);
  move(std::string(kOpenAIAccount), current.openai.api_key);
  move(std::string(kGrokAccount), current.grok.api_key);
  // Under the ids the keys are looked up with; a provider no longer written is deleted already.
  for (const LLMProviderRaw& p : NormalizeLLMProviders(current.custom_llm_providers)) {
    move(CustomAccount(p.provider_id), p.api_key);
  }
}

base::Error StoreCredentials(CredentialStore& store, const std::vector<CredentialSet>& sets) {
  for (const CredentialSet& s : sets) TALVOR_RETURN_IF_ERROR(store.Set(s.account, s.value));
  return {};
}

base::Error DeleteCredentials(CredentialStore& store, const std::vector<std::string>& accounts) {
  base::Error first;
  for (const std::string& account : accounts) {
    base::Error err = store.Delete(account);
    if (err && !first) first = std::move(err);
  }
  return first;
}

}  // namespace talvor::config
