/*
 * Validates a custom LLM provider's base URL. A blank URL passes. Otherwise it must parse as
 * absolute with both a scheme and a host, and then use HTTPS, or HTTP only to a loopback host.
 * IsLoopbackHost accepts localhost names and loopback IP literals.
 */
#include <fmt/format.h>

#include "base/ip.h"
#include "base/quote.h"
#include "base/strings.h"
#include "base/url.h"
#include "config/providers.h"

namespace talvor::config {

base::Error ValidateLLMProviderBaseURL(std::string_view name, std::string_view base_url) {
  const std::string_view address = base::TrimSpace(base_url);
  if (address.empty()) return {};
  // The name is trimmed and quoted only for use in the error messages.
  const std::string quoted = base::Quote(base::TrimSpace(name));
  base::Result<base::URL> parsed = base::ParseURL(address);
  if (!parsed.ok() || parsed->scheme.empty() || parsed->host.empty()) {
    return base::Errorf("custom provider {} base URL must be an absolute URL", quoted);
  }
  const std::string scheme = base::ToLower(parsed->scheme);
  if (scheme == "https") return {};
  if (scheme == "http") {
    if (IsLoopbackHost(parsed->Hostname())) return {};
    return base::Errorf("custom provider {} must use HTTPS unless the host is localhost or loopback",
                        quoted);
  }
  return base::Errorf(
      "custom provider {} base URL must use HTTPS, or HTTP for localhost/loopback only", quoted);
}

bool IsLoopbackHost(std::string_view host) {
  // The trailing dot is trimmed and the name lowercased, so "LocalHost." matches, and
  // "api.localhost" passes by its suffix.
  const std::string h = base::ToLower(base::TrimSuffix(base::TrimSpace(host), "."));
  if (h == "localhost" || base::HasSuffix(h, ".localhost")) return true;
  const std::optional<base::IP> ip = base::ParseIP(h);
  return ip.has_value() && ip->IsLoopback();
}

}  // namespace talvor::config
