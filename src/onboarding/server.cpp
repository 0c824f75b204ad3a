#include "onboarding/server.h"

#include "base/json.h"
#include "base/log.h"
#include "config/manager.h"
#include "config/state.h"
#include "config/state_update.h"
#include "hotkey/accessibility.h"
#include "localapi/guards.h"
#include "localapi/http_types.h"
#include "localapi/page.h"
#include "models/catalog.h"
#include "models/download.h"
#include "onboarding/paths.h"
#include "webpages/pages.h"

#ifndef TALVOR_WEBSITE_URL
// Left empty when the build does not define it, and /status passes it on as website_url.
#define TALVOR_WEBSITE_URL ""
#endif

namespace talvor::onboarding {

using localapi::Request;
using localapi::Response;

std::string_view EmbeddedOnboardingPage() { return webpages::OnboardingPage(); }

// options_ is moved in before launch_codes_ and capture_flag_ read its clock and timers, which
// relies on options_ being declared before them. callbacks_ starts as an empty set, so callbacks()
// never returns null.
Server::Server(config::Manager& cfg, ListDevicesFunc list, ApplyDeviceFunc apply,
               CapturerStateFunc state, RunOptions options)
    : cfg_(cfg),
      list_devices_(std::move(list)),
      apply_device_(std::move(apply)),
      capturer_state_(std::move(state)),
      options_(std::move(options)),
      launch_codes_(options_.clock ? *options_.clock : base::SystemClock()),
      capture_flag_(options_.timers ? *options_.timers : base::SystemTimers()),
      callbacks_(std::make_shared<Callbacks>()) {}

Server::~Server() {
  // Stopping first means no request can add a download worker after the list is taken.
  Stop();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(download_mu_);
    workers.swap(download_workers_);
  }
  // Joined outside download_mu_, because each worker locks it to record its progress and result.
  for (std::thread& t : workers) t.join();
}

base::Result<std::unique_ptr<Server>> Run(config::Manager& cfg, ListDevicesFunc list_devices,
                                          ApplyDeviceFunc apply_device,
                                          CapturerStateFunc capturer_state, RunOptions options) {
  // s owns the Server from here on. An early return destroys it, and the destructor copes with
  // server_ still being empty.
  std::unique_ptr<Server> s(new Server(cfg, std::move(list_devices), std::move(apply_device),
                                       std::move(capturer_state), std::move(options)));
  // The token exists before any route or listener, so no request can arrive before there is a
  // token to check.
  auto token = localapi::NewToken();
  if (!token.ok()) return base::Wrap(token.error(), "onboarding: token");
  s->token_ = std::move(token).value();
  s->RegisterRoutes();
  Server* p = s.get();
  // Port 0 lets the system pick a free port. The handler holds a raw pointer, which stays valid
  // because the Server stops the listener before it is destroyed.
  auto server = localapi::Server::Start(
      0, [p](Request& r, Response& w) { p->Handle(r, w); }, s->json_body_limit_,
      "onboarding: server");
  if (!server.ok()) return base::Errorf("onboarding: listen: {}", server.error());
  s->server_ = std::move(server).value();
  // The URL is built from the port actually bound.
  s->url_ = "http://127.0.0.1:" + std::to_string(s->server_->port());
  if (s->options_.window) {
    // The window fetches a URL carrying a fresh launch code, which Authorized accepts on GET / in
    // place of the token header.
    s->options_.window->SetLaunchIssuer([p]() -> base::Result<std::string> {
      auto code = p->IssueLaunchCode();
      if (!code.ok()) return code.error();
      return p->url_ + "/?launch=" + code.value();
    });
  }
  base::Logf("onboarding: server at {}", s->url_);
  return s;
}

// Returns 0 before the listener exists.
int Server::port() const { return server_ ? server_->port() : 0; }

void Server::Stop() {
  {
    std::lock_guard lock(stop_mu_);
    // stopped_, guarded by stop_mu_, makes the shutdown run once no matter how many callers reach
    // it, including the destructor and the completion thread.
    if (!stopped_) {
      stopped_ = true;
      if (server_) server_->Stop();
      // A page closed mid-capture must not leave the hotkeys suspended.
      capture_flag_.Release();
      if (options_.window) {
        options_.window->SetLaunchIssuer(nullptr);
        options_.window->Close();
      }
    }
  }
  std::thread worker;
  {
    std::lock_guard lock(stop_worker_mu_);
    // The completion thread calls Stop itself and cannot join itself. Its handle then stays
    // joinable until the destructor's Stop joins it.
    if (stop_worker_.joinable() && stop_worker_.get_id() != std::this_thread::get_id()) {
      worker = std::move(stop_worker_);
    }
  }
  if (worker.joinable()) worker.join();
}

