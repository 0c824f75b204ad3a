#pragma once

// The list of models an LLM provider offers, fetched from its model endpoint in any of the three
// formats in use (OpenAI-style, Anthropic-style, Ollama) and returned as one uniform list.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "llm/http.h"

namespace talvor::llm {

inline constexpr std::string_view kProtocolOpenAI = "openai_compatible";
inline constexpr std::string_view kProtocolAnthropic = "anthropic_compatible";
inline constexpr std::string_view kProtocolOllama = "ollama_compatible";

struct ProviderModelRequest {
  std::string provider_id{};     // copied into every record
  std::string protocol{};        // normalised by Load
  std::string base_url{};
  std::string model_endpoint{};  // empty: the protocol's default
  std::string auth_mode{};       // "none", "bearer" (the default) or "api_key_header"
  std::string api_key{};         // empty: no key header
  std::int64_t timeout_seconds = 0;  // 0 or less: 15 seconds
  std::shared_ptr<HTTPClient> http_client{};  // none: the shared libcurl client
};

using ModelMetadata = std::map<std::string, base::json::Value>;

struct ProviderModel {
  std::string provider_id{};
  std::string model_id{};
  std::string display_name{};
  std::string source{};  // always "provider"
  std::optional<ModelMetadata> metadata{};  // none when the format gave no extra facts

  bool operator==(const ProviderModel&) const = default;
};

// {"provider_id", "model_id", "display_name", "source", "metadata" (keys sorted; left out when
// none)}.
base::json::Value ToJSON(const ProviderModel& m);

class ProviderModelLoader {
 public:
  // A stop request ends the listing as "provider model loader: request failed: ... context
  // canceled". Any 2xx answer is parsed; other statuses give the status error of "provider
  // model loader".
  base::Result<std::vector<ProviderModel>> Load(std::stop_token stop,
                                                const ProviderModelRequest& request) const;
};

// One of the three protocol names: the trimmed lower-cased text when it names the Ollama or
// Anthropic protocol, else "openai_compatible".
std::string NormalizeProtocol(std::string_view protocol);

// "/api/tags" for Ollama, "/v1/models" for the two others.
std::string_view DefaultModelEndpoint(std::string_view protocol);

// Sets the authentication headers of the mode (trimmed, lower-cased) and, for the Anthropic
// protocol, its version header and "x-api-key" whatever the mode. The key is used as given.
void ApplyModelAuth(HTTPRequest& request, std::string_view auth_mode, const std::string& api_key,
                    std::string_view protocol);

base::Result<std::vector<ProviderModel>> ParseOpenAIModels(std::string_view provider_id,
                                                           std::string_view body);
base::Result<std::vector<ProviderModel>> ParseAnthropicModels(std::string_view provider_id,
                                                              std::string_view body);
base::Result<std::vector<ProviderModel>> ParseOllamaModels(std::string_view provider_id,
                                                           std::string_view body);

// By model id in byte order; equal ids in no defined order, all kept.
void SortModels(std::vector<ProviderModel>& models);

// None for an empty map.
std::optional<ModelMetadata> MetadataOrNil(ModelMetadata metadata);

}  // namespace talvor::llm
