/*
 * Turns stored settings into the values the rest of the program uses: paths with a leading "~"
 * expanded, the model file path, modes, watched folders and the recogniser vocabulary. It also
 * holds the equality checks that tell whether modes or watched folders changed on reload.
 * ExpandTilde reads the home directory and feeds ResolveModelPath and ParseWatchFolders.
 */
#include "config/runtime.h"

#include <set>

#include "base/filepath.h"
#include "base/strings.h"
#include "config/datadir.h"
#include "models/catalog.h"
#include "transcriptionlang/transcriptionlang.h"

namespace talvor::config {
// Only the first character is checked, so "~name/x" becomes home/name/x. When HomeDir fails, the
// path comes back unchanged rather than as an error.
std::string ExpandTilde(std::string_view path) {
  if (!base::HasPrefix(path, "~")) return std::string(path);
  const base::Result<std::string> home = HomeDir();
  if (!home.ok()) return std::string(path);
  // The tail keeps its leading slash. The tests show that "~" and "~/" both give home and that
  // "~/a//b/../c" gives home/a/c, so the joined result is cleaned.
  return base::filepath::Join(*home, path.substr(1));
}

std::string ResolveModelPath(const Raw& cfg) {
  return models::ResolvePath(ExpandTilde(cfg.models_dir), cfg.model);
}

LogPolicy LogPolicyOf(const Raw& cfg) {
  return {.max_size_mb = cfg.log_max_size_mb,
          .max_backups = cfg.log_max_backups,
          .retention_days = cfg.log_retention_days};
}

// An empty list yields the built-in modes, so a config without modes still has some. Otherwise
// each entry is copied field by field and only the language is normalised: " ES " becomes "es" and
// empty becomes "global".
std::vector<mode::Mode> ParseModes(const std::vector<ModeRaw>& modes) {
  if (modes.empty()) return mode::BuiltinModes();
  std::vector<mode::Mode> out;
  out.reserve(modes.size());
  for (const ModeRaw& m : modes) {
    out.push_back(mode::Mode{.id = m.id,
                             .name = m.name,
                             .language = transcriptionlang::NormalizeModeSelection(m.language),
                             .translate = m.translate,
                             .is_private = m.is_private,
                             .prompt = m.prompt,
                             .vocabulary = m.vocabulary,
                             .replacements = m.replacements,
                             .apps = m.apps});
  }
  return out;
}

// The product name goes in first and its lower-cased form seeds seen, so a user entry such as
// "talvor" is dropped. Repeats compare lower-cased trimmed text and the first spelling is kept; by
// the test, accented capitals fold too.
std::vector<std::string> NormalizedVocabulary(const std::vector<std::string>& words) {
  std::vector<std::string> out;
  // One extra slot for the product name.
  out.reserve(words.size() + 1);
  std::set<std::string, std::less<>> seen;
  out.emplace_back(kProductName);
  seen.insert(base::ToLower(kProductName));
  for (const std::string& word : words) {
    const std::string_view trimmed = base::TrimSpace(word);
    if (trimmed.empty()) continue;
    if (!seen.insert(base::ToLower(trimmed)).second) continue;
    out.emplace_back(trimmed);
  }
  return out;
}

// output_dir is trimmed before expansion, so " ~/out " becomes home/out, while path is expanded
// untrimmed. An absent llm_cleanup becomes true.
std::vector<WatchFolder> ParseWatchFolders(const std::vector<WatchFolderRaw>& folders) {
  std::vector<WatchFolder> out;
  out.reserve(folders.size());
  for (const WatchFolderRaw& f : folders) {
    out.push_back(WatchFolder{.id = f.id,
                              .name = f.name,
                              .path = ExpandTilde(f.path),
                              .enabled = f.enabled,
                              .include_subfolders = f.include_subfolders,
                              .mode_ref = std::string(base::TrimSpace(f.mode_ref)),
                              .model_override = std::string(base::TrimSpace(f.model_override)),
                              .output_dir = ExpandTilde(base::TrimSpace(f.output_dir)),
                              .export_formats = f.export_formats,
                              .llm_cleanup = f.llm_cleanup.value_or(true)});
  }
  return out;
}

bool RuntimeModesEqual(const std::vector<mode::Mode>& a, const std::vector<mode::Mode>& b) {
  // Mode's equality covers every field, the lists in order.
  return a == b;
}

// Works on stored, unparsed entries. No trimming or tilde expansion happens here, so " /a" and
// "/a" differ, and every field must match exactly, in the same position.
bool WatchFoldersEqual(const std::vector<WatchFolderRaw>& a, const std::vector<WatchFolderRaw>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const WatchFolderRaw& x = a[i];
    const WatchFolderRaw& y = b[i];
    if (x.id != y.id || x.name != y.name || x.path != y.path || x.enabled != y.enabled ||
        x.include_subfolders != y.include_subfolders || x.mode_ref != y.mode_ref ||
        x.model_override != y.model_override || x.output_dir != y.output_dir ||
        x.export_formats != y.export_formats ||
        x.llm_cleanup.value_or(true) != y.llm_cleanup.value_or(true)) {
      return false;
    }
  }
  return true;
}

}  // namespace talvor::config
