#pragma once

// How recogniser segments become one text, and which texts count as no speech.

#include <span>
#include <string>
#include <string_view>

#include "base/utf8.h"

namespace talvor::transcribe {

// Whether a space goes between a text ending in `prev` and one starting with `next`: not around
// U+FFFD or white space, not before closing punctuation, not after opening punctuation.
bool NeedsSpaceBetween(base::Rune prev, base::Rune next);

// The trimmed texts joined in order, empty ones skipped, spaced by NeedsSpaceBetween.
std::string JoinSegments(std::span<const std::string> texts);

// True for an empty text or, ignoring case, exactly "[blank_audio]" or "(music)".
bool IsSilence(std::string_view text);

}  // namespace talvor::transcribe
