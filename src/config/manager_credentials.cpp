/*
 * Builds the LLM provider settings the program reads, filling each API key from the credential
 * store first, then an environment variable, then the config file. Each accessor copies its
 * section of cfg_ under a shared lock on mu_, drops the lock, and only then calls
 * ResolveCredentialValue, so no store lookup runs while mu_ is held. Custom providers go through
 * ProviderConfigOf, which looks up the account kCustomAccountPrefix plus the provider id unless
 * the auth mode is kAuthNone. Keys are resolved at every call and never cached, so a key put in
 * the store shows up at the next call without a reload.
 */
#include <mutex>
#include <string>
#include <utility>

#include "base/log.h"
#include "base/strings.h"
#include "config/manager.h"
#include "config/providers.h"
#include "logsafe/logsafe.h"

namespace talvor::config {
namespace {

// Copies the view into an owned string, because callers pass views into locals such as the trimmed
// store result or environment value, which die when ResolveCredentialValue returns.
ResolvedCredential Found(std::string_view value, std::string_view status) {
  return {.value = std::string(value), .status = status};
}

}  // namespace

// The store may be the Keychain behind a system command: it is asked without the lock.
ResolvedCredential Manager::ResolveCredentialValue(std::string_view account,
                                                   std::string_view file_value,
                                                   std::string_view env_name) const {
  // A null creds_ skips the store, and resolution goes straight on to the environment and the
  // file.
  if (creds_) {
    base::Result<std::string> stored = creds_->Get(account);
    if (stored.ok()) {
      // A stored value that trims to empty counts as absent, so the search goes on instead of
      // returning a blank key.
      const std::string_view v = base::TrimSpace(*stored);
      if (!v.empty()) return Found(v, kCredentialConfigured);
    } else if (!base::Is(stored.error(), kErrCredentialNotFound) &&
               !base::Is(stored.error(), kErrCredentialStoreUnsupported)) {
      // Not-found and unsupported are the ordinary ways of having no stored key and stay silent;
      // any other failure is logged, with the account passed through logsafe::Label, and
      // resolution still goes on.
      base::Logf("config: credential lookup failed for {}: {}", logsafe::Label(account),
                 stored.error());
    }
  }
  // An empty env_name skips the environment; ProviderConfigOf always passes one, so custom
  // providers never read it.
  if (!env_name.empty()) {
    const std::string env = Env(env_name);
    const std::string_view v = base::TrimSpace(env);
    // Example: nothing stored and the variable holding " sk-env\n" gives "sk-env" with
    // kCredentialConfiguredViaEnvironment, ahead of any file value.
    if (!v.empty()) return Found(v, kCredentialConfiguredViaEnvironment);
  }
  const std::string_view v = base::TrimSpace(file_value);
  if (!v.empty()) return Found(v, kCredentialConfigured);
  // With nothing found the value is empty, so callers that keep only .value get an empty key.
  return Found("", kCredentialNotConfigured);
}

// Copies the whole section under the lock so model and limits come from one snapshot, then
// resolves the key after the lock is released.
config::ClaudeConfig Manager::ClaudeConfig() const {
  HostedLLMRaw section;
  {
    std::shared_lock lock(mu_);
    section = cfg_.claude;
  }
  return {.api_key = ResolveCredentialValue(kClaudeAccount, section.api_key, kClaudeEnv).value,
          .model = std::move(section.model),
          .timeout_seconds = section.timeout_seconds,
          .max_output_tokens = section.max_output_tokens};
}

config::OpenAIConfig Manager::OpenAIConfig() const {
  HostedLLMRaw section;
  {
    std::shared_lock lock(mu_);
    section = cfg_.openai;
  }
  return {.api_key = ResolveCredentialValue(kOpenAIAccount, section.api_key, kOpenAIEnv).value,
          .model = std::move(section.model),
          .timeout_seconds = section.timeout_seconds,
          .max_output_tokens = section.max_output_tokens};
}

config::GrokConfig Manager::GrokConfig() const {
  GrokRaw section;
  {
    std::shared_lock lock(mu_);
    section = cfg_.grok;
  }
  // base_url is always kXAIBaseURL; a base_url in the file's grok section is never read here.
  return {.api_key = ResolveCredentialValue(kGrokAccount, section.api_key, kGrokEnv).value,
          .model = std::move(section.model),
          .base_url = std::string(kXAIBaseURL),
          .timeout_seconds = section.timeout_seconds,
          .max_output_tokens = section.max_output_tokens};
}

config::OllamaConfig Manager::OllamaConfig() const {
  // No key is resolved for Ollama, so the lock is held for the whole build.
  std::shared_lock lock(mu_);
  return {.model = cfg_.ollama.model,
          .host = cfg_.ollama.host,
          .timeout_seconds = cfg_.ollama.timeout_seconds};
}

// Takes p by value and moves its strings out; api_key stays empty unless authentication is wanted.
LLMProviderConfig Manager::ProviderConfigOf(LLMProviderRaw p) const {
  LLMProviderConfig c{.name = std::move(p.name),
                      .provider_id = std::move(p.provider_id),
                      .protocol = std::move(p.protocol),
                      .base_url = std::move(p.base_url),
                      .model_endpoint = std::move(p.model_endpoint_path),
                      .chat_endpoint = std::move(p.chat_endpoint_path),
                      .auth_mode = std::move(p.auth_mode),
                      .api_key = "",
                      .selected_model = std::move(p.selected_model),
                      .timeout_seconds = p.timeout_seconds,
                      .max_output_tokens = p.max_output_tokens};
  if (c.auth_mode != kAuthNone) {
    const std::string account = std::string(kCustomAccountPrefix) + c.provider_id;
    // The file's key is only the fallback after the store, and the empty env name keeps the
    // environment out.
    c.api_key = ResolveCredentialValue(account, p.api_key, "").value;
  }
  return c;
}

std::vector<LLMProviderConfig> Manager::CustomLLMProviders() const {
  std::vector<LLMProviderRaw> stored;
  {
    std::shared_lock lock(mu_);
    // Copies the raw list under the lock, then resolves each key outside it.
    stored = cfg_.custom_llm_providers;
  }
  std::vector<LLMProviderConfig> out;
  out.reserve(stored.size());
  for (LLMProviderRaw& p : stored) out.push_back(ProviderConfigOf(std::move(p)));
  return out;
}

// Only the provider asked for has its key looked up.
std::optional<LLMProviderConfig> Manager::CustomLLMProvider(std::string_view provider_id) const {
  // Only the argument is trimmed and the comparison is exact, so " my-llm " finds "my-llm" but
  // "My-LLM" finds nothing.
  const std::string_view id = base::TrimSpace(provider_id);
  std::optional<LLMProviderRaw> found;
  {
    std::shared_lock lock(mu_);
    for (const LLMProviderRaw& p : cfg_.custom_llm_providers) {
      if (p.provider_id == id) {
        found = p;
        break;
      }
    }
  }
  if (!found) return std::nullopt;
  return ProviderConfigOf(std::move(*found));
}

}  // namespace talvor::config