base::Error Server::OpenWindow() {
  // Without a window, this is a successful no-op.
  if (!options_.window) return {};
  return options_.window->Open(url_, token_, "");
}

void Server::CloseWindow() {
  if (options_.window) options_.window->Close();
}

base::Result<std::string> Server::IssueLaunchCode() { return launch_codes_.Issue(); }

void Server::SetCapturerToggleFunc(std::function<base::Error()> fn) {
  std::lock_guard lock(callbacks_mu_);
  // Copy on write: each setter publishes a new set, so a handler holding an older snapshot keeps
  // using it unchanged.
  auto next = std::make_shared<Callbacks>(*callbacks_);
  next->toggle = std::move(fn);
  callbacks_ = std::move(next);
}

void Server::SetHotkeyCaptureFunc(std::function<void(bool)> fn) {
  std::lock_guard lock(callbacks_mu_);
  auto next = std::make_shared<Callbacks>(*callbacks_);
  next->capture = std::move(fn);
  callbacks_ = std::move(next);
}

std::shared_ptr<const Server::Callbacks> Server::callbacks() const {
  std::lock_guard lock(callbacks_mu_);
  // The shared pointer is handed out under the lock, so callers can invoke the callbacks without
  // holding the lock.
  return callbacks_;
}

bool Server::Authorized(const Request& r) {
  if (localapi::TokenMatches(r.Header(kTokenHeader), token_)) return true;
  // A browser tab's first load carries a launch code instead of the header.
  if (r.method == "GET" && r.path == "/") {
    const std::string_view code = localapi::LaunchCodeOf(r.query);
    // An empty code is refused before Spend is asked.
    return !code.empty() && launch_codes_.Spend(code);
  }
  return false;
}

void Server::Handle(Request& r, Response& w) {
  // Set before the checks, so rejections carry it too.
  w.SetHeader("Cache-Control", "no-store");
  // When CheckRequest refuses a request, it has already written the response.
  if (!localapi::CheckRequest(r, w, port(), [this](const Request& q) { return Authorized(q); })) {
    return;
  }
  router_.Serve(r, w);
}

bool Server::DecodeJSON(Response& w, const Request& r, const localapi::JSONTarget& target) const {
  return localapi::decodeJSON(w, r, json_body_limit_, target);
}

void Server::RegisterRoutes() {
  // bind adapts a member handler to the router's callback. Each pattern names the method and the
  // path.
  auto bind = [this](std::string_view pattern, void (Server::*fn)(Request&, Response&)) {
    router_.Handle(pattern, [this, fn](Request& r, Response& w) { (this->*fn)(r, w); });
  };
  bind("GET /", &Server::HandleRoot);
  bind("GET /models", &Server::HandleModels);
  bind("GET /status", &Server::HandleStatus);
  bind("GET /devices", &Server::HandleDevices);
  bind("GET /hotkeys", &Server::HandleHotkeys);
  bind("GET /capturer-state", &Server::HandleCapturerState);
  bind("POST /accessibility/open", &Server::HandleAccessibilityOpen);
  bind("POST /microphone/request", &Server::HandleMicrophoneRequest);
  bind("POST /capturer-toggle", &Server::HandleCapturerToggle);
  bind("POST /choose", &Server::HandleChoose);
  bind("POST /choose/clear", &Server::HandleChooseClear);
  bind("POST /activate-path", &Server::HandleActivatePath);
  bind("POST /install", &Server::HandleInstall);
  bind("POST /device", &Server::HandleDevice);
  bind("POST /hotkeys", &Server::HandleSetHotkeys);
  bind("POST /hotkey-capture", &Server::HandleHotkeyCapture);
  bind("POST /complete", &Server::HandleComplete);
}

proc::Runner& Server::runner() const {
  return options_.runner ? *options_.runner : proc::SystemRunner();
}

bool Server::AccessibilityGranted() const {
  const auto& fn = options_.permissions.accessibility;
  return fn ? fn() : hotkey::AccessibilityTrusted();
}

std::string Server::MicrophoneStatus() const {
  const auto& fn = options_.permissions.microphone_status;
  return fn ? fn() : std::string(audio::CurrentPermissionStatus());
}

// Downloads.

