#pragma once

// TrayStatus: what the menu bar (and the HUD) say about the active dictation mode, and the
// title the tray shows for it.

#include <string>
#include <string_view>

#include "appmode/resolution.h"

namespace talvor::ui {

struct TrayStatus {
  std::string ModeName;
  std::string SourceKind;  // "auto", "manual" or "override"
  appmode::App CurrentApp;

  // The same status with the name trimmed of surrounding white space.
  TrayStatus WithModeName(std::string_view name) const;
  // The status shown while a recording runs: "override" reads as "manual".
  TrayStatus ForActiveCapture() const;

  bool operator==(const TrayStatus&) const = default;
};

TrayStatus TrayStatusFromResolution(const appmode::Resolution& res);

// "full" or "compact"; "minimal" reads as compact, anything else as full.
using TrayStyle = std::string;

struct TrayTitles {
  std::string title;           // beside the icon
  std::string fallback_title;  // when there is no icon
  std::string glyph;
  bool operator==(const TrayTitles&) const = default;
};

TrayTitles formatTrayStatus(std::string_view fallback_glyph, std::string_view glyph, std::string_view style,
                            const TrayStatus& status);

}  // namespace talvor::ui
