/*
 * Holds the request path shared by chat clients, plus two small body builders. PostJSON encodes
 * the body, builds a POST with the deadline, sets the headers, sends it, and maps each failing
 * stage to its own prefixed error text. Message and TranscriptContent shape the pieces clients put
 * into that body.
 */
#include "llm/call.h"

#include "logsafe/logsafe.h"

namespace talvor::llm {

base::Result<std::string> PostJSON(HTTPClient& http, const CallSpec& spec, const std::string& url,
                                   std::vector<HTTPHeader> headers, const base::json::Value& body,
                                   Deadline deadline) {
  auto encoded = base::json::Marshal(body);
  if (!encoded.ok()) return base::Errorf("{}: marshal request: {}", spec.prefix, encoded.error());
  auto req = NewRequest("POST", url, std::move(encoded).value(), deadline);
  if (!req.ok()) return base::Errorf("{}: build request: {}", spec.prefix, req.error());
  // The given headers replace whatever NewRequest set.
  req->headers = std::move(headers);
  auto resp = http.Do(*req);
  if (!resp.ok()) return base::Errorf("{}: {}: {}", spec.prefix, spec.send_failure, resp.error());
  // A body that could not be read whole, such as one over the size cap, fails even on status 200.
  if (resp->body_error) {
    return base::Errorf("{}: read response: {}", spec.prefix, resp->body_error);
  }
  // Any status but 200 gives the provider's status error, without the body, whatever the status.
  if (resp->status != 200) return logsafe::NewHTTPStatusError(std::string(spec.provider), resp->status);
  return std::move(resp->body);
}

base::json::Value Message(std::string_view role, std::string_view content) {
  base::json::Value m = base::json::Value::object();
  m["content"] = std::string(content);
  m["role"] = std::string(role);
  return m;
}

std::string TranscriptContent(std::string_view text) {
  std::string out = "Transcript:\n\n";
  out += text;
  return out;
}

}  // namespace talvor::llm
