#pragma once

// The capture-mode and LLM-mode words of dictation requests.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace talvor::runtimecontrol {

inline constexpr std::string_view kCaptureModeDictation = "dictation";
inline constexpr std::string_view kCaptureModeQuickCapture = "quick_capture";

// Trimmed and lower-cased: "" and "dictation" give "dictation", "quick_capture" itself; anything
// else fails with `invalid capture mode "<text as received>"`.
base::Result<std::string> NormalizeCaptureMode(std::string_view text);

// Trimmed and lower-cased: "" gives no override, "on" true, "off" false; anything else fails
// with `invalid llm mode "<text as received>"`.
base::Result<std::optional<bool>> ParseLLMMode(std::string_view text);

}  // namespace talvor::runtimecontrol
