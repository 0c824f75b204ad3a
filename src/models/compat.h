#pragma once

// Whether a dictation mode can run on a model, and which model switches the tray allows.
// Unknown model ids are treated as unrestricted.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "mode/mode.h"

namespace talvor::models {

// Payload of the error: "mode %q is incompatible with %s: %s" (mode name, model display name,
// reason).
struct ModeCompatibilityError {
  std::string model_id;  // as given
  std::string model_name;
  std::string mode_name;
  std::string reason;
};

// Fails when the mode translates and the model cannot, or when the mode's language, resolved
// against the global language, is neither empty, "auto" nor one of the model's languages.
base::Error CheckModeCompatibilityWithGlobal(std::string_view model_id,
                                             std::string_view global_language, const mode::Mode& m);
base::Error CheckModeCompatibility(std::string_view model_id, const mode::Mode& m);

// The first mode of the list that passes the check, or nullptr. Points into `modes`.
const mode::Mode* FirstCompatibleModeWithGlobal(std::string_view model_id,
                                                std::string_view global_language,
                                                const std::vector<mode::Mode>& modes);

// The tray never swaps a multilingual model for a language-restricted one; every other switch,
// and any switch away from an unknown model, is allowed.
bool MenuSelectionAllowed(std::string_view current_id, std::string_view candidate_id);

}  // namespace talvor::models
