// Whether the LLM backend of imported settings still needs a key on this Mac: keys never
// travel in the file, so only one stored here or in the environment counts.

#include <string>

#include "base/strings.h"
#include "config/llm_config.h"
#include "config/portable.h"
#include "config/providers.h"

namespace talvor::config {
namespace {

// Both a key stored on this Mac and one found in the environment count as present; any other
// status word means the key is still missing.
bool Configured(std::string_view status) {
  return status == kCredentialConfigured || status == kCredentialConfiguredViaEnvironment;
}

}  // namespace

// Trims the backend name, then takes one of four paths: no backend, a built-in hosted backend
// checked through the status lookup, a name that needs no key, or a custom provider found in cfg
// by id. Every result that names a backend carries the trimmed name.
PortableCredentialFollowup PortableCredentialFollowupWith(const WebConfig& cfg,
                                                          const CredentialStatusLookup& status) {
  const std::string backend(base::TrimSpace(cfg.llm_backend));
  if (backend.empty()) return {};

  struct Hosted {
    std::string_view backend, account, env;
  };
  constexpr Hosted kHosted[] = {{"claude", kClaudeAccount, kClaudeEnv},
                                {"openai", kOpenAIAccount, kOpenAIEnv},
                                {"grok", kGrokAccount, kGrokEnv}};
  for (const Hosted& h : kHosted) {
    // The match is exact and case-sensitive, so "Claude" is not hosted and, lacking the custom
    // prefix, comes back as needing nothing.
    if (backend != h.backend) continue;
    if (Configured(status(h.account, h.env))) return {.backend = backend};
    return {.required = true, .backend = backend, .message = std::string(kPortableKeychainFollowup)};
  }
  if (backend == "ollama") return {.backend = backend};

  if (!base::HasPrefix(backend, kCustomAccountPrefix)) return {.backend = backend};
  // For " custom: local " the trimmed backend is "custom: local" and the id, trimmed again, is
  // "local".
  const std::string id(base::TrimSpace(std::string_view(backend).substr(kCustomAccountPrefix.size())));
  const WebLLMProvider* found = nullptr;
  for (const WebLLMProvider& p : cfg.custom_llm_providers) {
    if (base::TrimSpace(p.provider_id) == id) {
      found = &p;
      break;
    }
  }
  if (!found) {
    return {.required = true,
            .backend = backend,
            .provider_id = id,
            .message = std::string(kPortableCustomProviderFollowup)};
  }
  // A provider that needs no auth gets no lookup at all; " NONE " matches as well.
  if (base::EqualFold(base::TrimSpace(found->auth_mode), kAuthNone)) {
    return {.backend = backend, .provider_id = id};
  }
  // Custom accounts have no environment variable, so only a key stored here counts.
  if (Configured(status(std::string(kCustomAccountPrefix) + id, ""))) {
    return {.backend = backend, .provider_id = id};
  }
  return {.required = true,
          .backend = backend,
          .provider_id = id,
          .message = std::string(kPortableKeychainFollowup)};
}

}  // namespace talvor::config
