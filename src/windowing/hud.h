#pragma once

// The recording HUD: a small borderless panel near the bottom of the screen with the phase, the
// state glyph, the dictation mode, the frontmost application's name or icon and the level
// display. The content view is a model (each subview's frame, visibility, text, font,
// alignment and image) laid out for the "full" and "compact" layouts and turned into a
// DrawList. Present and dismiss run on the main queue (the bridge queues them there).

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "windowing/draw_list.h"

namespace talvor::windowing {

struct Size {
  double w = 0, h = 0;
  bool operator==(const Size&) const = default;
};

// Lower-cased "compact" / "processing".
bool IsCompactLayout(std::string_view layout);
bool IsProcessingPhase(std::string_view phase);

// 188 × 60 compact processing, 224 × 60 compact otherwise, 288 × 92 full.
Size HudPanelSize(std::string_view phase, std::string_view layout);

// The style, or "ribbon" when empty.
std::string NormalizedHUDStyle(std::string_view style);

// The levels the level display gets: in the compact layout "bars" (exact) keeps 9 buckets and
// "orbs" 6; otherwise the levels unchanged.
std::vector<double> DisplayLevels(std::span<const double> levels, std::string_view layout, std::string_view style);

// The largest clamped level of each of n buckets; unchanged when there are n or fewer.
std::vector<double> DownsampleLevels(std::span<const double> levels, std::size_t n);

// Platform layers.
class HudSurface {
 public:
  virtual ~HudSurface() = default;
  // Shows (or updates) the panel at `frame` in screen points with this content, front-most,
  // without taking the focus.
  virtual void Show(const Rect& frame, const DrawList& content) = 0;
  virtual void Dismiss() = 0;
};

class ScreenInfo {
 public:
  virtual ~ScreenInfo() = default;
  // The main screen's visible frame (without menu bar and Dock), or none.
  virtual std::optional<Rect> MainVisibleFrame() = 0;
};

class TextMeasure {
 public:
  virtual ~TextMeasure() = default;
  // The natural width of one line of text.
  virtual double Width(std::string_view text, const Font& font) = 0;
};

// Images as bytes with their format.
struct Image {
  enum Format { kSVG, kPNG } format = kPNG;
  std::string bytes;
};

class ImageSource {
 public:
  virtual ~ImageSource() = default;
  // The image in a file (the state glyph), or none.
  virtual std::optional<Image> Load(const std::string& path) = 0;
  // The icon the workspace has for an application path, or none.
  virtual std::optional<Image> AppIcon(const std::string& path) = 0;
};

struct Chrome {
  double corner_radius = 22;
  RGBA background{0.08, 0.08, 0.08, 0.64};
  double border_width = 1;
  RGBA border{1, 1, 1, 0.06};
};

struct LabelModel {
  Rect frame;
  bool hidden = false;
  std::string text;
  Font font;
  RGBA color{1, 1, 1, 1};
  TextAlign align = TextAlign::kLeft;
};

struct ImageModel {
  Rect frame;
  bool hidden = true;
  std::optional<Image> image;
  double image_size = 0;  // the size the image was given
  bool template_image = false;
};

struct WaveformModel {
  Rect frame;
  bool hidden = false;
  std::vector<double> levels;
  std::string style = "ribbon";
};

struct HudUpdate {
  std::string phase, mode, app, app_icon_path, state_icon_path;
  std::vector<double> levels;
  std::string layout, style;
};

class ContentView {
 public:
  ContentView(Rect frame, TextMeasure& measure, ImageSource& images);

  void SetFrame(const Rect& frame) { frame_ = frame; }
  void ApplyChrome(std::string_view layout);
  void Update(const HudUpdate& u);
  // The layout pass.
  void Layout();
  // The chrome and the visible subviews in the content view's coordinates.
  DrawList Draw() const;

  const Rect& frame() const { return frame_; }
  const Chrome& chrome() const { return chrome_; }
  const std::string& current_layout() const { return current_layout_; }
  bool processing_phase() const { return processing_phase_; }
  const LabelModel& phase_label() const { return phase_label_; }
  const ImageModel& state_icon() const { return state_icon_; }
  const ImageModel& app_icon() const { return app_icon_; }
  const LabelModel& detail_label() const { return detail_label_; }
  const WaveformModel& waveform() const { return waveform_; }

 private:
  void LayoutCompact();
  void LayoutFull();

  TextMeasure& measure_;
  ImageSource& images_;
  Rect frame_;
  Chrome chrome_;
  std::string current_layout_ = "full";
  bool processing_phase_ = false;
  LabelModel phase_label_;
  ImageModel state_icon_;
  ImageModel app_icon_;
  LabelModel detail_label_;
  WaveformModel waveform_;
};

// The panel and its content view (the module state of present and dismiss).
class Hud {
 public:
  Hud(HudSurface& surface, ScreenInfo& screens, TextMeasure& measure, ImageSource& images);

  void Present(const HudUpdate& u);
  void Dismiss();

  bool has_panel() const { return content_ != nullptr; }
  const Rect& panel_frame() const { return panel_frame_; }
  const ContentView* content() const { return content_.get(); }
  int panels_created() const { return panels_created_; }

 private:
  void Position();

  HudSurface& surface_;
  ScreenInfo& screens_;
  TextMeasure& measure_;
  ImageSource& images_;
  std::unique_ptr<ContentView> content_;
  Rect panel_frame_;
  int panels_created_ = 0;
};

}  // namespace talvor::windowing
