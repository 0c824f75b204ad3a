/*
 * Builds the display strings for the tray menu: mode tooltips and menu items, history titles, and
 * model labels and titles. Long text is cut on UTF-8 character boundaries, so no character is
 * split. Model titles add a marker for an update, an installed model or a download.
 */
#include <cmath>

#include "base/utf8.h"
#include "languages/languages.h"
#include "models/catalog.h"
#include "ui/submenus.h"

namespace talvor::ui {

namespace {

// The longest prefix of at most `max_bytes` bytes that ends between characters (an invalid
// byte counts as a character of its own).
std::string_view PrefixOnBoundary(std::string_view s, std::size_t max_bytes) {
  std::size_t end = 0;
  while (end < s.size()) {
    // A character that would cross `max_bytes` is left out whole, so the prefix may be shorter
    // than the limit; with a limit of 60 and a 2-byte character at byte 59, the prefix stops at
    // 59.
    const std::size_t width = base::DecodeRune(s.substr(end)).width;
    if (end + width > max_bytes) break;
    end += width;
  }
  return s.substr(0, end);
}

}  // namespace

std::string modeTooltip(const mode::Mode& m) {
  if (m.prompt.empty()) {
    return m.name + (m.translate ? " — ES→EN (Whisper native)" : " — auto transcription");
  }
  // Size counts bytes, so a 61-byte prompt is cut to at most 60 bytes and then gets the ellipsis.
  if (m.prompt.size() > 60) return std::string(PrefixOnBoundary(m.prompt, 60)) + "…";
  return m.prompt;
}

std::vector<ModeItem> ModeItems(const std::vector<mode::Mode>& modes) {
  std::vector<ModeItem> out;
  out.reserve(modes.size());
  for (const mode::Mode& m : modes) out.push_back(ModeItem{m.name, modeTooltip(m)});
  return out;
}

std::string historyTitle(std::string_view text) {
  constexpr std::size_t kMaxChars = 50;
  std::size_t end = 0;
  std::size_t chars = 0;
  // Unlike the tooltip, this counts characters rather than bytes: 50 characters, whatever their
  // widths.
  while (end < text.size() && chars < kMaxChars) {
    end += base::DecodeRune(text.substr(end)).width;
    ++chars;
  }
  // Text of at most 50 characters reaches its end here and is returned with no ellipsis.
  if (end >= text.size()) return std::string(text);
  return std::string(text.substr(0, end)) + "…";
}

std::string modelLabel(std::string_view id) {
  const models::Definition* def = models::Find(id);
  // Ids the catalog does not know are shown as given.
  if (def == nullptr) return std::string(id);
  std::string note = "Multilingual";
  // A model allowed exactly one language is labelled "<language> Only"; zero or several languages
  // give "Multilingual".
  if (def->allowed_languages.size() == 1) note = languages::DisplayName(def->allowed_languages[0]) + " Only";
  return def->display_name + " [" + note + "]";
}

std::string modelItemTitle(std::string_view id, bool installed, bool has_update, std::string_view current_id) {
  const std::string label = modelLabel(id);
  // The "(update)" note is added only when this model is the current one.
  if (has_update) return "⬆ " + label + (id == current_id ? " (update)" : "");
  if (installed) return "  " + label;
  return "⬇ " + label;
}

}  // namespace talvor::ui
