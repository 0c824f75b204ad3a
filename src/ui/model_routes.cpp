/*
 * Handlers for the settings server's model, language, Ollama diagnosis and LLM model refresh
 * routes, building JSON answers from the catalog, local files and config. The catalog listing
 * joins each catalog definition with its local file state under the models directory and its usage
 * in config. Deletion checks that same usage and download state before deleting, and answers with
 * the refreshed catalog. The refresh handler asks providerModelRequest for a backend's request and
 * contacts the provider only when that gave no error and no missing credential.
 */
#include "ui/model_routes.h"

#include <stop_token>

#include "base/log.h"
#include "base/quote.h"
#include "base/strings.h"
#include "base/time.h"
#include "config/manager.h"
#include "languages/languages.h"
#include "llm/ollama.h"
#include "models/catalog.h"
#include "models/state.h"
#include "ui/settings_server.h"

namespace talvor::ui {
namespace {

using base::json::Value;

// An empty list becomes JSON null rather than an empty array; the languages test expects null when
// a language has no aliases.
Value TextsOrNull(const std::vector<std::string>& texts) {
  if (texts.empty()) return nullptr;
  return Value(texts);
}

// Keys are written in a fixed order that the catalog test checks one by one. file_bytes,
// delete_block_reason and watch_folder_refs appear only when there is something to report.
Value CatalogRow(const models::Definition& def, const models::LocalModelState& local,
                 const config::ModelUsage& usage) {
  Value v = Value::object();
  v["id"] = def.id;
  v["display_name"] = def.display_name;
  v["approx_bytes"] = def.approx_bytes;
  v["english_only"] = def.english_only;
  v["allowed_languages"] = TextsOrNull(def.allowed_languages);
  v["supports_translate"] = def.supports_translate;
  v["recommended_for"] = def.recommended_for;
  v["group"] = def.group;
  v["sort_order"] = def.sort_order;
  v["advanced"] = def.advanced;
  v["language_policy"] = def.language_policy;
  v["onboarding_path"] = def.onboarding_path;
  v["installed"] = local.installed;
  if (local.size != 0) v["file_bytes"] = local.size;
  v["downloading"] = local.downloading;
  // Progress reads 0 unless a download is running.
  v["download_progress"] = local.downloading ? local.progress : 0.0;
  v["current"] = usage.current;
  // A running download blocks deletion even when config usage does not. Its message is used only
  // when usage gives no reason of its own.
  v["delete_blocked"] = usage.DeleteBlocked() || local.downloading;
  std::string reason = usage.DeleteBlockReason();
  if (reason.empty() && local.downloading) reason = kModelDownloadingMessage;
  if (!reason.empty()) v["delete_block_reason"] = reason;
  if (!usage.watch_folders.empty()) {
    Value refs = Value::array();
    for (const config::ModelWatchFolderRef& ref : usage.watch_folders) {
      Value item = Value::object();
      item["id"] = ref.id;
      item["name"] = ref.name;
      refs.push_back(std::move(item));
    }
    v["watch_folder_refs"] = std::move(refs);
  }
  return v;
}

Value RefreshAnswer(std::string_view backend, std::string_view provider_id,
                    std::string_view status, std::string_view message) {
  Value v = Value::object();
  v["backend"] = backend;
  v["provider_id"] = provider_id;
  v["status"] = status;
  if (!message.empty()) v["message"] = message;
  v["credential_required"] = status == kStatusCredentialRequired;
  return v;
}

}  // namespace

Value modelCatalogEntries(const SettingsServer& s) {
  const std::string dir = s.cfg().ModelsDir();
  Value rows = Value::array();
  for (const models::Definition& def : models::Definitions()) {
    models::LocalModelState local;
    // A failed state lookup keeps the default-constructed state instead of failing the list, so
    // every catalog model still gets a row.
    if (auto st = models::LocalState(dir, def.id); st.ok()) local = std::move(st).value();
    rows.push_back(CatalogRow(def, local, s.cfg().ModelUsage(def.id)));
  }
  return rows;
}

void handleModels(SettingsServer& s, localapi::Request&, localapi::Response& w) {
  localapi::WriteJSON(w, modelCatalogEntries(s), "ui: GET /models ");
}

void handleDeleteModel(SettingsServer& s, localapi::Request& r, localapi::Response& w) {
  // The id is trimmed, so "/models/%20name" deletes name and an all-space id gets 400.
  const std::string id(base::TrimSpace(r.Param("id")));
  if (id.empty()) return localapi::WriteError(w, 400, "model id is required");
  const std::string dir = s.cfg().ModelsDir();
  auto local = models::LocalState(dir, id);
  // LocalState's error answers 400; for an id not in the catalog the tests expect the catalog's
  // invalid-id message here.
  if (!local.ok()) return localapi::WriteError(w, 400, local.error().message());
  const config::ModelUsage usage = s.cfg().ModelUsage(id);
  // Refusals come in this order: blocked by config, then downloading, both 409, each checked
  // before any file is touched.
  if (usage.DeleteBlocked()) return localapi::WriteError(w, 409, usage.DeleteBlockReason());
  if (local->downloading) return localapi::WriteError(w, 409, kModelDownloadingMessage);
  // Delete's own errors are mapped again, because it can still report a missing file (404) or a
  // download (409).
  if (base::Error err = models::Delete(id, dir)) {
    if (base::Is(err, models::kErrModelNotInstalled)) {
      return localapi::WriteError(w, 404, "That model is not installed on this machine.");
    }
    if (base::Is(err, models::kErrDownloadInProgress)) {
      return localapi::WriteError(w, 409, kModelDownloadingMessage);
    }
    return localapi::WriteError(w, 500, err.message());
  }
  Value v = Value::object();
  // Success answers with the whole catalog again, under "models".
  v["models"] = modelCatalogEntries(s);
  localapi::WriteJSON(w, v);
}

void handleLanguages(SettingsServer&, localapi::Request&, localapi::Response& w) {
  Value rows = Value::array();
  for (const languages::Definition& def : languages::Definitions()) {
    Value v = Value::object();
    v["code"] = def.code;
    v["display_name"] = def.display_name;
    v["group"] = def.group;
    v["featured"] = def.featured;
    v["search_aliases"] = TextsOrNull(def.search_aliases);
    rows.push_back(std::move(v));
  }
  localapi::WriteJSON(w, rows, "ui: GET /languages ");
}

void handleDiagnoseOllama(SettingsServer& s, localapi::Request& r, localapi::Response& w) {
  struct {
    std::string host, model;
    std::int64_t timeout_seconds = 0;
  } body;
  // Returns if the body does not decode. Absent fields keep their defaults, including a 0
  // time-out.
  if (!s.decodeJSON(w, r, {"ui.diagnoseOllamaRequest", [&body](base::json::ObjectReader& o) {
                             o.Field("host", body.host);
                             o.Field("model", body.model);
                             o.Field("timeout_seconds", body.timeout_seconds);
                           }})) {
    return;
  }
  // Seconds become a deadline downstream; a huge value must not overflow it.
  const std::int64_t timeout = std::min(body.timeout_seconds, kMaxOllamaDiagnoseSeconds);
  // Host and model are trimmed. A blank host is still passed on; the test expects Diagnose to fail
  // at the config stage without any request.
  const llm::OllamaClient client(std::string(base::TrimSpace(body.model)),
                                 std::string(base::TrimSpace(body.host)), timeout);
  localapi::WriteJSON(w, llm::ToJSON(client.Diagnose()), "ui: POST /llm/ollama/diagnose ");
}

// For Claude, OpenAI and Grok, hosted fills every request field from a fixed protocol and auth
// mode plus the backend's config. Claude's and OpenAI's base URLs come from the server options,
// while Grok's and Ollama's come from config.
ProviderModelRequestResult providerModelRequest(const SettingsServer& s, std::string_view backend) {
  const config::Manager& cfg = s.cfg();
  ProviderModelRequestResult out;
  llm::ProviderModelRequest& req = out.request;
  auto hosted = [&](std::string_view id, std::string_view protocol, std::string base_url,
                    std::string_view auth, std::string key, std::int64_t timeout) {
    req.provider_id = std::string(id);
    req.protocol = std::string(protocol);
    req.base_url = std::move(base_url);
    req.model_endpoint = std::string(llm::DefaultModelEndpoint(protocol));
    req.auth_mode = std::string(auth);
    req.api_key = std::move(key);
    req.timeout_seconds = timeout;
  };
  if (backend == "claude") {
    const config::ClaudeConfig c = cfg.ClaudeConfig();
    hosted("claude", llm::kProtocolAnthropic, s.options().anthropic_base_url, "api_key_header",
           c.api_key, c.timeout_seconds);
  } else if (backend == "openai") {
    const config::OpenAIConfig c = cfg.OpenAIConfig();
    hosted("openai", llm::kProtocolOpenAI, s.options().openai_base_url, "bearer", c.api_key,
           c.timeout_seconds);
  } else if (backend == "grok") {
    const config::GrokConfig c = cfg.GrokConfig();
    hosted("grok", llm::kProtocolOpenAI, c.base_url, "bearer", c.api_key, c.timeout_seconds);
  } else if (backend == "ollama") {
    const config::OllamaConfig c = cfg.OllamaConfig();
    hosted("ollama", llm::kProtocolOllama, c.host, "none", "", c.timeout_seconds);
    // Ollama takes no key, so it returns before the missing-key check at the end.
    return out;
  } else if (base::HasPrefix(backend, "custom:")) {
    // 7 is the length of "custom:", so "custom:local" gives id "local".
    const std::string_view id = backend.substr(7);
    const auto provider = cfg.CustomLLMProvider(id);
    if (!provider) {
      req.provider_id = std::string(id);
      // Here provider_id is the bare id, while a found provider gets the "custom:" prefix; the
      // test expects "nope" for "custom:nope".
      out.err = base::NewError("custom provider " + base::Quote(id) + " not found");
      return out;
    }
    req.provider_id = "custom:" + std::string(id);
    req.protocol = provider->protocol;
    req.base_url = provider->base_url;
    req.model_endpoint = provider->model_endpoint;
    req.auth_mode = provider->auth_mode;
    req.api_key = provider->api_key;
    req.timeout_seconds = provider->timeout_seconds;
    // A custom provider needs a key only when its auth mode is not "none".
    if (base::TrimSpace(req.api_key).empty() && req.auth_mode != "none") {
      out.status = kStatusCredentialRequired;
    }
    return out;
  } else {
    // Matching is exact and case-sensitive, so "OpenAI" ends here with an empty provider_id.
    out.err = base::NewError("unsupported LLM backend " + base::Quote(backend));
    return out;
  }
  // Claude, OpenAI and Grok reach this point; a blank or all-space key means credential_required,
  // and no request is made.
  if (base::TrimSpace(req.api_key).empty()) out.status = kStatusCredentialRequired;
  return out;
}

void handleRefreshLLMModels(SettingsServer& s, localapi::Request& r, localapi::Response& w) {
  std::string backend_field;
  if (!s.decodeJSON(w, r, {"ui.llmModelRefreshRequest", [&](base::json::ObjectReader& o) {
                             o.Field("backend", backend_field);
                           }})) {
    return;
  }
  std::string backend(base::TrimSpace(backend_field));
  // A blank backend field falls back to the configured LLM backend.
  if (backend.empty()) backend = s.cfg().LLMBackend();

  const ProviderModelRequestResult built = providerModelRequest(s, backend);
  const std::string& provider_id = built.request.provider_id;
  // Every outcome answers 200, and failures are told by status and message in the body.
  if (built.err) {
    return localapi::WriteJSON(w, RefreshAnswer(backend, provider_id, "error", built.err.message()));
  }
  if (built.status == kStatusCredentialRequired) {
    return localapi::WriteJSON(
        w, RefreshAnswer(backend, provider_id, kStatusCredentialRequired, "API key required."));
  }
  // The request ends at the loader's time-out; the HTTP layer tells no dropped connection.
  auto models = llm::ProviderModelLoader().Load(std::stop_token(), built.request);
  if (!models.ok()) {
    return localapi::WriteJSON(w, RefreshAnswer(backend, provider_id, "error",
                                                models.error().message()));
  }
  Value v = RefreshAnswer(backend, provider_id, "success", "");
  // refreshed_at is added only on success, and an empty model list leaves out the models key.
  v["refreshed_at"] = s.currentTime().Local().Format(base::kRFC3339);
  if (!models->empty()) {
    Value list = Value::array();
    for (const llm::ProviderModel& m : *models) list.push_back(llm::ToJSON(m));
    v["models"] = std::move(list);
  }
  localapi::WriteJSON(w, v);
}

}  // namespace talvor::ui
