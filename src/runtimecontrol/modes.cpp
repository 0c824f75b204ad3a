/*
 * Turns user-typed capture-mode and LLM-mode words into canonical values. Both functions trim and
 * lower-case the input, accept a fixed set of words, and fail with an error that quotes the
 * original, untrimmed text.
 */
#include "runtimecontrol/modes.h"

#include "base/error.h"
#include "base/quote.h"
#include "base/strings.h"

namespace talvor::runtimecontrol {

base::Result<std::string> NormalizeCaptureMode(std::string_view text) {
  const std::string mode = base::ToLower(base::TrimSpace(text));
  // Empty after trimming, as with whitespace-only input, means the default "dictation".
  if (mode.empty() || mode == kCaptureModeDictation) return std::string(kCaptureModeDictation);
  if (mode == kCaptureModeQuickCapture) return mode;
  return base::NewError("invalid capture mode " + base::Quote(text));
}

base::Result<std::optional<bool>> ParseLLMMode(std::string_view text) {
  const std::string mode = base::ToLower(base::TrimSpace(text));
  // An empty optional means no override, which is distinct from false.
  if (mode.empty()) return std::optional<bool>();
  if (mode == "on") return std::optional<bool>(true);
  if (mode == "off") return std::optional<bool>(false);
  return base::NewError("invalid llm mode " + base::Quote(text));
}

}  // namespace talvor::runtimecontrol
