/*
 * Fetches the model list of a provider and maps it to uniform records. Load normalises the
 * protocol, trims the base URL and fails before any request when it is empty, and resolves the
 * path against the protocol's default. It then sends a GET with the deadline, stop token and auth
 * headers, and checks the body read and the status before picking the parser by protocol.
 */
#include "llm/provider_models.h"

#include <algorithm>

#include "base/strings.h"
#include "llm/endpoint.h"
#include "logsafe/logsafe.h"

namespace talvor::llm {

std::string NormalizeProtocol(std::string_view protocol) {
  std::string p = base::ToLower(base::TrimSpace(protocol));
  // Only exact names after trim and lower-case are kept, so " Ollama_Compatible " becomes the
  // Ollama protocol, while "ollama" or an empty value becomes the OpenAI one.
  if (p == kProtocolOllama || p == kProtocolAnthropic) return p;
  return std::string(kProtocolOpenAI);
}

std::string_view DefaultModelEndpoint(std::string_view protocol) {
  return protocol == kProtocolOllama ? "/api/tags" : "/v1/models";
}

// Bearer is the fallback for any mode but "none" and "api_key_header", empty or unknown modes
// included; the key is never trimmed, so " k1 " sends "Bearer  k1 ".
void ApplyModelAuth(HTTPRequest& request, std::string_view auth_mode, const std::string& api_key,
                    std::string_view protocol) {
  const std::string mode = base::ToLower(base::TrimSpace(auth_mode));
  if (mode == "none") {
    // no header of its own
  } else if (mode == "api_key_header") {
    if (!api_key.empty()) request.SetHeader("x-api-key", api_key);
  } else if (!api_key.empty()) {
    request.SetHeader("Authorization", "Bearer " + api_key);
  }
  // Added whatever the mode; with "api_key_header" x-api-key is set twice, and the tests expect
  // one such header, so the second set replaces the first.
  if (protocol == kProtocolAnthropic) {
    request.SetHeader("anthropic-version", "2023-06-01");
    if (!api_key.empty()) request.SetHeader("x-api-key", api_key);
  }
}

void SortModels(std::vector<ProviderModel>& models) {
  // std::sort is not stable, so records with equal ids end up in no set order.
  std::sort(models.begin(), models.end(),
            [](const ProviderModel& a, const ProviderModel& b) { return a.model_id < b.model_id; });
}

std::optional<ModelMetadata> MetadataOrNil(ModelMetadata metadata) {
  if (metadata.empty()) return std::nullopt;
  return metadata;
}

base::json::Value ToJSON(const ProviderModel& m) {
  base::json::Value v = base::json::Value::object();
  v["provider_id"] = m.provider_id;
  v["model_id"] = m.model_id;
  v["display_name"] = m.display_name;
  v["source"] = m.source;
  if (m.metadata) v["metadata"] = base::json::SortedObject(*m.metadata);
  return v;
}

base::Result<std::vector<ProviderModel>> ProviderModelLoader::Load(
    std::stop_token stop, const ProviderModelRequest& request) const {
  const std::string protocol = NormalizeProtocol(request.protocol);
  // A base of only spaces and slashes, such as " /// ", trims to empty and fails here.
  const std::string_view base = TrimBaseURL(request.base_url);
  if (base.empty()) return base::NewError("provider model loader: base URL is required");
  const std::string path =
      NormalizeEndpointPath(request.model_endpoint, DefaultModelEndpoint(protocol));
  const Deadline deadline =
      DeadlineAfter(request.timeout_seconds > 0 ? request.timeout_seconds : 15);
  const std::shared_ptr<HTTPClient> http =
      request.http_client ? request.http_client : DefaultHTTPClient();

  auto req = NewRequest("GET", JoinBaseEndpoint(base, path), "", deadline);
  if (!req.ok()) return base::Errorf("provider model loader: build request: {}", req.error());
  // Moving the stop token onto the request lets a stop request end the GET in flight as "context
  // canceled".
  req->stop = std::move(stop);
  ApplyModelAuth(*req, request.auth_mode, request.api_key, protocol);
  auto resp = http->Do(*req);
  if (!resp.ok()) return base::Errorf("provider model loader: request failed: {}", resp.error());
  if (resp->body_error) {
    return base::Errorf("provider model loader: read response: {}", resp->body_error);
  }
  // Any status from 200 to 299 is accepted; a 204 with no body then fails in the parser as
  // unexpected end of JSON input.
  if (resp->status < 200 || resp->status > 299) {
    return logsafe::NewHTTPStatusError("provider model loader", resp->status);
  }
  if (protocol == kProtocolOllama) return ParseOllamaModels(request.provider_id, resp->body);
  if (protocol == kProtocolAnthropic) return ParseAnthropicModels(request.provider_id, resp->body);
  return ParseOpenAIModels(request.provider_id, resp->body);
}

}  // namespace talvor::llm
