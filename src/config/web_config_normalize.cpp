// The page's lists turned into config.yaml entries.

#include <charconv>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/strings.h"
#include "config/normalize.h"
#include "config/providers.h"
#include "config/web_config.h"
#include "transcriptionlang/transcriptionlang.h"

namespace talvor::config {

// Each page mode becomes one ModeRaw in the same order. The language goes through
// NormalizeModeSelection, which trims and lowercases it (" ES " gives "es"), and the tests show
// that "auto" also ends up empty here.
std::vector<ModeRaw> WebModesToRaws(const std::vector<WebMode>& modes) {
  std::vector<ModeRaw> out;
  out.reserve(modes.size());
  for (const WebMode& m : modes) {
    std::string language = transcriptionlang::NormalizeModeSelection(m.language);
    // A "global" selection is stored as an empty language, so the written mode has no language of
    // its own.
    if (language == "global") language.clear();
    out.push_back(ModeRaw{.id = m.id,
                          .name = m.name,
                          .language = std::move(language),
                          .translate = m.translate,
                          .is_private = m.is_private,
                          .prompt = m.prompt,
                          .vocabulary = m.vocabulary,
                          .replacements = m.replacements,
                          .apps = m.apps});
  }
  return out;
}

// Produces one WatchFolderRaw per page folder, in order, with every text field trimmed.
// NormalizeExportFormats turns {" TXT, srt ", "txt"} into {"txt", "srt"}. The page's llm_cleanup
// flag is always copied into the raw optional, so the written entry states it explicitly.
std::vector<WatchFolderRaw> NormalizeWebWatchFolders(const std::vector<WebWatchFolder>& folders) {
  std::vector<WatchFolderRaw> out;
  out.reserve(folders.size());
  for (const WebWatchFolder& f : folders) {
    out.push_back(WatchFolderRaw{.id = std::string(base::TrimSpace(f.id)),
                                 .name = std::string(base::TrimSpace(f.name)),
                                 .path = std::string(base::TrimSpace(f.path)),
                                 .enabled = f.enabled,
                                 .include_subfolders = f.include_subfolders,
                                 .mode_ref = std::string(base::TrimSpace(f.mode_ref)),
                                 .model_override = std::string(base::TrimSpace(f.model_override)),
                                 .output_dir = std::string(base::TrimSpace(f.output_dir)),
                                 .export_formats = NormalizeExportFormats(f.export_formats),
                                 .llm_cleanup = f.llm_cleanup});
  }
  return out;
}

// Gives back only the entries that survive NormalizeLLMProviders, each paired with the page
// position it came from, so callers can reach page-only data for that entry. An empty page gives
// an empty result without looking at the current file.
std::vector<WebProviderEntry> NormalizeWebLLMProviders(const std::vector<WebLLMProvider>& page,
                                                       const std::vector<LLMProviderRaw>& current) {
  if (page.empty()) return {};
  // std::less<> allows lookups by string_view without building a std::string.
  std::set<std::string, std::less<>> known;
  for (const LLMProviderRaw& p : current) {
    // Empty ids are left out, so a page entry whose id normalises to empty is never treated as
    // known.
    if (std::string id = NormalizeProviderID(p.provider_id); !id.empty()) known.insert(id);
  }

  // The entries pass through the provider normalisation, which may drop some and renames
  // repeats. Each carries its page position in the key field (which no entry to write holds),
  // so that its key is stored under the account the entry ends up with.
  std::vector<LLMProviderRaw> entries;
  entries.reserve(page.size());
  for (std::size_t i = 0; i < page.size(); ++i) {
    const WebLLMProvider& p = page[i];
    std::string id = NormalizeProviderID(p.provider_id);
    // An id the file does not already hold is never taken from the page. The entry takes the id of
    // the file's entry at the same position; past the end of the file, or when that id is empty,
    // the id comes from the name. Example: page[1] "invented" with current[1] " Old-One " becomes
    // "old-one".
    if (!known.contains(id)) {
      std::string inherited =
          i < current.size() ? NormalizeProviderID(current[i].provider_id) : std::string();
      id = inherited.empty() ? NormalizeProviderID(p.name) : std::move(inherited);
    }
    // api_key holds the page index as decimal text (for example "3"). Normalisation keeps the
    // index attached to the entry even when it drops or renames entries around it.
    entries.push_back(LLMProviderRaw{.name = p.name,
                                     .provider_id = std::move(id),
                                     .protocol = p.protocol,
                                     .base_url = p.base_url,
                                     .model_endpoint_path = p.model_endpoint_path,
                                     .chat_endpoint_path = p.chat_endpoint_path,
                                     .auth_mode = p.auth_mode,
                                     .api_key = std::to_string(i),
                                     .selected_model = p.selected_model,
                                     .timeout_seconds = p.timeout_seconds,
                                     .max_output_tokens = p.max_output_tokens});
  }

  std::vector<WebProviderEntry> out;
  // NormalizeLLMProviders may drop entries (for example those without a base URL), make repeated
  // ids unique ("my-llm", "my-llm-2") and fill defaults. The tests show these defaults include the
  // protocol, the chat path, the timeout and the output-token limit.
  for (LLMProviderRaw& e : NormalizeLLMProviders(entries)) {
    std::size_t index = 0;
    // The key always holds digits written above, so the parse is not checked. If it did fail,
    // index would stay 0.
    std::from_chars(e.api_key.data(), e.api_key.data() + e.api_key.size(), index);
    // Clearing the key keeps the position text from being written out as a real API key.
    e.api_key.clear();
    out.push_back(WebProviderEntry{.entry = std::move(e), .page_index = index});
  }
  return out;
}

// Rewrites a "custom:<id>" backend that names a page provider to the id that provider was written
// under. Example: backend "custom:invented" chosen for page entry 1, which was written as
// "old-one", becomes "custom:old-one".
std::string BackendForWrittenProviders(const std::string& backend,
                                       const std::vector<WebLLMProvider>& page,
                                       const std::vector<WebProviderEntry>& entries) {
  constexpr std::string_view kCustom = "custom:";
  const std::string_view trimmed = base::TrimSpace(backend);
  // Any other backend is returned as given, untrimmed.
  if (!base::HasPrefix(trimmed, kCustom)) return backend;
  const std::string id = NormalizeProviderID(trimmed.substr(kCustom.size()));
  // A bare "custom:" prefix with no usable id is left unchanged.
  if (id.empty()) return backend;
  // The page's ids are unique among its providers, and the backend was chosen by them.
  for (const WebProviderEntry& e : entries) {
    // The match uses the page's own id for the entry, not the inherited or derived one. The bounds
    // check guards against a page_index that lies outside the page.
    if (e.page_index < page.size() && NormalizeProviderID(page[e.page_index].provider_id) == id) {
      return std::string(kCustom) + e.entry.provider_id;
    }
  }
  // If the named provider was dropped or is unknown, the backend stays as it was.
  return backend;
}

}  // namespace talvor::config
