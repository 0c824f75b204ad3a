#pragma once

// The stored settings turned into what the configuration hands out: paths with "~" expanded, the
// model file, modes, watched folders, the recogniser's vocabulary, and the comparisons that
// decide which parts of a reload changed.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "mode/mode.h"

namespace talvor::config {

// Always the first entry of the recogniser's vocabulary.
inline constexpr std::string_view kProductName = "Talvor";

// A watched folder ready for use: paths expanded, references trimmed, llm_cleanup resolved.
struct WatchFolder {
  std::string id{};
  std::string name{};
  std::string path{};
  bool enabled = false;
  bool include_subfolders = false;
  std::string mode_ref{};
  std::string model_override{};
  std::string output_dir{};
  std::vector<std::string> export_formats{};
  bool llm_cleanup = true;

  bool operator==(const WatchFolder&) const = default;
};

struct LogPolicy {
  std::int64_t max_size_mb = 0;
  std::int64_t max_backups = 0;
  std::int64_t retention_days = 0;

  bool operator==(const LogPolicy&) const = default;
};

// A path beginning with "~" has that character replaced by the home directory ($HOME), the rest
// joined under it and cleaned: "~" is home, "~/x" and "~x" are home/x. Other paths, and every
// path when there is no home directory, come back unchanged.
std::string ExpandTilde(std::string_view path);

// The model file of the configured model in the configured (expanded) models directory.
std::string ResolveModelPath(const Raw& cfg);

LogPolicy LogPolicyOf(const Raw& cfg);

// Normalised mode entries as modes; an empty list gives the built-in modes.
std::vector<mode::Mode> ParseModes(const std::vector<ModeRaw>& modes);

// "Talvor" first, then each entry trimmed, blanks and case-insensitive repeats left out (the
// first spelling wins).
std::vector<std::string> NormalizedVocabulary(const std::vector<std::string>& words);

std::vector<WatchFolder> ParseWatchFolders(const std::vector<WatchFolderRaw>& folders);

// Same modes in the same order, every field compared exactly.
bool RuntimeModesEqual(const std::vector<mode::Mode>& a, const std::vector<mode::Mode>& b);

// Same stored entries in the same order; an absent llm_cleanup equals an explicit true.
bool WatchFoldersEqual(const std::vector<WatchFolderRaw>& a, const std::vector<WatchFolderRaw>& b);

}  // namespace talvor::config
