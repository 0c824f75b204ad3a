#include "llm/endpoint.h"

#include "base/strings.h"

namespace talvor::llm {

std::string NormalizeEndpointPath(std::string_view path, std::string_view fallback) {
  const std::string_view trimmed = base::TrimSpace(path);
  if (trimmed.empty()) return std::string(fallback);
  if (trimmed.front() == '/') return std::string(trimmed);
  std::string out = "/";
  out += trimmed;
  return out;
}

std::string_view TrimBaseURL(std::string_view base_url) {
  return base::TrimRight(base::TrimSpace(base_url), "/");
}

std::string JoinBaseEndpoint(std::string_view base_url, std::string_view path) {
  std::string out(TrimBaseURL(base_url));
  std::string normalized = NormalizeEndpointPath(path, "/");
  std::string_view p = normalized;
  if (base::HasSuffix(out, "/v1") && p.size() > 3 && base::HasPrefix(p, "/v1/")) p.remove_prefix(3);
  out += p;
  return out;
}

std::int64_t NormalizeMaxOutputTokens(std::int64_t max_output_tokens) {
  return max_output_tokens < 1 ? 8192 : max_output_tokens;
}

}  // namespace talvor::llm
