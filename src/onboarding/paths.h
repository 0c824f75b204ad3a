#pragma once

// The two starting paths of onboarding and what choosing, applying and completing one does to
// state.json and config.yaml.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "config/web_mode.h"
#include "mode/mode.h"

namespace talvor::config {
class Manager;
}

namespace talvor::onboarding {

inline constexpr std::string_view kPathMultilingual = "multilingual";
inline constexpr std::string_view kPathEnglishFirst = "english-first";
inline constexpr std::string_view kRecommendedPath = kPathMultilingual;

struct OnboardingPath {
  std::string_view id;
  std::string_view title;
  std::string_view description;
  std::string_view model_id;
  std::string_view language;  // of the configuration
};

// Both paths, "multilingual" first.
const std::vector<OnboardingPath>& Paths();
// The path with this exact id, or nullptr.
const OnboardingPath* FindPath(std::string_view id);

// The built-in modes the English-only model can serve, in order; one "Standard" mode with the
// language "en" when none can.
std::vector<mode::Mode> builtinModesForEnglishOnly();

// The modes ApplyPath writes for the path (as the settings page's records).
std::vector<config::WebMode> PathModes(const OnboardingPath& path);

// Whether two mode lists are the same as config.yaml keeps them: a mode that follows the global
// language is read back as "global", a prompt with a final line feed.
bool SameModes(const std::vector<config::WebMode>& a, const std::vector<config::WebMode>& b);

// Whether the catalog counts the model file as complete (a partial or truncated file does not).
bool modelInstalled(const config::Manager& cfg, std::string_view model_id);

// True while state.json's onboarding version is below 1; a state file that cannot be read
// gives its error.
base::Result<bool> NeedsOnboarding(std::string_view data_dir);
// Sets the onboarding version to 1; "onboarding path has not been selected" without a path.
base::Error Complete(std::string_view data_dir);

// Stores the path and the version 0; "unknown onboarding path %q" for any other id.
base::Error SelectPath(config::Manager& cfg, std::string_view path);
base::Error ClearPath(config::Manager& cfg);

// Writes the path's model and language, and its modes unless the user has made modes of their
// own; then the last language ("en" for English only, "auto" in place of "en" for multilingual).
base::Error ApplyPath(config::Manager& cfg, std::string_view path);

}  // namespace talvor::onboarding
