#pragma once

// The fixed catalog of whisper model files and the lookups on it. Every model id is trimmed and
// lower-cased before it is looked up. The catalog never changes after start-up and may be read
// from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace talvor::models {

struct Definition {
  std::string id;  // the configuration's "model" value; lower case
  std::string display_name;
  std::string filename;  // "ggml-" + id + ".bin"
  std::string download_url;
  std::int64_t approx_bytes = 0;               // published size of the file
  bool english_only = false;                   // allowed_languages is exactly {"en"}
  std::vector<std::string> allowed_languages;  // empty: every language
  bool supports_translate = false;
  std::string recommended_for;  // one-line description
  std::string checksum_sha256;  // 64 lower-case hex digits, or empty (verified by size)
  std::string group;            // section of the model lists
  int sort_order = 0;
  bool advanced = false;
  std::string language_policy;  // "all_whisper" or "english_only"
  std::string onboarding_path;  // the onboarding choice that installs it, or empty
};

// A copy of the row.
std::optional<Definition> Lookup(std::string_view id);
// The row itself, without a copy; nullptr for an unknown id.
const Definition* Find(std::string_view id);

// Copies of the rows in catalog order (the order of every model list).
std::vector<Definition> Definitions();
std::vector<std::string> IDs();

// The row's one-line description, or "" for an unknown id.
std::string Summary(std::string_view id);
// The display name, or the id exactly as given when unknown.
std::string DisplayName(std::string_view id);

// The models directory joined with the row's file name; for an unknown id with
// "ggml-" + the trimmed, lower-cased id + ".bin", every "/" of the id written as "_" so that
// the file is always directly inside the models directory.
std::string ResolvePath(std::string_view models_dir, std::string_view id);

// "models: unknown model %q — valid options: tiny, small, ...".
base::Error ValidIDsError(std::string_view id);

// The smallest file taken as a complete model: above zero and, for a row with a published
// size, at least 1 MiB and 80% of that size. Anything smaller counts as absent.
std::int64_t MinValidSize(const Definition& def);
bool IsLikelyInstalled(const Definition& def, std::int64_t size);

}  // namespace talvor::models
