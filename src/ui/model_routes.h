#pragma once

// The whisper model catalog with what is installed, downloading, in use and deletable; model
// deletion; the transcription languages; the Ollama diagnosis; and the model lists of the LLM
// providers.

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "llm/provider_models.h"
#include "localapi/http_types.h"

namespace talvor::ui {

class SettingsServer;

inline constexpr std::string_view kModelDownloadingMessage =
    "This model is currently downloading. Wait for the download to finish before deleting it.";

// Ollama diagnoses longer than this are cut to it.
inline constexpr std::int64_t kMaxOllamaDiagnoseSeconds = 300;

void handleModels(SettingsServer& s, localapi::Request& r, localapi::Response& w);
void handleDeleteModel(SettingsServer& s, localapi::Request& r, localapi::Response& w);
void handleLanguages(SettingsServer& s, localapi::Request& r, localapi::Response& w);
void handleDiagnoseOllama(SettingsServer& s, localapi::Request& r, localapi::Response& w);
void handleRefreshLLMModels(SettingsServer& s, localapi::Request& r, localapi::Response& w);

// One row per catalog model, in catalog order.
base::json::Value modelCatalogEntries(const SettingsServer& s);

inline constexpr std::string_view kStatusCredentialRequired = "credential_required";

struct ProviderModelRequestResult {
  llm::ProviderModelRequest request;
  std::string status;  // "credential_required" or empty
  base::Error err;
};

// The model list request of a backend (compared exactly), from the settings in force.
ProviderModelRequestResult providerModelRequest(const SettingsServer& s, std::string_view backend);

}  // namespace talvor::ui
