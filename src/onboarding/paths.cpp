/*
 * Defines the two onboarding paths and turns a chosen one into stored state and configuration.
 * SelectPath and ClearPath only record the choice and reset the onboarding version to 0. ApplyPath
 * writes the path's model and language, plus its modes when the current ones are absent or came
 * from this guide, then adjusts the last language in state.json. Complete sets the version to 1
 * once a path is stored. SameModes compares mode lists loosely enough to recognise a list this
 * guide wrote after it has passed through config.yaml.
 */
#include "onboarding/paths.h"

#include "base/log.h"
#include "base/quote.h"
#include "config/manager.h"
#include "config/state.h"
#include "config/state_update.h"
#include "models/compat.h"
#include "models/state.h"

namespace talvor::onboarding {

const std::vector<OnboardingPath>& Paths() {
  // Built once, on first use. The entries are views of string literals, so they live for the whole
  // program.
  static const std::vector<OnboardingPath> paths = {
      {kPathMultilingual, "Multilingual",
       "Start with Small for the recommended multilingual speed and accuracy balance while "
       "keeping translation and mixed-language workflows available.",
       "small", "auto"},
      {kPathEnglishFirst, "English Only",
       "Start fast with the English-specialized distill model for responsive English dictation.",
       "distil-large-v3.5-q4_0", "en"},
  };
  return paths;
}

// The match is exact and case-sensitive, and an empty id finds nothing.
const OnboardingPath* FindPath(std::string_view id) {
  for (const OnboardingPath& p : Paths()) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

std::vector<mode::Mode> builtinModesForEnglishOnly() {
  std::vector<mode::Mode> out;
  for (mode::Mode& m : mode::BuiltinModes()) {
    // Keeps built-in order and moves each kept mode out of the temporary list. A mode is kept when
    // the check against the English-only model, with an empty global language, comes back false.
    if (!models::CheckModeCompatibilityWithGlobal("distil-large-v3.5-q4_0", "", m)) {
      out.push_back(std::move(m));
    }
  }
  // Guarantees at least one mode, so the English-only path never writes an empty list.
  if (out.empty()) {
    mode::Mode& standard = out.emplace_back();
    standard.name = "Standard";
    standard.language = "en";
  }
  return out;
}

std::vector<config::WebMode> PathModes(const OnboardingPath& path) {
  const std::vector<mode::Mode> modes =
      path.id == kPathEnglishFirst ? builtinModesForEnglishOnly() : mode::BuiltinModes();
  std::vector<config::WebMode> out;
  out.reserve(modes.size());
  for (const mode::Mode& m : modes) {
    // Only these six fields are copied. The rest keep their defaults, and SameModes compares those
    // too.
    config::WebMode w;
    w.id = m.id;
    w.name = m.name;
    w.language = m.language;
    w.translate = m.translate;
    w.prompt = m.prompt;
    w.vocabulary = m.vocabulary;
    out.push_back(std::move(w));
  }
  return out;
}

bool modelInstalled(const config::Manager& cfg, std::string_view model_id) {
  auto st = models::LocalState(cfg.ModelsDir(), model_id);
  // An unreadable model state counts as not installed rather than as an error.
  return st.ok() && st.value().installed;
}

base::Result<bool> NeedsOnboarding(std::string_view data_dir) {
  auto st = config::LoadState(data_dir);
  if (!st.ok()) return st.error();
  return st.value().onboarding_version < 1;
}

base::Error Complete(std::string_view data_dir) {
  base::Error refused;
  // refused carries the path check out of the update. The update's own error wins when both are
  // set, and an empty error means success.
  base::Error err = config::UpdateState(data_dir, [&](config::State& st) {
    if (st.onboarding_model_path.empty()) {
      refused = base::NewError("onboarding path has not been selected");
      return;
    }
    st.onboarding_version = 1;
  });
  return err ? err : refused;
}

base::Error SelectPath(config::Manager& cfg, std::string_view path) {
  if (!FindPath(path)) return base::NewError("unknown onboarding path " + base::Quote(path));
  return config::UpdateState(cfg.Dir(), [&](config::State& st) {
    st.onboarding_model_path = std::string(path);
    // Choosing again reopens onboarding, even after it was completed.
    st.onboarding_version = 0;
  });
}

base::Error ClearPath(config::Manager& cfg) {
  return config::UpdateState(cfg.Dir(), [](config::State& st) {
    st.onboarding_model_path.clear();
    st.onboarding_version = 0;
  });
}

namespace {

std::string_view LanguageKey(std::string_view language) {
  // An empty language and "global" compare equal.
  return language.empty() ? std::string_view("global") : language;
}

std::string_view PromptKey(std::string_view prompt) {
  while (!prompt.empty() && prompt.back() == '\n') prompt.remove_suffix(1);
  return prompt;
}

}  // namespace

bool SameModes(const std::vector<config::WebMode>& a, const std::vector<config::WebMode>& b) {
  if (a.size() != b.size()) return false;
  // Order matters: the same modes in another order count as different.
  for (std::size_t i = 0; i < a.size(); ++i) {
    const config::WebMode& x = a[i];
    const config::WebMode& y = b[i];
    if (x.id != y.id || x.name != y.name || LanguageKey(x.language) != LanguageKey(y.language) ||
        x.translate != y.translate || x.is_private != y.is_private ||
        PromptKey(x.prompt) != PromptKey(y.prompt) || x.vocabulary != y.vocabulary ||
        x.replacements != y.replacements || x.apps != y.apps) {
      return false;
    }
  }
  return true;
}

namespace {

// The modes are the user's own unless the configuration has none, or holds exactly one of the
// lists this guide writes.
bool ModesAreOurs(const config::Manager& cfg, const std::vector<config::WebMode>& current) {
  // With no custom modes, there is nothing of the user's to keep.
  if (!cfg.HasCustomModes()) return true;
  for (const OnboardingPath& p : Paths()) {
    if (SameModes(current, PathModes(p))) return true;
  }
  return false;
}

}  // namespace

base::Error ApplyPath(config::Manager& cfg, std::string_view path) {
  const OnboardingPath* p = FindPath(path);
  if (!p) return base::NewError("unknown onboarding path " + base::Quote(path));
  config::WebConfig wc = cfg.WebConfig();
  wc.model = std::string(p->model_id);
  wc.language = std::string(p->language);
  // A list matching either path's modes is replaced, not only this path's, so switching paths
  // swaps the modes too.
  if (ModesAreOurs(cfg, wc.modes)) {
    wc.modes = PathModes(*p);
  } else {
    // A lost state.json must not cost the user the modes they made.
    base::Logf("onboarding: kept {} custom modes", wc.modes.size());
  }
  // The configuration is written first. If that write fails, state.json is left as it was.
  if (base::Error err = cfg.WriteWebConfig(wc)) return err;
  return config::UpdateState(cfg.Dir(), [&](config::State& st) {
    if (p->id == kPathEnglishFirst) {
      st.last_language = "en";
    } else if (st.last_language == "en") {
      st.last_language = "auto";
    }
  });
}

}  // namespace talvor::onboarding
