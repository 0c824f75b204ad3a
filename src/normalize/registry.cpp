/*
 * Runs text through a registry that holds shared steps for every language and one engine of extra
 * steps per normalised language key. NormalizeWithBoundaries trims the text, applies any boundary
 * hints with offsets moved to the trimmed text, and runs the shared steps. If the key has an
 * engine, it then runs that engine's steps and the shared steps again, and trims the result.
 * DefaultRegistry builds one registry from SharedSteps and DefaultEngines on first use and returns
 * it as const.
 */
#include "normalize/normalize.h"

#include "base/strings.h"
#include "normalize/boundary.h"
#include "normalize/engines.h"
#include "normalize/steps.h"

namespace talvor::normalize {

StepPtr MakeStep(StepFunc::Fn fn) { return std::make_shared<const StepFunc>(std::move(fn)); }

std::string NormalizeLanguageKey(std::string_view language) {
  std::string key = base::ToLower(language);
  key = std::string(base::TrimSpace(key));
  // The aliases are checked before the cut, so "auto-x" keeps "auto" and is not mapped to the
  // empty key.
  if (key == "auto" || key == "detect" || key == "global") return "";
  const std::size_t cut = key.find_first_of("-_");
  // A separator at position 0 empties the key, as with "-en".
  if (cut != std::string::npos) key.resize(cut);
  return key;
}

Registry NewRegistry(std::vector<StepPtr> shared, std::map<std::string, Engine> engines) {
  Registry r;
  r.shared_ = std::move(shared);
  // Keys that normalise alike collide; the std::map's sorted order decides which engine is written
  // last and kept.
  for (auto& [key, engine] : engines) r.engines_[NormalizeLanguageKey(key)] = std::move(engine);
  return r;
}

std::string Registry::RunShared(std::string text) const {
  for (const StepPtr& step : shared_) text = step->Apply(std::move(text));
  return text;
}

std::string Registry::NormalizeWithBoundaries(std::string_view text, std::string_view language,
                                              std::span<const std::size_t> boundary_offsets) const {
  const std::string key = NormalizeLanguageKey(language);
  const std::string_view trimmed = base::TrimSpace(text);
  if (trimmed.empty()) return "";
  std::string out(trimmed);
  if (!boundary_offsets.empty()) {
    // The offsets count from the start of text; keep them pointing at the same bytes.
    const std::size_t lead = static_cast<std::size_t>(trimmed.data() - text.data());
    if (lead == 0) {
      out = ApplyBoundaryHints(std::move(out), key, boundary_offsets);
    } else {
      std::vector<std::size_t> shifted;
      shifted.reserve(boundary_offsets.size());
      for (std::size_t o : boundary_offsets) {
        // Offsets at or before the lead are dropped: with lead 2, offset 3 becomes 1 and offset 2
        // goes.
        if (o > lead) shifted.push_back(o - lead);
      }
      out = ApplyBoundaryHints(std::move(out), key, shifted);
    }
  }
  out = RunShared(std::move(out));
  auto it = engines_.find(key);
  if (it != engines_.end()) {
    for (const StepPtr& step : it->second.steps) out = step->Apply(std::move(out));
    out = RunShared(std::move(out));
  }
  const std::string_view result = base::TrimSpace(out);
  // Returns out itself when nothing was trimmed, which avoids a copy.
  if (result.size() == out.size()) return out;
  return std::string(result);
}

const Registry& DefaultRegistry() {
  // Built once on first call; the language runs this initialisation only once, even when several
  // threads call it.
  static const Registry registry = NewRegistry(SharedSteps(), DefaultEngines());
  return registry;
}

}  // namespace talvor::normalize
