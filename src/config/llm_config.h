#pragma once

// The LLM provider settings the configuration hands out, each with its API key already resolved
// from the credential store, the environment or the file.

#include <cstdint>
#include <string>
#include <string_view>

namespace talvor::config {

// The claude and openai sections.
struct HostedLLMConfig {
  std::string api_key;
  std::string model;
  std::int64_t timeout_seconds = 0;
  std::int64_t max_output_tokens = 0;

  bool operator==(const HostedLLMConfig&) const = default;
};
using ClaudeConfig = HostedLLMConfig;
using OpenAIConfig = HostedLLMConfig;

struct GrokConfig {
  std::string api_key;
  std::string model;
  std::string base_url;  // always the built-in xAI address
  std::int64_t timeout_seconds = 0;
  std::int64_t max_output_tokens = 0;

  bool operator==(const GrokConfig&) const = default;
};

struct OllamaConfig {
  std::string model;
  std::string host;
  std::int64_t timeout_seconds = 0;

  bool operator==(const OllamaConfig&) const = default;
};

// One custom provider.
struct LLMProviderConfig {
  std::string name;
  std::string provider_id;
  std::string protocol;
  std::string base_url;
  std::string model_endpoint;
  std::string chat_endpoint;
  std::string auth_mode;
  std::string api_key;
  std::string selected_model;
  std::int64_t timeout_seconds = 0;
  std::int64_t max_output_tokens = 0;

  bool operator==(const LLMProviderConfig&) const = default;
};

// Credential-store accounts and environment variables of the built-in providers.
inline constexpr std::string_view kClaudeAccount = "claude";
inline constexpr std::string_view kOpenAIAccount = "openai";
inline constexpr std::string_view kGrokAccount = "grok";
inline constexpr std::string_view kCustomAccountPrefix = "custom:";
inline constexpr std::string_view kClaudeEnv = "ANTHROPIC_API_KEY";
inline constexpr std::string_view kOpenAIEnv = "OPENAI_API_KEY";
inline constexpr std::string_view kGrokEnv = "XAI_API_KEY";

// Where a resolved key came from, as the settings page shows it.
inline constexpr std::string_view kCredentialConfigured = "configured";
inline constexpr std::string_view kCredentialConfiguredViaEnvironment =
    "configured_via_environment";
inline constexpr std::string_view kCredentialNotConfigured = "not_configured";

struct ResolvedCredential {
  std::string value;        // trimmed; empty when not configured
  std::string_view status;  // one of the three words above

  bool operator==(const ResolvedCredential&) const = default;
};

}  // namespace talvor::config
