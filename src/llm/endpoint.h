#pragma once

// How every LLM client builds the URL it talks to from a configured base and path.

#include <cstdint>
#include <string>
#include <string_view>

namespace talvor::llm {

// The trimmed path with a leading "/"; `fallback` unchanged when the path is blank.
std::string NormalizeEndpointPath(std::string_view path, std::string_view fallback);

// The base (trimmed, trailing slashes removed) followed by the normalised path. A base ending
// in "/v1" and a path starting "/v1/" share one "/v1" (case-sensitive). Nothing is escaped.
std::string JoinBaseEndpoint(std::string_view base_url, std::string_view path);

// The base URL trimmed of blanks and of every trailing "/".
std::string_view TrimBaseURL(std::string_view base_url);

// The configured token limit, or 8192 when it is below 1.
std::int64_t NormalizeMaxOutputTokens(std::int64_t max_output_tokens);

}  // namespace talvor::llm
