#include "llm/hosted_client.h"

#include <utility>

#include "llm/call.h"
#include "llm/cleanup.h"
#include "llm/endpoint.h"

namespace talvor::llm {

HostedClient::HostedClient(std::string api_key, std::string model, std::string_view base_url,
                           std::string_view default_base, std::string_view endpoint_path,
                           std::string_view default_path, std::int64_t timeout_seconds,
                           std::int64_t max_output_tokens, std::shared_ptr<HTTPClient> http)
    : api_key_(std::move(api_key)),
      model_(std::move(model)),
      timeout_seconds_(timeout_seconds),
      max_out_(NormalizeMaxOutputTokens(max_output_tokens)),
      http_(http ? std::move(http) : DefaultHTTPClient()) {
  std::string_view base = TrimBaseURL(base_url);
  if (base.empty()) base = default_base;
  endpoint_ = JoinBaseEndpoint(base, NormalizeEndpointPath(endpoint_path, default_path));
}

base::Result<std::string> HostedClient::Process(std::string_view prompt,
                                                std::string_view text) const {
  return Call(WithCleanupGuardrails(prompt), TranscriptContent(text));
}

base::Result<std::string> HostedClient::Generate(std::string_view system,
                                                 std::string_view user) const {
  return Call(system, user);
}

}  // namespace talvor::llm
