#pragma once

// The four ways an entry comes in, and the canonical form of a source text.

#include <string>
#include <string_view>

#include "base/result.h"

namespace talvor::history {

inline constexpr std::string_view kSourceVoice = "voice";
inline constexpr std::string_view kSourceText = "text";
inline constexpr std::string_view kSourceTranscribe = "transcribe";
inline constexpr std::string_view kSourceQuickCapture = "quick_capture";

// Trimmed and lower-cased. Empty gives "voice" when `empty_is_voice` (storing, reading rows),
// else "" (filters). Any other word fails with
// `invalid source "x": expected "voice", "text", "transcribe", or "quick_capture"`, quoting the
// text as given.
base::Result<std::string> CanonicalSourceValue(std::string_view source, bool empty_is_voice);

}  // namespace talvor::history
