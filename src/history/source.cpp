/*
 * Maps a source word to its canonical lower-case form, accepting only the four known sources and
 * turning blank input into "voice" or "" as the caller asks.
 */
#include "history/source.h"

#include "base/quote.h"
#include "base/strings.h"

namespace talvor::history {

base::Result<std::string> CanonicalSourceValue(std::string_view source, bool empty_is_voice) {
  // Matching happens after trimming and lower-casing, so " Text " is accepted as "text".
  std::string value = base::ToLower(base::TrimSpace(source));
  if (value.empty()) return std::string(empty_is_voice ? kSourceVoice : "");
  if (value == kSourceText || value == kSourceVoice || value == kSourceTranscribe ||
      value == kSourceQuickCapture) {
    return value;
  }
  return base::Errorf("invalid source {}: expected {}, {}, {}, or {}", base::Quote(source),
                      base::Quote(kSourceVoice), base::Quote(kSourceText),
                      base::Quote(kSourceTranscribe), base::Quote(kSourceQuickCapture));
}

}  // namespace talvor::history
