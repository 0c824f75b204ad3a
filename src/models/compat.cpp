/*
 * Decides whether a dictation mode can run on a catalog model, and which tray switches are
 * allowed. Every check resolves the model through Find, so unknown ids pass. Failures are typed
 * errors carrying a ModeCompatibilityError, which callers can recover with base::As.
 */
#include "models/compat.h"

#include <algorithm>

#include "base/quote.h"
#include "base/strings.h"
#include "languages/languages.h"
#include "models/catalog.h"
#include "transcriptionlang/transcriptionlang.h"

namespace talvor::models {
namespace {

std::string ScopedModelDescription(const Definition& def) {
  // A single-language model is named after that language, so {"en"} gives "english-only". Longer
  // lists fall back to "language-scoped".
  if (def.allowed_languages.size() == 1) {
    return base::ToLower(languages::DisplayName(def.allowed_languages[0])) + "-only";
  }
  return "language-scoped";
}

base::Error Incompatible(std::string_view model_id, const Definition& def, const mode::Mode& m,
                         std::string reason) {
  ModeCompatibilityError payload{std::string(model_id), def.display_name, m.name,
                                 std::move(reason)};
  std::string text = "mode " + base::Quote(payload.mode_name) + " is incompatible with " +
                     payload.model_name + ": " + payload.reason;
  // The payload keeps model_id exactly as given, untrimmed, while the text uses the row's display
  // name.
  return base::Error::Typed(std::move(text), std::move(payload));
}

}  // namespace

base::Error CheckModeCompatibilityWithGlobal(std::string_view model_id,
                                             std::string_view global_language,
                                             const mode::Mode& m) {
  const Definition* def = Find(model_id);
  if (def == nullptr) return {};
  // Translation is checked first, so a translating mode on an English-only model reports
  // translation even when its language would fit.
  if (m.translate && !def->supports_translate) {
    return Incompatible(model_id, *def, m,
                        "Translate mode requires a model with translation support");
  }
  if (def->allowed_languages.empty()) return {};
  const std::string code = transcriptionlang::ResolveModeLanguage(m.language, global_language);
  // An empty or "auto" resolved language places no restriction, so the mode passes.
  if (code.empty() || code == "auto") return {};
  const auto& allowed = def->allowed_languages;
  if (std::find(allowed.begin(), allowed.end(), code) != allowed.end()) return {};
  // The mode's own selection is quoted, as written: it tells the user what to change.
  return Incompatible(model_id, *def, m,
                      "language " + base::Quote(m.language) + " is not supported by this " +
                          ScopedModelDescription(*def) + " model");
}

base::Error CheckModeCompatibility(std::string_view model_id, const mode::Mode& m) {
  return CheckModeCompatibilityWithGlobal(model_id, "", m);
}

const mode::Mode* FirstCompatibleModeWithGlobal(std::string_view model_id,
                                                std::string_view global_language,
                                                const std::vector<mode::Mode>& modes) {
  for (const mode::Mode& m : modes) {
    // Stops at the first passing mode in list order. The pointer points into the caller's vector
    // and is only valid while that vector lives.
    if (CheckModeCompatibilityWithGlobal(model_id, global_language, m).ok()) return &m;
  }
  return nullptr;
}

bool MenuSelectionAllowed(std::string_view current_id, std::string_view candidate_id) {
  const Definition* current = Find(current_id);
  if (current == nullptr) return true;
  const Definition* candidate = Find(candidate_id);
  // Blocks only when both ids are known, the current model is unrestricted and the candidate is
  // restricted. So small to a distil row is refused, and the reverse is allowed.
  return !(candidate != nullptr && current->allowed_languages.empty() &&
           !candidate->allowed_languages.empty());
}

}  // namespace talvor::models
