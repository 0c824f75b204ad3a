#pragma once

// The HUD bridge: one render of the recording HUD carried from the controller to the panel, and
// the close. The application side trims the texts, writes the levels as a short comma-separated
// text and passes eight zero-terminated strings to the native entry points; those copy them and
// queue the work on the main queue, where the panel is presented or dismissed in submission
// order.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/main_queue.h"
#include "windowing/hud.h"

namespace talvor::windowing {

// The level with four decimals, trailing zeros and point removed (twice, so 0 gives "").
std::string fmtFloat(double v);
// Each level clamped to 0..1 through fmtFloat, joined with ","; a level that is not a number
// travels as 0.
std::string levelsCSV(std::span<const double> levels);
// Each field read as its leading number (white space skipped, locale-free); an empty or
// non-numeric field reads as 0; every value limited to 0..1, not-a-number as 0.
std::vector<double> parseLevelsCSV(std::string_view text);

// What the HUD controller calls: one render with the eight values, or the close.
class HudSink {
 public:
  virtual ~HudSink() = default;
  virtual void ShowRecordingHUD(std::string_view phase, std::string_view mode, std::string_view app,
                                std::string_view app_icon_path, std::string_view state_icon_path,
                                std::span<const double> levels, std::string_view layout, std::string_view style) = 0;
  virtual void CloseRecordingHUD() = 0;
};

class HudBridge final : public HudSink {
 public:
  // The native side: `hud` is touched only by work items on `queue`.
  HudBridge(Hud& hud, base::MainQueue& queue) : hud_(hud), queue_(queue) {}

  // The application side: trims, writes the levels text and calls the native entry point.
  void ShowRecordingHUD(std::string_view phase, std::string_view mode, std::string_view app,
                        std::string_view app_icon_path, std::string_view state_icon_path,
                        std::span<const double> levels, std::string_view layout, std::string_view style) override;
  void CloseRecordingHUD() override;

  // The native entry points: copy the strings (a null or non-UTF-8 one counts as absent: empty,
  // "full" for the layout, "ribbon" for the style), queue the work and return.
  void talvor_show_recording_hud(const char* phase, const char* mode, const char* app, const char* app_icon_path,
                                 const char* state_icon_path, const char* levels, const char* layout,
                                 const char* style);
  void talvor_close_recording_hud();

 private:
  Hud& hud_;
  base::MainQueue& queue_;
};

}  // namespace talvor::windowing
