#pragma once

// The request every chat client makes: a JSON body posted with one deadline, the answer's body
// read whole, anything but 200 a status error. Each client names its own error prefix.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "llm/http.h"

namespace talvor::llm {

struct CallSpec {
  std::string_view prefix;        // "llm", "openai", "ollama"
  std::string_view send_failure;  // "request failed"
  std::string_view provider;      // of the status error
};

// The body of a 200 answer. Errors: "<prefix>: marshal request: ...", "<prefix>: build
// request: ...", "<prefix>: <send_failure>: ...", "<prefix>: read response: ...", or the
// HTTPStatusError of the provider.
base::Result<std::string> PostJSON(HTTPClient& http, const CallSpec& spec, const std::string& url,
                                   std::vector<HTTPHeader> headers, const base::json::Value& body,
                                   Deadline deadline);

// One chat message {"content": ..., "role": ...}, members in the encoder's order.
base::json::Value Message(std::string_view role, std::string_view content);

// "Transcript:" and an empty line before the text, as every clean-up request labels it.
std::string TranscriptContent(std::string_view text);

}  // namespace talvor::llm