DownloadState Server::downloadStateOf(std::string_view model_id) const {
  // An id that was never downloaded yields a default-constructed state. A copy is returned, so the
  // caller never holds the lock.
  std::lock_guard lock(download_mu_);
  auto it = downloads_.find(model_id);
  return it == downloads_.end() ? DownloadState{} : it->second;
}

bool Server::beginDownload(const std::string& model_id) {
  std::lock_guard lock(download_mu_);
  // Check and set happen under one lock, so of two concurrent installs for a model only the first
  // starts a worker. A new attempt clears the last error and the progress.
  DownloadState& st = downloads_[model_id];
  if (st.downloading) return false;
  st = {true, 0, ""};
  return true;
}

void Server::downloadModel(const std::string& model_id) {
  // Each progress report takes the lock briefly, while the download itself runs unlocked.
  auto progress = [this, model_id](double fraction) {
    std::lock_guard lock(download_mu_);
    downloads_[model_id].progress = fraction;
  };
  const std::string dir = cfg_.ModelsDir();
  base::Error err = options_.download ? options_.download(model_id, dir, progress)
                                      : models::DownloadWithProgress(model_id, dir, progress);
  std::lock_guard lock(download_mu_);
  DownloadState& st = downloads_[model_id];
  st.downloading = false;
  // A failure keeps the last reported progress next to the error. Success pins the progress at 1.
  if (err) {
    st.err = err.message();
  } else {
    st.progress = 1;
    st.err.clear();
  }
}

base::json::Value Server::modelChoices() const {
  base::json::Value list = base::json::Value::array();
  for (const OnboardingPath& p : Paths()) {
    // Each path reads its state separately, so the list is not one atomic snapshot.
    const DownloadState st = downloadStateOf(p.model_id);
    base::json::Value c = base::json::Value::object();
    c["id"] = p.id;
    c["title"] = p.title;
    c["description"] = p.description;
    c["model_id"] = p.model_id;
    c["model_installed"] = modelInstalled(cfg_, p.model_id);
    c["model_downloading"] = st.downloading;
    c["model_download_progress"] = st.progress;
    if (!st.err.empty()) c["model_download_error"] = st.err;
    list.push_back(std::move(c));
  }
  return list;
}

// Routes.

void Server::HandleRoot(Request&, Response& w) {
  w.SetHeader("Content-Type", "text/html; charset=utf-8");
  // Keeps the page address, which may carry ?launch=, out of Referer headers.
  w.SetHeader("Referrer-Policy", "no-referrer");
  w.status = 200;
  // The token replaces the placeholder in the page, so the page can send it with its later
  // requests.
  w.body = localapi::PageWithToken(options_.page ? *options_.page : EmbeddedOnboardingPage(),
                                   "__TALVOR_ONBOARDING_TOKEN__", token_);
}

void Server::HandleModels(Request&, Response& w) {
  base::json::Value list = base::json::Value::array();
  for (const models::Definition& d : models::Definitions()) {
    base::json::Value e = base::json::Value::object();
    e["id"] = d.id;
    e["display_name"] = d.display_name;
    e["approx_bytes"] = d.approx_bytes;
    e["english_only"] = d.english_only;
    // Sent as null rather than [] when the model lists no allowed languages.
    e["allowed_languages"] = nullptr;
    if (!d.allowed_languages.empty()) e["allowed_languages"] = d.allowed_languages;
    e["supports_translate"] = d.supports_translate;
    e["recommended_for"] = d.recommended_for;
    e["group"] = d.group;
    e["sort_order"] = d.sort_order;
    e["advanced"] = d.advanced;
    e["language_policy"] = d.language_policy;
    e["onboarding_path"] = d.onboarding_path;
    list.push_back(std::move(e));
  }
  localapi::WriteJSON(w, list, "onboarding: GET /models ");
}

void Server::HandleStatus(Request&, Response& w) {
  auto st = config::LoadState(cfg_.Dir());
  if (!st.ok()) return localapi::WriteError(w, 500, st.error().message());
  base::json::Value v = base::json::Value::object();
  // The page treats onboarding as needed while the version is 0 or below.
  v["needed"] = st.value().onboarding_version <= 0;
  v["version"] = st.value().onboarding_version;
  v["build_channel"] = "release";
  v["website_url"] = TALVOR_WEBSITE_URL;
  v["accessibility_granted"] = AccessibilityGranted();
  v["microphone_granted"] = MicrophoneStatus() == "authorized";
  v["microphone_status"] = MicrophoneStatus();
  v["selected_path"] = st.value().onboarding_model_path;
  v["recommended_path"] = kRecommendedPath;
  v["choices"] = modelChoices();
  localapi::WriteJSON(w, v, "onboarding: GET /status ");
}

