#include "cli/control.h"

#include <httplib.h>

#include <atomic>

#include <fmt/format.h>

#include "base/json.h"
#include "base/json_decode.h"
#include "base/json_reader.h"
#include "base/quote.h"
#include "base/oserror.h"
#include "base/strings.h"
#include "base/url.h"
#include "runtimecontrol/endpoint_file.h"
#include "runtimecontrol/errors.h"

namespace talvor::cli {
namespace {

constexpr int kTimeoutSeconds = 5;
constexpr char kTokenHeader[] = "X-Talvor-Control-Token";

struct Reply {
  bool sent = false;  // false: the request could not reach anything
  int status = 0;
  std::string body;
};

base::Result<Reply> Send(const runtimecontrol::Endpoint& ep, const char* method, std::string_view route,
                         const std::string& body) {
  auto url = base::ParseURL(ep.url);
  if (!url) return url.error();
  if (url->scheme != "http" || url->host.empty()) {
    return base::Errorf("runtime control endpoint {} is not a loopback http URL", base::Quote(ep.url));
  }
  httplib::Client client("http://" + url->host);
  client.set_connection_timeout(kTimeoutSeconds, 0);
  client.set_read_timeout(kTimeoutSeconds, 0);
  client.set_write_timeout(kTimeoutSeconds, 0);
  const std::string path = std::string(base::TrimRight(url->path, "/")) + std::string(route);
  httplib::Headers headers{{kTokenHeader, ep.token}};
  httplib::Result res = std::string_view(method) == "GET"
                            ? client.Get(path, headers)
                            : client.Post(path, headers, body, "application/json");
  Reply reply;
  if (!res) return reply;
  reply.sent = true;
  reply.status = res->status;
  reply.body = res->body;
  return reply;
}

// A reply other than 200: its trimmed body, else the status.
base::Error cleanupControlError(const Reply& reply) {
  const std::string_view text = base::TrimSpace(reply.body);
  if (text.empty()) return base::Errorf("request failed with status {}", reply.status);
  return base::NewError(std::string(text));
}

template <class T>
base::Result<T> Decode(const std::string& body, std::string_view type) {
  auto parsed = base::json::Parse(body);
  if (!parsed) return parsed.error();
  T out;
  base::json::ObjectReader reader(*parsed, type);
  Read(reader, out);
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

class HTTPControl final : public RuntimeControl {
 public:
  base::Result<LiveMode> ModeStatus(std::string_view dir) override {
    auto ep = runtimecontrol::Load(dir);
    if (!ep) {
      if (base::IsNotExist(ep.error())) return LiveMode{};
      return ep.error();
    }
    auto reply = Send(*ep, "GET", "/runtime/mode", "");
    if (!reply) return reply.error();
    if (!reply->sent) return LiveMode{};
    if (reply->status != 200) return cleanupControlError(*reply);
    auto st = Decode<runtimecontrol::ModeStatus>(reply->body, runtimecontrol::kModeStatusType);
    if (!st) return st.error();
    return LiveMode{st->mode_id, st->mode_name, true};
  }

  base::Result<runtimecontrol::ModeStatus> SetMode(std::string_view dir, std::string_view ref) override {
    auto ep = runtimecontrol::Load(dir);
    if (!ep) return ep.error();
    auto reply = Send(*ep, "POST", "/runtime/mode", Body(ToJSON(runtimecontrol::ModeRequest{std::string(ref)})));
    if (!reply) return reply.error();
    if (!reply->sent) return runtimecontrol::kErrControlUnavailable;
    if (reply->status != 200) return cleanupControlError(*reply);
    return Decode<runtimecontrol::ModeStatus>(reply->body, runtimecontrol::kModeStatusType);
  }

  base::Result<LiveCleanup> CleanupStatus(std::string_view dir) override {
    auto ep = runtimecontrol::Load(dir);
    if (!ep) {
      if (base::IsNotExist(ep.error())) return LiveCleanup{};
      return ep.error();
    }
    auto reply = Send(*ep, "GET", "/runtime/cleanup", "");
    if (!reply) return reply.error();
    if (!reply->sent) return LiveCleanup{};
    if (reply->status != 200) return cleanupControlError(*reply);
    auto st = Decode<runtimecontrol::CleanupStatus>(reply->body, runtimecontrol::kCleanupStatusType);
    if (!st) return st.error();
    return LiveCleanup{st->enabled, true};
  }

  base::Result<bool> SetCleanup(std::string_view dir, bool enabled) override {
    auto ep = runtimecontrol::Load(dir);
    if (!ep) return ep.error();
    auto reply = Send(*ep, "POST", "/runtime/cleanup", Body(ToJSON(runtimecontrol::CleanupRequest{enabled})));
    if (!reply) return reply.error();
    if (!reply->sent) return runtimecontrol::kErrControlUnavailable;
    if (reply->status != 200) return cleanupControlError(*reply);
    auto st = Decode<runtimecontrol::CleanupStatus>(reply->body, runtimecontrol::kCleanupStatusType);
    if (!st) return st.error();
    return st->enabled;
  }
};

std::atomic<RuntimeControl*> g_control{nullptr};

}  // namespace

RuntimeControl& HTTPRuntimeControl() {
  static HTTPControl control;
  return control;
}

RuntimeControl& CurrentRuntimeControl() {
  RuntimeControl* c = g_control.load(std::memory_order_acquire);
  return c ? *c : HTTPRuntimeControl();
}

void SetRuntimeControl(RuntimeControl* control) { g_control.store(control, std::memory_order_release); }

bool runtimeControlUnavailable(const base::Error& err) {
  return base::IsNotExist(err) || base::Is(err, runtimecontrol::kErrControlUnavailable);
}

}  // namespace talvor::cli
