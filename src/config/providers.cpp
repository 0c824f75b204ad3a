/*
 * Puts the custom LLM provider list into one form: NormalizeLLMProviders passes each entry through
 * the single-field normalisers below, takes an id from UniqueProviderID against the ids of entries
 * already kept, picks default endpoint paths from the normalised protocol, and drops entries
 * without an id, a name or an accepted base URL.
 */
#include "config/providers.h"

#include <fmt/format.h>

#include "base/strings.h"
#include "base/utf8.h"

namespace talvor::config {
namespace {

// Input is lowered before this test, so only non-ASCII runes and ASCII characters other than
// letters and digits fall outside it.
bool IsIDChar(base::Rune r) { return (r >= 'a' && r <= 'z') || (r >= '0' && r <= '9'); }

}  // namespace

std::string NormalizeProviderID(std::string_view s) {
  const std::string lowered = base::ToLower(base::TrimSpace(s));
  std::string out;
  out.reserve(lowered.size());
  bool in_run = false;
  std::string_view rest = lowered;
  while (!rest.empty()) {
    auto [r, width] = base::DecodeRune(rest);
    rest.remove_prefix(width);
    if (IsIDChar(r)) {
      out.push_back(static_cast<char>(r));
      in_run = false;
    } else if (!in_run) {
      // Only the first rune of a run emits '-': "a--b" gives "a-b" and "x_y.z" gives "x-y-z".
      out.push_back('-');
      in_run = true;
    }
  }
  // " Open Router! " is "open-router-" before this trim, and "!!!" ends up empty.
  return std::string(base::Trim(out, "-"));
}

std::string UniqueProviderID(std::string_view id, const std::set<std::string, std::less<>>& taken) {
  std::string base_id = NormalizeProviderID(id);
  if (base_id.empty() || !taken.contains(base_id)) return base_id;
  // Ends because taken is finite; with "my-llm" and "my-llm-2" taken, the result is "my-llm-3".
  for (int n = 2;; ++n) {
    std::string candidate = fmt::format("{}-{}", base_id, n);
    if (!taken.contains(candidate)) return candidate;
  }
}

std::string NormalizeProviderProtocol(std::string_view protocol) {
  std::string v = base::ToLower(base::TrimSpace(protocol));
  if (v == kProtocolOllamaCompatible || v == kProtocolAnthropicCompatible) return v;
  return std::string(kProtocolOpenAICompatible);
}

std::string NormalizeAuthMode(std::string_view mode, std::string_view protocol) {
  std::string v = base::ToLower(base::TrimSpace(mode));
  if (v == kAuthNone || v == kAuthBearer || v == kAuthAPIKeyHeader) return v;
  // Reached only for an unknown mode; a listed mode is kept whatever the protocol.
  if (NormalizeProviderProtocol(protocol) == kProtocolOllamaCompatible) {
    return std::string(kAuthNone);
  }
  return std::string(kAuthBearer);
}

std::string NormalizeEndpointPath(std::string_view path, std::string_view fallback) {
  std::string_view p = base::TrimSpace(path);
  if (p.empty()) return std::string(fallback);
  if (base::HasPrefix(p, "/")) return std::string(p);
  std::string out = "/";
  out.append(p);
  return out;
}

EndpointDefaults DefaultEndpoints(std::string_view protocol) {
  // Exact comparison, so the protocol must already be normalised, as it is in
  // NormalizeLLMProviders.
  if (protocol == kProtocolAnthropicCompatible) return {"/v1/models", "/v1/messages"};
  if (protocol == kProtocolOllamaCompatible) return {"/api/tags", "/api/chat"};
  return {"/v1/models", "/v1/chat/completions"};
}

std::vector<LLMProviderRaw> NormalizeLLMProviders(const std::vector<LLMProviderRaw>& providers) {
  std::vector<LLMProviderRaw> out;
  std::set<std::string, std::less<>> taken;
  for (const LLMProviderRaw& in : providers) {
    LLMProviderRaw p;
    p.name = base::TrimSpace(in.name);
    std::string id = NormalizeProviderID(in.provider_id);
    if (id.empty()) id = NormalizeProviderID(p.name);
    // Chosen before the checks below but added to taken only once the entry is kept, so a dropped
    // entry leaves its id free.
    p.provider_id = UniqueProviderID(id, taken);
    p.protocol = NormalizeProviderProtocol(in.protocol);
    p.base_url = base::TrimRight(base::TrimSpace(in.base_url), "/");
    const EndpointDefaults paths = DefaultEndpoints(p.protocol);
    p.model_endpoint_path = NormalizeEndpointPath(in.model_endpoint_path, paths.models);
    p.chat_endpoint_path = NormalizeEndpointPath(in.chat_endpoint_path, paths.chat);
    p.auth_mode = NormalizeAuthMode(in.auth_mode, p.protocol);
    p.api_key = base::TrimSpace(in.api_key);
    p.selected_model = base::TrimSpace(in.selected_model);
    // Only 0 means unset; negative values are kept.
    p.timeout_seconds = in.timeout_seconds == 0 ? kDefaultLLMTimeoutSeconds : in.timeout_seconds;
    p.max_output_tokens =
        in.max_output_tokens == 0 ? kDefaultMaxOutputTokens : in.max_output_tokens;

    // An empty base URL passes the validator, so this check is what drops it.
    if (p.provider_id.empty() || p.name.empty() || p.base_url.empty()) continue;
    if (ValidateLLMProviderBaseURL(p.name, p.base_url)) continue;
    taken.insert(p.provider_id);
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace talvor::config