void Server::HandleDevices(Request&, Response& w) {
  auto st = config::LoadState(cfg_.Dir());
  if (!st.ok()) return localapi::WriteError(w, 500, st.error().message());
  // "Default" always comes first, ahead of the listed devices.
  base::json::Value devices = base::json::Value::array({"Default"});
  if (list_devices_) {
    for (const std::string& name : list_devices_()) devices.push_back(name);
  }
  base::json::Value v = base::json::Value::object();
  v["devices"] = std::move(devices);
  // An empty stored device is shown as "Default".
  v["selected"] = st.value().last_device.empty() ? "Default" : st.value().last_device;
  localapi::WriteJSON(w, v, "onboarding: GET /devices ");
}

void Server::HandleDevice(Request& r, Response& w) {
  std::string name;
  if (!DecodeJSON(w, r, {"onboarding.deviceRequest",
                         [&](base::json::ObjectReader& rd) { rd.Field("name", name); }})) {
    return;
  }
  // The device is applied before it is stored, so a device that fails to apply is not saved.
  if (apply_device_) {
    if (base::Error err = apply_device_(name)) return localapi::WriteError(w, 400, err.message());
  }
  base::Error err = config::UpdateState(cfg_.Dir(), [&](config::State& st) {
    // "Default" is stored as an empty name.
    st.last_device = name == "Default" ? "" : name;
  });
  if (err) return localapi::WriteError(w, 500, err.message());
  localapi::WriteEmpty(w);
}

void Server::HandleHotkeys(Request&, Response& w) {
  const config::WebConfig wc = cfg_.WebConfig();
  base::json::Value v = base::json::Value::object();
  v["toggle"] = wc.hotkey_toggle;
  v["push_to_talk"] = wc.hotkey_push_to_talk;
  v["cancel"] = wc.hotkey_cancel;
  v["mode"] = wc.hotkey_mode;
  localapi::WriteJSON(w, v, "onboarding: GET /hotkeys ");
}

void Server::HandleSetHotkeys(Request& r, Response& w) {
  std::string toggle, push_to_talk, cancel, mode;
  if (!DecodeJSON(w, r, {"onboarding.hotkeysRequest", [&](base::json::ObjectReader& rd) {
                           rd.Field("toggle", toggle);
                           rd.Field("push_to_talk", push_to_talk);
                           rd.Field("cancel", cancel);
                           rd.Field("mode", mode);
                         }})) {
    return;
  }
  // All four hotkeys are replaced together from the request.
  config::WebConfig wc = cfg_.WebConfig();
  wc.hotkey_toggle = toggle;
  wc.hotkey_push_to_talk = push_to_talk;
  wc.hotkey_cancel = cancel;
  wc.hotkey_mode = mode;
  // The write validates the combinations and reloads, so the runtime re-registers them.
  if (base::Error err = cfg_.WriteWebConfig(wc)) return localapi::WriteError(w, 400, err.message());
  localapi::WriteEmpty(w);
}

void Server::HandleHotkeyCapture(Request& r, Response& w) {
  bool active = false;
  if (!DecodeJSON(w, r, {"onboarding.hotkeyCaptureRequest",
                         [&](base::json::ObjectReader& rd) { rd.Field("active", active); }})) {
    return;
  }
  // Passes the capture callback from the current snapshot.
  capture_flag_.Set(active, callbacks()->capture);
  localapi::WriteEmpty(w);
}

void Server::HandleCapturerState(Request&, Response& w) {
  base::json::Value v = base::json::Value::object();
  // Reports "idle" when no state function was given.
  v["state"] = capturer_state_ ? capturer_state_() : std::string("idle");
  localapi::WriteJSON(w, v, "onboarding: GET /capturer-state ");
}

void Server::HandleCapturerToggle(Request&, Response& w) {
  auto c = callbacks();
  // Answers 503 until a toggle function is set, and 409 when the toggle refuses.
  if (!c->toggle) return localapi::WriteError(w, 503, "capturer toggle unavailable");
  if (base::Error err = c->toggle()) return localapi::WriteError(w, 409, err.message());
  localapi::WriteEmpty(w);
}

void Server::HandleAccessibilityOpen(Request&, Response& w) {
  const auto& fn = options_.permissions.open_accessibility;
  base::Error err = fn ? fn() : hotkey::OpenAccessibilitySettings(runner());
  if (err) return localapi::WriteError(w, 500, err.message());
  localapi::WriteEmpty(w);
}

