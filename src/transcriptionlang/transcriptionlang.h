#pragma once

// Turns a mode's language selection and the global language setting into the one code handed
// to the recogniser, so that a mode means the same everywhere. Codes are not checked against
// the language table: an unknown code passes through as it is.

#include <string>
#include <string_view>

#include "mode/mode.h"

namespace talvor::transcriptionlang {

// Trimmed and lower-cased; empty and "auto" give "global"; "detect" and "global" stay; anything
// else is a language code.
std::string NormalizeModeSelection(std::string_view selection);

// "detect" gives "auto"; "global" gives the trimmed, lower-cased global language ("auto" when
// blank); a code gives itself, normalised.
std::string ResolveModeLanguage(std::string_view selection, std::string_view global_language);

// The mode with its language replaced by ResolveModeLanguage of its own selection.
mode::Mode ResolveMode(mode::Mode m, std::string_view global_language);

}  // namespace talvor::transcriptionlang
