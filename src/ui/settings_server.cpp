/*
 * Runs the settings service. StartSettingsServer builds the object, fills both tokens, registers
 * every route, starts a loopback listener that sends each request through Handle, then writes the
 * control endpoint file and gives the window a launch-code issuer. Handle marks every answer
 * no-store, lets CheckRequest apply its checks with Authorized as the token test, and passes the
 * rest to the router. Route callbacks live in one shared record that Publish replaces whole under
 * a mutex, so a reader of callbacks() keeps a snapshot that never changes. Stop is guarded by a
 * flag, so only its first call tears anything down.
 */
#include "ui/settings_server.h"

#include <unistd.h>

#include <cstdlib>

#include "base/embedded.h"
#include "base/json.h"
#include "base/log.h"
#include "base/strings.h"
#include "config/manager.h"
#include "localapi/guards.h"
#include "localapi/page.h"
#include "runtimecontrol/endpoint_file.h"

TALVOR_DECLARE_EMBEDDED(settings_page)

namespace talvor::ui {

std::string_view EmbeddedSettingsPage() { return talvor::embedded::settings_page().front().data; }

// The path is the request path as received, so "/runtime" and "/runtimex" fail the prefix and are
// judged by the settings token like any other route.
bool IsControlPath(std::string_view path) {
  return path.size() > 8 && base::HasPrefix(path, "/runtime/");
}

std::string settingsHTMLWithToken(std::string_view page, std::string_view token) {
  return localapi::PageWithToken(page, "__TALVOR_SETTINGS_TOKEN__", token);
}

// clock_ is declared before launch_codes_, so it is already bound when the launch codes take it.
// callbacks_ starts as an empty record, so callbacks() never hands out a null pointer.
SettingsServer::SettingsServer(config::Manager& cfg, history::Log* hist,
                               std::optional<store::Issue> issue, SettingsServerOptions options)
    : cfg_(cfg),
      hist_(hist),
      history_issue_(std::move(issue)),
      options_(options),
      clock_(options.clock ? *options.clock : base::SystemClock()),
      launch_codes_(clock_),
      callbacks_(std::make_shared<Callbacks>()) {}

SettingsServer::~SettingsServer() { Stop(); }

base::Result<std::unique_ptr<SettingsServer>> StartSettingsServer(
    config::Manager& cfg, history::Log* hist, std::optional<store::Issue> issue,
    SettingsServerOptions options) {
  std::unique_ptr<SettingsServer> s(new SettingsServer(cfg, hist, std::move(issue), options));
  // Both tokens come from the same generator. If either cannot be made, the process exits instead
  // of returning an error.
  for (std::string* token : {&s->auth_token_, &s->control_token_}) {
    auto made = newSettingsAuthToken();
    if (!made.ok()) {
      base::Logf("ui: settings auth token: {}", made.error());
      std::exit(1);
    }
    *token = std::move(made).value();
  }
  // Routes are registered before the listener starts, so router_ is never changed while requests
  // are served.
  s->RegisterRoutes();
  // The handler and the issuer capture this raw pointer. Stop, which the destructor also calls,
  // clears the issuer and stops the listener.
  SettingsServer* p = s.get();
  // Port 0 lets the system pick a free port; url_ is built from the port the listener reports. The
  // same json_body_limit_ is later used by decodeJSON.
  auto server = localapi::Server::Start(
      0, [p](localapi::Request& r, localapi::Response& w) { p->Handle(r, w); },
      s->json_body_limit_, "ui: settings server");
  if (!server.ok()) return base::Errorf("ui: settings server listen: {}", server.error());
  s->server_ = std::move(server).value();
  s->url_ = "http://127.0.0.1:" + std::to_string(s->server_->port());

  // The endpoint file gets the URL, the control token and this process id. If it cannot be
  // written, the failure is only logged and the service keeps running.
  if (base::Error err = runtimecontrol::Save(cfg.Dir(), s->url_, s->control_token_,
                                             static_cast<int>(::getpid()))) {
    base::Logf("ui: publish runtime control: {}", err);
  }
  if (s->options_.window) {
    // The issued address is url_ + "/?launch=" + code, which Authorized accepts once, on GET /
    // only.
    s->options_.window->SetLaunchIssuer([p]() -> base::Result<std::string> {
      auto code = p->IssueLaunchCode();
      if (!code.ok()) return code.error();
      return p->url_ + "/?launch=" + code.value();
    });
  }
  base::Logf("ui: settings server at {}", s->url_);
  return s;
}

int SettingsServer::port() const { return server_ ? server_->port() : 0; }

void SettingsServer::RegisterRoutes() {
  router_.Handle("GET /", [this](localapi::Request& r, localapi::Response& w) { HandleRoot(r, w); });
  RegisterDesktopRoutes(router_, *this);
  router_.Handle("GET /navigation/consume", [this](localapi::Request& r, localapi::Response& w) {
    HandleConsumePendingNavigation(r, w);
  });
}

bool SettingsServer::Authorized(const localapi::Request& r) {
  // Control paths accept only the control token, so a settings token sent there gets 401, and the
  // reverse holds for every other path.
  if (IsControlPath(r.path)) {
    return localapi::TokenMatches(r.Header(kControlTokenHeader), control_token_);
  }
  if (localapi::TokenMatches(r.Header(kSettingsTokenHeader), auth_token_)) return true;
  // A browser tab's first load carries a launch code instead of the header.
  if (r.method == "GET" && r.path == "/") {
    const std::string_view code = localapi::LaunchCodeOf(r.query);
    // Spend consumes the code, so loading the same launch address a second time is refused. The
    // exact "GET" test makes HEAD / with a code fail too.
    return !code.empty() && launch_codes_.Spend(code);
  }
  return false;
}

void SettingsServer::Handle(localapi::Request& r, localapi::Response& w) {
  // Neither the token in the page nor transcripts in answers may stay in a browser's cache.
  w.SetHeader("Cache-Control", "no-store");
  if (!localapi::CheckRequest(r, w, port(), [this](const localapi::Request& q) {
        return Authorized(q);
      })) {
    return;
  }
  router_.Serve(r, w);
}

void SettingsServer::HandleRoot(localapi::Request&, localapi::Response& w) {
  w.SetHeader("Content-Type", "text/html; charset=utf-8");
  w.SetHeader("Referrer-Policy", "no-referrer");
  w.status = 200;
  // The token is injected on every response; options_.page, when set, replaces the embedded page.
  w.body = settingsHTMLWithToken(options_.page ? *options_.page : EmbeddedSettingsPage(), auth_token_);
}

void SettingsServer::HandleConsumePendingNavigation(localapi::Request&, localapi::Response& w) {
  base::json::Value v = base::json::Value::object();
  v["section"] = consumePendingSection();
  localapi::WriteJSON(w, v, "ui: GET /navigation/consume ");
}

std::string SettingsServer::consumePendingSection() {
  std::lock_guard lock(navigation_mu_);
  // exchange leaves the section empty, so each pending section is handed out once; the next read
  // returns "".
  return std::exchange(pending_section_, std::string());
}

base::Error SettingsServer::OpenWindow() {
  if (!options_.window) return {};
  return options_.window->Open(url_, auth_token_, "");
}

base::Error SettingsServer::OpenWindowSection(std::string_view section) {
  const std::string_view trimmed = base::TrimSpace(section);
  // A blank or whitespace-only section keeps the section already pending, but the window is still
  // opened with an empty section.
  if (!trimmed.empty()) {
    std::lock_guard lock(navigation_mu_);
    pending_section_ = std::string(trimmed);
  }
  if (!options_.window) return {};
  return options_.window->Open(url_, auth_token_, trimmed);
}

base::Result<std::string> SettingsServer::IssueLaunchCode() { return launch_codes_.Issue(); }

std::string SettingsServer::historyUnavailableMessage() const {
  // Without a message the generic text is returned, even when code or paths are set. The parts
  // follow in the order message, code, report, db.
  if (!history_issue_ || history_issue_->message.empty()) return "history unavailable";
  std::string out = history_issue_->message;
  if (!history_issue_->code.empty()) out += " code=" + history_issue_->code;
  if (!history_issue_->report_path.empty()) out += " report=" + history_issue_->report_path;
  if (!history_issue_->db_path.empty()) out += " db=" + history_issue_->db_path;
  return out;
}

base::Time SettingsServer::currentTime() const { return clock_.Now(); }

bool SettingsServer::decodeJSON(localapi::Response& w, const localapi::Request& r,
                                const localapi::JSONTarget& target) const {
  return localapi::decodeJSON(w, r, json_body_limit_, target);
}

std::shared_ptr<const SettingsServer::Callbacks> SettingsServer::callbacks() const {
  std::lock_guard lock(callbacks_mu_);
  return callbacks_;
}

void SettingsServer::Publish(const std::function<void(Callbacks&)>& change) {
  std::lock_guard lock(callbacks_mu_);
  // The copy, change and swap all happen under the mutex, so two setters running at once cannot
  // lose each other's fields. Readers holding the old pointer keep the old record.
  auto next = std::make_shared<Callbacks>(*callbacks_);
  change(*next);
  callbacks_ = std::move(next);
}

void SettingsServer::SetDictationControlFunc(DictationControlFunc fn) {
  // Capturing by reference is enough because Publish runs the change before it returns.
  Publish([&](Callbacks& c) { c.dictation = std::move(fn); });
}
void SettingsServer::SetModeControlFunc(ModeControlFunc fn) {
  Publish([&](Callbacks& c) { c.mode = std::move(fn); });
}
void SettingsServer::SetHotkeyCaptureFunc(std::function<void(bool)> fn) {
  Publish([&](Callbacks& c) { c.capture = std::move(fn); });
}
void SettingsServer::SetHistoryChangedFunc(std::function<void()> fn) {
  Publish([&](Callbacks& c) { c.history_changed = std::move(fn); });
}
void SettingsServer::SetModeResolutionFunc(std::function<appmode::Resolution()> fn) {
  Publish([&](Callbacks& c) { c.resolution = std::move(fn); });
}
void SettingsServer::SetTranscribeFunc(TranscribeFunc fn) {
  Publish([&](Callbacks& c) { c.transcribe = std::move(fn); });
}
void SettingsServer::SetWatchFolderReplayFunc(WatchFolderReplayFunc fn) {
  Publish([&](Callbacks& c) { c.watch_replay = std::move(fn); });
}
void SettingsServer::SetCleanupStateFuncs(std::function<bool()> get,
                                          std::function<base::Error(bool)> set) {
  Publish([&](Callbacks& c) {
    c.cleanup_get = std::move(get);
    c.cleanup_set = std::move(set);
  });
}
void SettingsServer::SetReprocessConfig(std::shared_ptr<const llm::Processor> client,
                                        std::string default_prompt, std::string provider,
                                        std::string model) {
  Publish([&](Callbacks& c) {
    c.llm_client = std::move(client);
    c.default_prompt = std::move(default_prompt);
    c.llm_provider = std::move(provider);
    c.llm_model = std::move(model);
  });
}

void SettingsServer::Stop() {
  {
    std::lock_guard lock(stop_mu_);
    // The flag is checked and set under stop_mu_, so a second or concurrent call returns here and
    // the window's Close runs only once.
    if (stopped_) return;
    stopped_ = true;
  }
  // The issuer is removed first because its lambda holds a raw pointer to this object.
  if (options_.window) options_.window->SetLaunchIssuer(nullptr);
  if (server_) server_->Stop();
  if (base::Error err = runtimecontrol::Clear(cfg_.Dir())) {
    base::Logf("ui: clear runtime control: {}", err);
  }
  if (options_.window) options_.window->Close();
}

}  // namespace talvor::ui