void Server::HandleMicrophoneRequest(Request&, Response& w) {
  const Permissions& p = options_.permissions;
  const std::string status = MicrophoneStatus();
  base::Error err;
  // When access is denied or restricted, the settings are opened instead of asking again.
  if (status == "denied" || status == "restricted") {
    err = p.open_microphone ? p.open_microphone() : audio::OpenMicrophoneSettings(runner());
  } else {
    // Otherwise the permission request is made, and only its error is kept.
    err = (p.request_microphone ? p.request_microphone() : audio::RequestPermission()).err;
  }
  if (err) return localapi::WriteError(w, 500, err.message());
  localapi::WriteEmpty(w);
}

void Server::HandleChoose(Request& r, Response& w) {
  std::string path;
  if (!DecodeJSON(w, r, {"onboarding.chooseRequest",
                         [&](base::json::ObjectReader& rd) { rd.Field("path", path); }})) {
    return;
  }
  if (base::Error err = SelectPath(cfg_, path)) return localapi::WriteError(w, 400, err.message());
  localapi::WriteEmpty(w);
}

void Server::HandleChooseClear(Request&, Response& w) {
  if (base::Error err = ClearPath(cfg_)) return localapi::WriteError(w, 500, err.message());
  localapi::WriteEmpty(w);
}

// status 0 means the stored path exists and its model is installed, and path then holds its id.
// Otherwise status and message go back to the client.
Server::PathCheck Server::CheckStoredPath() const {
  auto st = config::LoadState(cfg_.Dir());
  if (!st.ok()) return {500, st.error().message(), ""};
  const OnboardingPath* p = FindPath(st.value().onboarding_model_path);
  if (!p) return {400, "onboarding path has not been selected", ""};
  if (!modelInstalled(cfg_, p->model_id)) {
    return {400, "install the selected model before continuing", ""};
  }
  return {0, "", std::string(p->id)};
}

void Server::HandleActivatePath(Request&, Response& w) {
  // Applies the path without completing onboarding.
  const PathCheck check = CheckStoredPath();
  if (check.status) return localapi::WriteError(w, check.status, check.message);
  if (base::Error err = ApplyPath(cfg_, check.path)) {
    return localapi::WriteError(w, 400, err.message());
  }
  localapi::WriteEmpty(w);
}

void Server::HandleInstall(Request& r, Response& w) {
  std::string path;
  if (!DecodeJSON(w, r, {"onboarding.installRequest",
                         [&](base::json::ObjectReader& rd) { rd.Field("path", path); }})) {
    return;
  }
  const OnboardingPath* p = FindPath(path);
  if (!p) return localapi::WriteError(w, 400, "unknown onboarding path");
  const std::string model_id(p->model_id);
  // An installed model gets an empty success answer and no download.
  if (modelInstalled(cfg_, model_id)) return localapi::WriteEmpty(w);
  // When a download for this model is already running, no second worker starts, but the answer is
  // still 202.
  if (beginDownload(model_id)) {
    std::lock_guard lock(download_mu_);
    // The worker is registered under the lock, so the destructor joins it.
    download_workers_.emplace_back([this, model_id] { downloadModel(model_id); });
  }
  w.status = 202;
}

void Server::HandleComplete(Request&, Response& w) {
  // The steps run in order: both permissions, then the stored path and its installed model, then
  // the configuration, and only then the version. A failure at any step leaves the later steps
  // undone.
  if (!AccessibilityGranted()) {
    return localapi::WriteError(w, 400, "accessibility access must be granted before continuing");
  }
  if (MicrophoneStatus() != "authorized") {
    return localapi::WriteError(w, 400, "microphone access must be granted before continuing");
  }
  const PathCheck check = CheckStoredPath();
  if (check.status) return localapi::WriteError(w, check.status, check.message);
  if (base::Error err = ApplyPath(cfg_, check.path)) {
    return localapi::WriteError(w, 400, err.message());
  }
  if (base::Error err = Complete(cfg_.Dir())) return localapi::WriteError(w, 400, err.message());
  localapi::WriteEmpty(w);
  // Stop waits for this request, so the answer goes out before the port closes.
  std::lock_guard lock(stop_worker_mu_);
  // Only the first completion starts the stop thread. Stop runs on its own thread because this
  // handler runs inside the server it stops.
  if (!stop_worker_.joinable()) stop_worker_ = std::thread([this] { Stop(); });
}

}  // namespace talvor::onboarding
