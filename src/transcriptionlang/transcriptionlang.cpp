/*
 * Maps a mode's language selection and the global language setting to the single code given to the
 * recogniser, trimming and lower-casing both inputs on the way.
 */
#include "transcriptionlang/transcriptionlang.h"

#include <utility>

#include "base/strings.h"

namespace talvor::transcriptionlang {

std::string NormalizeModeSelection(std::string_view selection) {
  std::string s = base::ToLower(base::TrimSpace(selection));
  if (s.empty() || s == "auto") return "global";
  return s;
}

// Example: selection "" with global " FR " normalises to "global" and gives "fr"; " DETECT " gives
// "auto" whatever the global language.
std::string ResolveModeLanguage(std::string_view selection, std::string_view global_language) {
  std::string s = NormalizeModeSelection(selection);
  if (s == "detect") return "auto";
  if (s != "global") return s;
  std::string global = base::ToLower(base::TrimSpace(global_language));
  if (global.empty()) return "auto";
  return global;
}

mode::Mode ResolveMode(mode::Mode m, std::string_view global_language) {
  m.language = ResolveModeLanguage(m.language, global_language);
  return m;
}

}  // namespace talvor::transcriptionlang
