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
#include "ui/config_routes.h"
#include "ui/collection_routes.h"
#include "ui/control_routes.h"
#include "ui/desktop_routes.h"
#include "ui/history_routes.h"
#include "ui/job_routes.h"
#include "ui/model_routes.h"
#include "ui/package_routes.h"
#include "ui/semantic_routes.h"

TALVOR_DECLARE_EMBEDDED(settings_page)

namespace talvor::ui {

std::string_view EmbeddedSettingsPage() { return talvor::embedded::settings_page().front().data; }

bool IsControlPath(std::string_view path) {
  return path.size() > 8 && base::HasPrefix(path, "/runtime/");
}

std::string settingsHTMLWithToken(std::string_view page, std::string_view token) {
  return localapi::PageWithToken(page, "__TALVOR_SETTINGS_TOKEN__", token);
}

SettingsServer::SettingsServer(config::Manager& cfg, history::Log* hist,
                               std::optional<store::Issue> issue, SettingsServerOptions options)
    : cfg_(cfg),
      hist_(hist),
      history_issue_(std::move(issue)),
      options_(options),
      clock_(options.clock ? *options.clock : base::SystemClock()),
      launch_codes_(clock_),
      capture_flag_(options.timers ? *options.timers : base::SystemTimers()),
      callbacks_(std::make_shared<Callbacks>()) {}

SettingsServer::~SettingsServer() { Stop(); }

base::Result<std::unique_ptr<SettingsServer>> StartSettingsServer(
    config::Manager& cfg, history::Log* hist, std::optional<store::Issue> issue,
    SettingsServerOptions options) {
  std::unique_ptr<SettingsServer> s(new SettingsServer(cfg, hist, std::move(issue), options));
  for (std::string* token : {&s->auth_token_, &s->control_token_}) {
    auto made = newSettingsAuthToken();
    if (!made.ok()) {
      base::Logf("ui: settings auth token: {}", made.error());
      std::exit(1);
    }
    *token = std::move(made).value();
  }
  s->RegisterRoutes();
  SettingsServer* p = s.get();
  auto server = localapi::Server::Start(
      0, [p](localapi::Request& r, localapi::Response& w) { p->Handle(r, w); },
      s->json_body_limit_, "ui: settings server");
  if (!server.ok()) return base::Errorf("ui: settings server listen: {}", server.error());
  s->server_ = std::move(server).value();
  s->url_ = "http://127.0.0.1:" + std::to_string(s->server_->port());

  if (base::Error err = runtimecontrol::Save(cfg.Dir(), s->url_, s->control_token_,
                                             static_cast<int>(::getpid()))) {
    base::Logf("ui: publish runtime control: {}", err);
  }
  if (s->options_.window) {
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
  using RouteFn = void (*)(SettingsServer&, localapi::Request&, localapi::Response&);
  const auto add = [this](std::string_view pattern, RouteFn fn) {
    router_.Handle(pattern,
                   [this, fn](localapi::Request& r, localapi::Response& w) { fn(*this, r, w); });
  };
  // In the designed order, one line per route.
  router_.Handle("GET /", [this](localapi::Request& r, localapi::Response& w) { HandleRoot(r, w); });
  add("GET /config", handleGetConfig);
  add("GET /runtime/dictation", handleGetRuntimeDictation);
  add("POST /runtime/dictation", handlePostRuntimeDictation);
  add("GET /runtime/mode", handleGetRuntimeMode);
  add("POST /runtime/mode", handlePostRuntimeMode);
  add("GET /runtime/cleanup", handleGetRuntimeCleanup);
  add("POST /runtime/cleanup", handlePostRuntimeCleanup);
  add("POST /config", handlePostConfig);
  add("POST /ui/preferences", handlePostUIPreferences);
  add("POST /llm/cleanup", handlePostCleanupState);
  add("POST /config/export/save", handleSaveConfigExport);
  add("POST /config/import/preview", handlePreviewConfigImport);
  add("POST /config/import/apply", handleApplyConfigImport);
  add("POST /rule-packages/export/save", handleSaveRulePackageExport);
  add("POST /rule-packages/import/preview", handlePreviewRulePackageImport);
  add("POST /rule-packages/install", handleInstallRulePackage);
  add("POST /rule-packages/{id}/toggle", handleToggleRulePackage);
  add("DELETE /rule-packages/{id}", handleDeleteRulePackage);
  add("POST /mode-packages/export/save", handleSaveModePackageExport);
  add("POST /mode-packages/import/preview", handlePreviewModePackageImport);
  add("POST /mode-packages/install", handleInstallModePackage);
  add("POST /mode-packages/{id}/toggle", handleToggleModePackage);
  add("POST /mode-packages/{id}/activation", handleUpdateModePackageActivation);
  add("DELETE /mode-packages/{id}/activation", handleResetModePackageActivation);
  add("DELETE /mode-packages/{id}", handleDeleteModePackage);
  add("GET /models", handleModels);
  add("DELETE /models/{id}", handleDeleteModel);
  add("GET /languages", handleLanguages);
  add("GET /app-info", handleAppInfo);
  add("POST /cli/install-path", handleInstallCLIPath);
  add("POST /logs/open", handleOpenLogsFolder);
  add("GET /launch-on-login", handleGetLaunchOnLogin);
  add("POST /launch-on-login", handleSetLaunchOnLogin);
  add("GET /installed-apps", handleInstalledApps);
  add("GET /installed-app-icon", handleInstalledAppIcon);
  add("POST /automation/open", handleOpenAutomationSettings);
  add("POST /pick-folder", handlePickFolder);
  add("GET /builtin-modes", handleBuiltinModes);
  add("GET /mode-resolution", handleModeResolution);
  router_.Handle("GET /navigation/consume", [this](localapi::Request& r, localapi::Response& w) {
    HandleConsumePendingNavigation(r, w);
  });
  add("GET /history", handleGetHistory);
  add("GET /history/usage", handleGetHistoryUsage);
  add("GET /history/export", handleExportHistory);
  add("POST /history/export/save", handleSaveHistoryExport);
  add("GET /history/status", handleGetHistoryStatus);
  add("GET /collections", handleListCollections);
  add("POST /collections", handleCreateCollection);
  add("POST /collections/inbox/review", handleReviewInbox);
  add("POST /collections/export/save", handleSaveCollectionsExport);
  add("PATCH /collections/{id}", handleUpdateCollection);
  add("DELETE /collections/{id}", handleDeleteCollection);
  add("GET /collections/{id}/items", handleGetCollectionItems);
  add("POST /collections/{id}/items", handleAddCollectionItems);
  add("DELETE /collections/{id}/items", handleRemoveCollectionItems);
  add("GET /collections/{id}/summary", handleGetCollectionSummary);
  add("POST /collections/{id}/summary", handleGenerateCollectionSummary);
  add("GET /collections/{id}/related", handleGetRelatedCollections);
  add("GET /collections/{id}/semantic-profile", handleGetCollectionSemanticProfile);
  add("GET /collection-rules", handleListCollectionRules);
  add("POST /collection-rules", handleCreateCollectionRule);
  add("PATCH /collection-rules/{id}", handleUpdateCollectionRule);
  add("DELETE /collection-rules/{id}", handleDeleteCollectionRule);
  add("POST /llm/ollama/diagnose", handleDiagnoseOllama);
  add("POST /llm/models/refresh", handleRefreshLLMModels);
  add("GET /watch-folders/status", handleGetWatchFolderStatus);
  add("POST /watch-folders/{id}/replay", handleReplayWatchFolder);
  add("GET /watch-folders/replay/{id}", handleGetReplayJob);
  add("DELETE /history", handleDeleteHistory);
  add("DELETE /history/{id}", handleDeleteHistoryEntry);
  add("GET /history/{id}/compare", handleGetHistoryComparison);
  add("GET /history/{id}/related", handleGetRelatedHistory);
  add("GET /history/{id}/semantic-related", handleGetSemanticRelatedHistory);
  add("GET /history/{id}/collection-suggestions", handleGetCollectionSuggestions);
  add("POST /history/{id}/collection-rules/preview", handlePreviewHistoryCollectionRules);
  add("POST /history/{id}/collection-rules/apply", handleApplyHistoryCollectionRules);
  add("POST /history/{id}/reprocess", handleReprocessHistory);
  add("POST /transcribe", handleTranscribe);
  add("GET /transcribe/{id}", handleGetTranscribeJob);
  add("POST /hotkey-capture", handleHotkeyCapture);
  add("GET /semantic/status", handleGetSemanticStatus);
  add("POST /semantic/rebuild", handleRebuildSemanticIndex);
  add("GET /semantic/search", handleSemanticSearch);
}

bool SettingsServer::Authorized(const localapi::Request& r) {
  if (IsControlPath(r.path)) {
    return localapi::TokenMatches(r.Header(kControlTokenHeader), control_token_);
  }
  if (localapi::TokenMatches(r.Header(kSettingsTokenHeader), auth_token_)) return true;
  // A browser tab's first load carries a launch code instead of the header.
  if (r.method == "GET" && r.path == "/") {
    const std::string_view code = localapi::LaunchCodeOf(r.query);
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
  w.body = settingsHTMLWithToken(options_.page ? *options_.page : EmbeddedSettingsPage(), auth_token_);
}

void SettingsServer::HandleConsumePendingNavigation(localapi::Request&, localapi::Response& w) {
  base::json::Value v = base::json::Value::object();
  v["section"] = consumePendingSection();
  localapi::WriteJSON(w, v, "ui: GET /navigation/consume ");
}

std::string SettingsServer::consumePendingSection() {
  std::lock_guard lock(navigation_mu_);
  return std::exchange(pending_section_, std::string());
}

base::Error SettingsServer::OpenWindow() {
  if (!options_.window) return {};
  return options_.window->Open(url_, auth_token_, "");
}

base::Error SettingsServer::OpenWindowSection(std::string_view section) {
  const std::string_view trimmed = base::TrimSpace(section);
  if (!trimmed.empty()) {
    std::lock_guard lock(navigation_mu_);
    pending_section_ = std::string(trimmed);
  }
  if (!options_.window) return {};
  return options_.window->Open(url_, auth_token_, trimmed);
}

base::Result<std::string> SettingsServer::IssueLaunchCode() { return launch_codes_.Issue(); }

std::string SettingsServer::historyUnavailableMessage() const {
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
  auto next = std::make_shared<Callbacks>(*callbacks_);
  change(*next);
  callbacks_ = std::move(next);
}

void SettingsServer::SetDictationControlFunc(DictationControlFunc fn) {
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
    if (stopped_) return;
    stopped_ = true;
  }
  if (options_.window) options_.window->SetLaunchIssuer(nullptr);
  if (server_) server_->Stop();
  // A page that was capturing a shortcut can no longer say it ended.
  capture_flag_.Release();
  if (base::Error err = runtimecontrol::Clear(cfg_.Dir())) {
    base::Logf("ui: clear runtime control: {}", err);
  }
  if (options_.window) options_.window->Close();
}

}  // namespace talvor::ui
