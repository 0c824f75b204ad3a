#include "runtimecontrol/client.h"

#include <cctype>

#include <fmt/format.h>

#include "base/json.h"
#include "base/json_decode.h"
#include "base/json_reader.h"
#include "base/oserror.h"
#include "base/strings.h"
#include "runtimecontrol/endpoint_file.h"
#include "runtimecontrol/errors.h"
#include "runtimecontrol/loopback_http.h"

namespace talvor::runtimecontrol {

const base::Error kErrEndpointNotLoopback =
    base::NewError("runtime control endpoint is not a loopback address");

namespace {

constexpr int kDictationTimeoutSeconds = 30;
constexpr int kControlTimeoutSeconds = 5;
constexpr char kTokenHeader[] = "X-Talvor-Control-Token";

struct Reply {
  bool answered = false;  // false: nothing answered at the endpoint
  int status = 0;
  std::string body;
};

// "127.0.0.1:<port>" or "localhost:<port>" from a loopback endpoint URL, else empty.
std::string LoopbackHostPort(std::string_view url) {
  constexpr std::string_view kScheme = "http://";
  if (!url.starts_with(kScheme)) return {};
  std::string_view rest = base::TrimRight(url.substr(kScheme.size()), "/");
  std::string_view host;
  for (std::string_view h : {std::string_view("127.0.0.1:"), std::string_view("localhost:")}) {
    if (rest.starts_with(h)) host = h;
  }
  if (host.empty()) return {};
  const std::string_view port = rest.substr(host.size());
  if (port.empty() || port.size() > 5) return {};
  for (char c : port) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return {};
  }
  const int n = std::stoi(std::string(port));
  if (n < 1 || n > 65535) return {};
  return std::string(rest);
}

base::Result<Reply> Send(std::string_view dir, const char* method, std::string_view route,
                         const std::string& body, int timeout_seconds) {
  auto ep = Load(dir);
  if (!ep) return ep.error();
  const std::string host_port = LoopbackHostPort(ep->url);
  if (host_port.empty()) return kErrEndpointNotLoopback;
  // No proxy and no redirects: the token must reach this address and no other.
  LoopbackRequest req{.host_port = host_port,
                      .method = method,
                      .path = route,
                      .headers = {{kTokenHeader, ep->token}},
                      .body = body,
                      .content_type = "application/json",
                      .timeout = std::chrono::seconds(timeout_seconds)};
  auto res = Exchange(req);
  Reply reply;
  // A refused, broken or garbled exchange is no answer: no application serves there.
  if (!res) return reply;
  reply.answered = true;
  reply.status = res->status;
  reply.body = std::move(res->body);
  return reply;
}

template <class T>
base::Result<T> Decode(const std::string& body, std::string_view type) {
  auto parsed = base::json::Parse(body);
  if (!parsed) return parsed.error();
  T out;
  base::json::ObjectReader reader(*parsed, type);
  Read(reader, out);
  // Keys this build does not know are no error.
  if (parsed->is_object()) {
    for (const auto& item : parsed->items()) reader.Raw(item.key());
  }
  if (base::Error err = reader.Finish()) return err;
  return out;
}

std::string Body(const base::json::Value& v) {
  auto text = base::json::Marshal(v);
  return text ? *text : "{}";
}

base::Result<DictationStatus> DictationReply(base::Result<Reply> reply) {
  if (!reply) return reply.error();
  if (!reply->answered) return kErrControlUnavailable;
  if (reply->status != 200) {
    dictationRequestError e{reply->status, std::string(base::TrimSpace(reply->body))};
    std::string text = e.Text();
    return base::Error::Typed(std::move(text), std::move(e));
  }
  return Decode<DictationStatus>(reply->body, kDictationStatusType);
}

}  // namespace

std::string dictationRequestError::Text() const {
  if (!base::TrimSpace(message).empty()) return message;
  return fmt::format("request failed with status {}", status);
}

bool IsLoopbackEndpoint(std::string_view url) { return !LoopbackHostPort(url).empty(); }

base::Error cleanupControlError(int status, std::string_view body) {
  const std::string_view text = base::TrimSpace(body);
  if (text.empty()) return base::Errorf("request failed with status {}", status);
  return base::NewError(std::string(text));
}

bool runtimeControlUnavailable(const base::Error& err) {
  return base::IsNotExist(err) || base::Is(err, kErrControlUnavailable);
}

base::Result<DictationStatus> getDictationStatus(std::string_view dir) {
  return DictationReply(Send(dir, "GET", "/runtime/dictation", "", kDictationTimeoutSeconds));
}

base::Result<DictationStatus> callDictationControl(std::string_view dir, std::string_view action,
                                                   std::string_view mode_ref, std::string_view llm_mode,
                                                   std::string_view capture_mode) {
  const DictationRequest req{std::string(action), std::string(mode_ref), std::string(llm_mode),
                             std::string(capture_mode)};
  return DictationReply(Send(dir, "POST", "/runtime/dictation", Body(ToJSON(req)), kDictationTimeoutSeconds));
}

base::Result<RuntimeModeStatus> getRuntimeModeStatus(std::string_view dir) {
  auto reply = Send(dir, "GET", "/runtime/mode", "", kControlTimeoutSeconds);
  if (!reply) {
    if (runtimeControlUnavailable(reply.error())) return RuntimeModeStatus{};
    return reply.error();
  }
  if (!reply->answered) return RuntimeModeStatus{};
  if (reply->status != 200) return cleanupControlError(reply->status, reply->body);
  auto st = Decode<ModeStatus>(reply->body, kModeStatusType);
  if (!st) return st.error();
  return RuntimeModeStatus{std::move(st->mode_id), std::move(st->mode_name), true};
}

base::Result<ModeStatus> callModeControl(std::string_view dir, std::string_view mode_ref) {
  auto reply = Send(dir, "POST", "/runtime/mode", Body(ToJSON(ModeRequest{std::string(mode_ref)})),
                    kControlTimeoutSeconds);
  if (!reply) return reply.error();
  if (!reply->answered) return kErrControlUnavailable;
  if (reply->status != 200) return cleanupControlError(reply->status, reply->body);
  return Decode<ModeStatus>(reply->body, kModeStatusType);
}

base::Result<RuntimeCleanupState> getRuntimeCleanupState(std::string_view dir) {
  auto reply = Send(dir, "GET", "/runtime/cleanup", "", kControlTimeoutSeconds);
  if (!reply) {
    if (runtimeControlUnavailable(reply.error())) return RuntimeCleanupState{};
    return reply.error();
  }
  if (!reply->answered) return RuntimeCleanupState{};
  if (reply->status != 200) return cleanupControlError(reply->status, reply->body);
  auto st = Decode<CleanupStatus>(reply->body, kCleanupStatusType);
  if (!st) return st.error();
  return RuntimeCleanupState{st->enabled, true};
}

base::Result<bool> callCleanupControl(std::string_view dir, bool enabled) {
  auto reply = Send(dir, "POST", "/runtime/cleanup", Body(ToJSON(CleanupRequest{enabled})),
                    kControlTimeoutSeconds);
  if (!reply) return reply.error();
  if (!reply->answered) return kErrControlUnavailable;
  if (reply->status != 200) return cleanupControlError(reply->status, reply->body);
  auto st = Decode<CleanupStatus>(reply->body, kCleanupStatusType);
  if (!st) return st.error();
  return st->enabled;
}

}  // namespace talvor::runtimecontrol
