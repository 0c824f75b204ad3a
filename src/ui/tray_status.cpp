/*
 * Derives tray statuses by copying one and adjusting a single field, and formats a status into the
 * title beside the icon and the fallback title used without one.
 */
#include "ui/tray_status.h"

#include "base/strings.h"

namespace talvor::ui {

TrayStatus TrayStatus::WithModeName(std::string_view name) const {
  TrayStatus out = *this;
  out.ModeName = std::string(base::TrimSpace(name));
  return out;
}

TrayStatus TrayStatus::ForActiveCapture() const {
  TrayStatus out = *this;
  // Only override changes; auto, manual and empty kinds pass through as they are.
  if (out.SourceKind == appmode::kSourceOverride) out.SourceKind = std::string(appmode::kSourceManual);
  return out;
}

TrayStatus TrayStatusFromResolution(const appmode::Resolution& res) {
  return TrayStatus{res.effective_mode.name, res.source_kind, res.current_app};
}

TrayTitles formatTrayStatus(std::string_view fallback_glyph, std::string_view glyph, std::string_view style,
                            const TrayStatus& status) {
  TrayTitles out;
  out.glyph = std::string(glyph);
  // Exact, case-sensitive match, so "Compact" falls through to the full style.
  if (style == "compact" || style == "minimal") {
    out.fallback_title = std::string(base::TrimSpace(fallback_glyph));
    return out;
  }
  std::string name(base::TrimSpace(status.ModeName));
  if (name.empty()) name = "Mode";
  if (status.SourceKind == appmode::kSourceAuto) {
    out.title = name + " · Auto";
  } else if (status.SourceKind == appmode::kSourceOverride) {
    out.title = name + " — Override";
  } else {
    out.title = std::move(name);
  }
  // A blank glyph leaves just the title after trimming: "⚫" with "Email · Auto" gives "⚫ Email ·
  // Auto", while "" with "Notes" gives "Notes".
  std::string fallback(fallback_glyph);
  fallback += ' ';
  fallback += out.title;
  out.fallback_title = std::string(base::TrimSpace(fallback));
  return out;
}

}  // namespace talvor::ui
