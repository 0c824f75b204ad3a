// The manager's side of the portable settings file: the credential store behind the follow-up.

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "base/strings.h"
#include "config/manager.h"
#include "config/web_config_document.h"

namespace talvor::config {

// Adds to the parsed preview a credential follow-up that reflects the keys this Mac can still
// reach after the import.
base::Result<config::PortablePreview> Manager::PortablePreview(std::string_view bytes) const {
  TALVOR_ASSIGN_OR_RETURN(config::PortablePreview preview, PreviewPortableImport(bytes));

  std::vector<WebLLMProvider> local;
  {
    std::shared_lock lock(mu_);
    // Local providers are taken in web form under the lock; the store is asked later, outside it.
    local = WebConfigFromSettings(cfg_, dir_).custom_llm_providers;
  }
  // The import clears the stored keys of these providers; the follow-up must not count them.
  std::vector<std::string> dropped;
  const std::vector<WebLLMProvider>& imported = preview.config.custom_llm_providers;
  // The returned values index imported; each becomes the account kCustomAccountPrefix plus its
  // trimmed provider id.
  for (std::size_t i : ImportedProvidersWithoutStoredKeys(local, imported)) {
    dropped.push_back(std::string(kCustomAccountPrefix) +
                      std::string(base::TrimSpace(imported[i].provider_id)));
  }
  preview.credential_followup = PortableCredentialFollowupWith(
      preview.config, [&](std::string_view account, std::string_view env) -> std::string {
        // The import will clear these accounts, so they count as not configured without asking the
        // store.
        if (std::find(dropped.begin(), dropped.end(), account) != dropped.end()) {
          return std::string(kCredentialNotConfigured);
        }
        // Only the status is used; the file value is empty, so only the store and the environment
        // count.
        return std::string(ResolveCredentialValue(account, "", env).status);
      });
  return preview;
}

config::PortableCredentialFollowup Manager::PortableCredentialFollowup(
    const config::WebConfig& cfg) const {
  return PortableCredentialFollowupWith(
      cfg, [this](std::string_view account, std::string_view env) {
        return std::string(ResolveCredentialValue(account, "", env).status);
      });
}

}  // namespace talvor::config
