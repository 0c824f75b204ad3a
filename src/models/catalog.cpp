/*
 * Holds the fixed model table as one static vector that is built on first use and only read
 * afterwards. Normalize turns each raw row into a Definition, deriving the file name and download
 * URL from the id and cleaning the language codes. Find is the one place where an incoming id is
 * trimmed and lower-cased, and every other lookup goes through it.
 */
#include "models/catalog.h"

#include <algorithm>

#include "base/filepath.h"
#include "base/quote.h"
#include "base/strings.h"

namespace talvor::models {
namespace {

// Both repository bases end in "/", so appending a file name gives the full download URL.
constexpr std::string_view kMultilingualRepo =
    "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/";
constexpr std::string_view kEnglishRepo =
    "https://huggingface.co/Pomni/distil-large-v3.5-ggml-allquants/resolve/main/";

// Raw table row. It maps field for field onto Definition, except for the derived filename,
// download_url and english_only.
struct Row {
  const char* id;
  const char* display_name;
  std::string_view repo;
  std::int64_t approx_bytes;
  std::vector<std::string> allowed_languages;
  bool supports_translate;
  const char* recommended_for;
  const char* checksum_sha256;
  const char* group;
  int sort_order;
  bool advanced;
  const char* language_policy;
  const char* onboarding_path;
};

// Derives the names from the id: "tiny" gives "ggml-tiny.bin", and the URL is the repo base plus
// that name. Language codes are trimmed and lower-cased, and blank ones are dropped. So
// english_only holds only for a list that ends up exactly {"en"}, while an empty list means every
// language.
Definition Normalize(const Row& row) {
  Definition d;
  d.id = row.id;
  d.display_name = row.display_name;
  d.filename = "ggml-" + d.id + ".bin";
  d.download_url = std::string(row.repo) + d.filename;
  d.approx_bytes = row.approx_bytes;
  for (const std::string& code : row.allowed_languages) {
    std::string c = base::ToLower(base::TrimSpace(code));
    if (!c.empty()) d.allowed_languages.push_back(std::move(c));
  }
  d.english_only = d.allowed_languages.size() == 1 && d.allowed_languages[0] == "en";
  d.supports_translate = row.supports_translate;
  d.recommended_for = row.recommended_for;
  d.checksum_sha256 = row.checksum_sha256;
  d.group = row.group;
  d.sort_order = row.sort_order;
  d.advanced = row.advanced;
  d.language_policy = row.language_policy;
  d.onboarding_path = row.onboarding_path;
  return d;
}

const std::vector<Definition>& Catalog() {
  // A function-local static is initialised once, even if the first calls run at the same time, and
  // it lives until exit. This keeps the pointers returned by Find valid.
  static const std::vector<Definition> catalog = [] {
    // Row order is catalog order, and IDs, Definitions and the error text all keep it. sort_order
    // is only stored here, never applied.
    const Row rows[] = {
        {"tiny", "Tiny", kMultilingualRepo, 75'572'095, {}, true,
         "Smallest download for older or low-resource devices",
         "be07e048e1e599ad46341c8d2a135645097a538221678b7acdd1b1919c6e1b21",
         "additional_multilingual", 40, false, "all_whisper", ""},
        {"small", "Small", kMultilingualRepo, 487'621'169, {}, true,
         "Recommended multilingual balance for speed, accuracy, and translation",
         "1be3a9b2063867b937e64e2ec7483364a79917e157fa98c5d94b5c1fffea987b",
         "additional_multilingual", 30, false, "all_whisper", "multilingual"},
        {"medium", "Medium", kMultilingualRepo, 1'533'913'765, {}, true,
         "Best multilingual accuracy when you can afford the extra memory", "",
         "best_multilingual", 10, false, "all_whisper", ""},
        {"large-v3", "Large", kMultilingualRepo, 3'113'851'289, {}, true,
         "Maximum multilingual accuracy for high-memory systems", "", "advanced", 61, true,
         "all_whisper", ""},
        {"distil-large-v3.5-q4_0", "English - Small", kEnglishRepo, 444'000'000, {"en"}, false,
         "Fast English-only starter with strong speed", "", "english_only", 20, false,
         "english_only", "english-first"},
        {"distil-large-v3.5-q5_0", "English - Medium", kEnglishRepo, 538'000'000, {"en"}, false,
         "Reliable English-only accuracy and performance balance", "", "english_only", 21, false,
         "english_only", ""},
        {"distil-large-v3.5-q8_0", "English - Large", kEnglishRepo, 818'000'000, {"en"}, false,
         "Maximum English-only model, accuracy for users who need it", "", "advanced", 60, true,
         "english_only", ""},
    };
    std::vector<Definition> out;
    for (const Row& r : rows) out.push_back(Normalize(r));
    return out;
  }();
  return catalog;
}

}  // namespace

const Definition* Find(std::string_view id) {
  // Normalises the same way as the stored ids, so " SMALL\n" matches "small". An empty or unknown
  // id gives nullptr after the linear scan.
  const std::string key = base::ToLower(base::TrimSpace(id));
  for (const Definition& d : Catalog()) {
    if (d.id == key) return &d;
  }
  return nullptr;
}

std::optional<Definition> Lookup(std::string_view id) {
  const Definition* d = Find(id);
  if (d == nullptr) return std::nullopt;
  return *d;
}

// Returns a copy, so callers cannot alter the shared table.
std::vector<Definition> Definitions() { return Catalog(); }

std::vector<std::string> IDs() {
  std::vector<std::string> ids;
  for (const Definition& d : Catalog()) ids.push_back(d.id);
  return ids;
}

std::string Summary(std::string_view id) {
  const Definition* d = Find(id);
  return d == nullptr ? std::string() : d->recommended_for;
}

std::string DisplayName(std::string_view id) {
  const Definition* d = Find(id);
  // An unknown id is echoed untrimmed, so " Custom " stays " Custom ".
  return d == nullptr ? std::string(id) : d->display_name;
}

std::string ResolvePath(std::string_view models_dir, std::string_view id) {
  // A known id uses the row's own file name, so " Tiny " resolves to ggml-tiny.bin.
  if (const Definition* d = Find(id)) return base::filepath::Join(models_dir, d->filename);
  // The id may come from an imported settings file: a "/" in it must not lead the path out of
  // the models directory, so the name stays one element there.
  const std::string name = base::ReplaceAll(base::ToLower(base::TrimSpace(id)), "/", "_");
  return base::filepath::Join(models_dir, "ggml-" + name + ".bin");
}

base::Error ValidIDsError(std::string_view id) {
  // Lists the ids in catalog order. The given id is quoted with escapes, so a newline shows as \n.
  return base::Errorf("models: unknown model {} — valid options: {}", base::Quote(id),
                      base::Join(IDs(), ", "));
}

std::int64_t MinValidSize(const Definition& def) {
  // A row without a published size accepts any non-empty file.
  if (def.approx_bytes <= 0) return 1;
  // The double product is truncated: tiny's 75,572,095 bytes give 60,457,676. The 1 MiB floor then
  // lifts small rows, so 1,000,000 bytes give 800,000, which is raised to 1,048,576.
  const auto share = static_cast<std::int64_t>(static_cast<double>(def.approx_bytes) * 0.8);
  return std::max<std::int64_t>(1 << 20, share);
}

bool IsLikelyInstalled(const Definition& def, std::int64_t size) {
  // A file exactly at the minimum counts as installed; one byte less does not.
  return size > 0 && size >= MinValidSize(def);
}

}  // namespace talvor::models
