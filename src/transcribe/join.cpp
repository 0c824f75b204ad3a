/*
 * Joins trimmed recogniser segments, choosing whether to add a space from the last character of
 * the text so far and the first character of the next. It also recognises the placeholder texts
 * that stand for silence.
 */
#include "transcribe/join.h"

#include "base/strings.h"
#include "base/unicode.h"

namespace talvor::transcribe {

bool NeedsSpaceBetween(base::Rune prev, base::Rune next) {
  // Undecodable bytes decode as kRuneError, so no space is ever added next to them.
  if (prev == base::kRuneError || next == base::kRuneError) return false;
  if (base::IsSpace(prev) || base::IsSpace(next)) return false;
  switch (next) {
    case U'.': case U',': case U'!': case U'?': case U';': case U':':
    case U')': case U']': case U'}': case U'"': case U'\'': case U'%':
      return false;
    default:
      break;
  }
  // This is reached only when next is not closing punctuation. For example, prev '.' with next 'a'
  // gives true.
  switch (prev) {
    case U'(': case U'[': case U'{': case U'"': case U'\'': case U'\u00BF': case U'\u00A1':
      return false;
    default:
      return true;
  }
}

std::string JoinSegments(std::span<const std::string> texts) {
  std::string out;
  for (const std::string& raw : texts) {
    std::string_view text = base::TrimSpace(raw);
    if (text.empty()) continue;
    if (!out.empty() &&
        NeedsSpaceBetween(base::DecodeLastRune(out).rune, base::DecodeRune(text).rune)) {
      out.push_back(' ');
    }
    out.append(text);
  }
  return std::string(base::TrimSpace(out));
}

bool IsSilence(std::string_view text) {
  // There is no trimming here, so " " lowercases to itself and does not count as silence.
  const std::string lower = base::ToLower(text);
  return lower.empty() || lower == "[blank_audio]" || lower == "(music)";
}

}  // namespace talvor::transcribe
