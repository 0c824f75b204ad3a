#pragma once

// Custom LLM providers as config.yaml lists them: ids, wire protocols, authentication modes and
// endpoint paths put into one form, and unusable entries dropped.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/settings.h"

namespace talvor::config {

inline constexpr std::string_view kProtocolOpenAICompatible = "openai_compatible";
inline constexpr std::string_view kProtocolAnthropicCompatible = "anthropic_compatible";
inline constexpr std::string_view kProtocolOllamaCompatible = "ollama_compatible";

inline constexpr std::string_view kAuthNone = "none";
inline constexpr std::string_view kAuthBearer = "bearer";
inline constexpr std::string_view kAuthAPIKeyHeader = "api_key_header";

// Lower-case ASCII letters and digits; every run of anything else becomes one "-", none at the
// ends. May be empty.
std::string NormalizeProviderID(std::string_view s);

// The normalised id, or the first of "<id>-2", "<id>-3", ... that is not taken. An empty id is
// returned as it is.
std::string UniqueProviderID(std::string_view id, const std::set<std::string, std::less<>>& taken);

// "anthropic_compatible" and "ollama_compatible" kept; anything else is "openai_compatible".
std::string NormalizeProviderProtocol(std::string_view protocol);

// "none", "bearer" or "api_key_header"; anything else is "none" for the Ollama protocol and
// "bearer" otherwise.
std::string NormalizeAuthMode(std::string_view mode, std::string_view protocol);

// Trimmed; empty gives the default, a path without a leading "/" gets one.
std::string NormalizeEndpointPath(std::string_view path, std::string_view fallback);

// The protocol's default model-list and chat paths.
struct EndpointDefaults {
  std::string_view models;
  std::string_view chat;
};
EndpointDefaults DefaultEndpoints(std::string_view protocol);

// Every entry normalised, in order; entries without an id, a name or an acceptable base address
// are dropped and leave their id free for later entries.
std::vector<LLMProviderRaw> NormalizeLLMProviders(const std::vector<LLMProviderRaw>& providers);

// The rule for a custom provider's base address: empty is accepted (the entry is dropped
// elsewhere), otherwise an absolute URL over HTTPS, or HTTP to a loopback host only.
base::Error ValidateLLMProviderBaseURL(std::string_view name, std::string_view base_url);

// "localhost", any name ending in ".localhost", 127.0.0.0/8 (IPv4-mapped too) and ::1. No name
// is looked up.
bool IsLoopbackHost(std::string_view host);

}  // namespace talvor::config
