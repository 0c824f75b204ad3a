/*
 * Turns a HUD update into a panel on screen: Hud::Present sizes the panel from phase and layout,
 * creates or resizes one ContentView, and calls its Update, Layout and Draw in that order before
 * positioning the panel and passing the draw list to the surface. Update fills per-subview models;
 * Layout derives frames from the hidden flags and processing state Update left; Draw emits only
 * models still visible with a non-empty frame. Layout names are compared case-insensitively, style
 * names exactly.
 */
#include "windowing/hud.h"

#include <algorithm>
#include <cmath>

#include "base/strings.h"
#include "windowing/waveform.h"

namespace talvor::windowing {
namespace {

constexpr std::string_view kProcessingText = "Processing\u2026";
constexpr RGBA kWhite{1, 1, 1, 1};
constexpr RGBA kDetailColour{1, 1, 1, 0.72};

}  // namespace

// Whole-string match after lowering, without trimming, so "COMPACT" counts but "compact " does
// not; anything else, empty included, means the full layout.
bool IsCompactLayout(std::string_view layout) { return base::ToLower(layout) == "compact"; }
bool IsProcessingPhase(std::string_view phase) { return base::ToLower(phase) == "processing"; }

Size HudPanelSize(std::string_view phase, std::string_view layout) {
  if (IsCompactLayout(layout)) return IsProcessingPhase(phase) ? Size{188, 60} : Size{224, 60};
  return Size{288, 92};
}

std::string NormalizedHUDStyle(std::string_view style) { return style.empty() ? "ribbon" : std::string(style); }

std::vector<double> DownsampleLevels(std::span<const double> levels, std::size_t n) {
  // Nothing to merge, so the levels come back as given, and on this path they are not clamped.
  if (levels.empty() || n == 0 || levels.size() <= n) return {levels.begin(), levels.end()};
  const std::size_t count = levels.size();
  // Buckets are count/n wide and may overlap: 16 levels into 9 gives 1.78, so bucket 0 reads
  // entries 0–1 and bucket 1 reads floor(1.78)=1 up to ceil(3.56)−1=3.
  const double bucket = static_cast<double>(count) / static_cast<double>(n);
  std::vector<double> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto start = static_cast<std::size_t>(std::floor(static_cast<double>(i) * bucket));
    auto end = static_cast<std::size_t>(std::ceil(static_cast<double>(i + 1) * bucket));
    if (end <= start) end = std::min(count, start + 1);
    end = std::min(end, count);
    double peak = 0;
    for (std::size_t k = start; k < end; ++k) peak = std::max(peak, ClampLevel(levels[k]));
    out[i] = peak;
  }
  return out;
}

std::vector<double> DisplayLevels(std::span<const double> levels, std::string_view layout, std::string_view style) {
  if (IsCompactLayout(layout)) {
    const std::string s = NormalizedHUDStyle(style);
    if (s == "bars") return DownsampleLevels(levels, 9);
    if (s == "orbs") return DownsampleLevels(levels, 6);
  }
  return {levels.begin(), levels.end()};
}

ContentView::ContentView(Rect frame, TextMeasure& measure, ImageSource& images)
    : measure_(measure), images_(images), frame_(frame) {
  phase_label_.font = Font{17, FontWeight::kSemibold};
  detail_label_.font = Font{11, FontWeight::kMedium};
  detail_label_.color = kDetailColour;
  ApplyChrome(current_layout_);
}

void ContentView::ApplyChrome(std::string_view layout) {
  const bool compact = IsCompactLayout(layout);
  // Keeps the caller's casing, since Layout re-tests it case-insensitively; an empty layout is
  // stored as "full".
  current_layout_ = layout.empty() ? "full" : std::string(layout);
  chrome_.corner_radius = compact ? 18 : 22;
  chrome_.background = RGBA{0.08, 0.08, 0.08, compact ? 0.62 : 0.64};
  chrome_.border_width = 1;
  chrome_.border = RGBA{1, 1, 1, 0.06};
}

void ContentView::Update(const HudUpdate& u) {
  const bool compact = IsCompactLayout(u.layout);
  const bool processing = IsProcessingPhase(u.phase);
  // Fallbacks: mode "Mode"; with an app the detail reads "Dictation · Notes", without one just the
  // mode.
  const std::string mode_text = u.mode.empty() ? "Mode" : u.mode;
  const std::string detail_text = u.app.empty() ? mode_text : mode_text + " \u00b7 " + u.app;

  ApplyChrome(u.layout);
  processing_phase_ = processing;

  phase_label_.hidden = compact;
  phase_label_.text = u.phase.empty() ? "Recording" : u.phase;

  // Both icons are cleared first, so an image from an earlier update cannot survive an empty path
  // or a failed load.
  state_icon_.image.reset();
  state_icon_.hidden = true;
  if (!u.state_icon_path.empty()) {
    if (auto image = images_.Load(u.state_icon_path)) {
      state_icon_.image = std::move(image);
      // 20 for compact processing, 14 for compact recording, 16 for full; the layout passes
      // compute matching frame sizes themselves.
      state_icon_.image_size = compact ? (processing ? 20 : 14) : 16;
      state_icon_.template_image = true;
      state_icon_.hidden = false;
    }
  }

  bool app_icon_shown = false;
  app_icon_.image.reset();
  app_icon_.hidden = true;
  if (!processing && !u.app_icon_path.empty()) {
    if (auto icon = images_.AppIcon(u.app_icon_path)) {
      app_icon_.image = std::move(icon);
      app_icon_.image_size = compact ? 18 : 14;
      app_icon_.hidden = false;
      app_icon_shown = true;
    }
  }

  detail_label_.hidden = false;
  // Compact processing shows "Processing…" at 12 pt semibold, left aligned; compact recording the
  // mode alone, right aligned; full the mode and app at 11 pt.
  detail_label_.font = compact && processing ? Font{12, FontWeight::kSemibold} : Font{11, FontWeight::kMedium};
  detail_label_.align = compact && !processing ? TextAlign::kRight : TextAlign::kLeft;
  detail_label_.text = compact && processing ? std::string(kProcessingText) : compact ? mode_text : detail_text;
  // In compact, the app icon takes the mode name's place at the right end.
  if (compact && app_icon_shown) detail_label_.hidden = true;

  waveform_.hidden = processing;
  waveform_.levels = processing ? std::vector<double>{} : DisplayLevels(u.levels, u.layout, u.style);
  waveform_.style = NormalizedHUDStyle(u.style);
}

void ContentView::Layout() {
  if (IsCompactLayout(current_layout_)) {
    LayoutCompact();
  } else {
    LayoutFull();
  }
}

// Origin is bottom-left and each row is centred with floor((h − height)/2); for a 224 × 60
// recording panel the icon is 14 and text starts at 36.
void ContentView::LayoutCompact() {
  const double w = frame_.w, h = frame_.h;
  constexpr double kInset = 12;
  const double icon = processing_phase_ ? 20 : 14;
  const double text_x = kInset + icon + 10;
  if (processing_phase_) {
    app_icon_.frame = {};
    app_icon_.hidden = true;
    detail_label_.hidden = false;
    // For 188 × 60: x 42, y floor(42/2)=21, width 188 − 42 − 12 = 134, never below 28.
    detail_label_.frame = {text_x, std::floor((h - 18) / 2), std::max(28.0, w - text_x - 12), 18};
    state_icon_.frame = {12, std::floor((h - icon) / 2), icon, icon};
    phase_label_.frame = {};
    waveform_.frame = {};
    return;
  }
  double right = 0;
  if (!app_icon_.hidden) {
    right = 18;
    app_icon_.frame = {w - 12 - 18, std::floor((h - 18) / 2), 18, 18};
    detail_label_.frame = {};
    detail_label_.hidden = true;
  } else if (!detail_label_.hidden) {
    const double natural = measure_.Width(detail_label_.text, detail_label_.font);
    // Natural width plus 2, held to 32–72 and rounded up, then capped at 28% of the panel (at
    // least 36); the cap comes after rounding, so at 224 wide a long name gets 62.72.
    const double label_w = std::ceil(std::min(72.0, std::max(32.0, natural + 2)));
    right = std::min(label_w, std::max(36.0, 0.28 * w));
    detail_label_.frame = {w - 12 - right, std::floor((h - 16) / 2), right, 16};
    app_icon_.frame = {};
    app_icon_.hidden = true;
  } else {
    app_icon_.frame = {};
    detail_label_.frame = {};
  }
  // Width after text start, a 12-point right inset and an 8-point gap before the right item: 224 −
  // 36 − 12 − (18 + 8) = 150 with the app icon.
  const double level_w = (w - text_x - 12) - (right > 0 ? right + 8 : 0);
  state_icon_.frame = {12, std::floor((h - 14) / 2), 14, 14};
  phase_label_.frame = {};
  waveform_.frame = {text_x, std::floor((h - 24) / 2), std::max(28.0, level_w), 24};
}

// For 288 × 92: phase row at 92 − 36 = 56 and detail at 92 − 58 = 34, each shifted 24 or 20 points
// when its icon shows, levels 256 wide along the bottom.
void ContentView::LayoutFull() {
  const double w = frame_.w, h = frame_.h;
  const double content_w = w - 32;
  double phase_x = 16, phase_w = content_w, detail_x = 16, detail_w = content_w;
  if (!state_icon_.hidden) {
    state_icon_.frame = {16, h - 34, 16, 16};
    phase_x += 24;
    phase_w -= 24;
  } else {
    state_icon_.frame = {};
  }
  if (!app_icon_.hidden) {
    app_icon_.frame = {16, h - 57, 14, 14};
    detail_x += 20;
    detail_w -= 20;
  } else {
    app_icon_.frame = {};
  }
  phase_label_.frame = {phase_x, h - 36, std::max(0.0, phase_w), 22};
  detail_label_.frame = {detail_x, h - 58, std::max(0.0, detail_w), 16};
  waveform_.frame = processing_phase_ ? Rect{} : Rect{16, 10, content_w, 20};
}

DrawList ContentView::Draw() const {
  DrawList out;
  const Rect bounds{0, 0, frame_.w, frame_.h};
  out.push_back(ShapeItem{Shape{Shape::kRoundedRect, bounds, chrome_.corner_radius, chrome_.corner_radius, {}},
                          Paint{true, chrome_.background}});
  const double bw = chrome_.border_width;
  // The stroke is inset by half its width to stay inside the bounds and its radius shrinks to
  // match: 1-point border, radius 22 gives (0.5, 0.5, 287, 91) at 21.5.
  const double br = std::max(0.0, chrome_.corner_radius - bw / 2);
  out.push_back(ShapeItem{
      Shape{Shape::kRoundedRect, Rect{bw / 2, bw / 2, frame_.w - bw, frame_.h - bw}, br, br, {}},
      Paint{false, chrome_.border, bw}});
  // Items the layout hid or zeroed are skipped, as are empty labels and icons without an image.
  auto visible = [](const Rect& r, bool hidden) { return !hidden && r.w > 0 && r.h > 0; };
  auto label = [&](const LabelModel& l) {
    if (visible(l.frame, l.hidden) && !l.text.empty()) {
      out.push_back(TextItem{l.frame, l.text, l.font, l.color, l.align});
    }
  };
  auto image = [&](const ImageModel& m) {
    if (visible(m.frame, m.hidden) && m.image) {
      out.push_back(ImageItem{m.frame, m.image->bytes, m.image->format == Image::kSVG, m.template_image, kWhite});
    }
  };
  label(phase_label_);
  image(state_icon_);
  image(app_icon_);
  label(detail_label_);
  if (visible(waveform_.frame, waveform_.hidden)) {
    // Built at the origin in the frame's size, then moved into place and appended last so it
    // paints on top.
    DrawList wave = WaveformDrawList(waveform_.frame.w, waveform_.frame.h, waveform_.levels, waveform_.style);
    Translate(wave, waveform_.frame.x, waveform_.frame.y);
    out.insert(out.end(), std::make_move_iterator(wave.begin()), std::make_move_iterator(wave.end()));
  }
  return out;
}

Hud::Hud(HudSurface& surface, ScreenInfo& screens, TextMeasure& measure, ImageSource& images)
    : surface_(surface), screens_(screens), measure_(measure), images_(images) {}

void Hud::Present(const HudUpdate& u) {
  const Size size = HudPanelSize(u.phase, u.layout);
  if (!content_) {
    panel_frame_ = Rect{0, 0, size.w, size.h};
    content_ = std::make_unique<ContentView>(Rect{0, 0, size.w, size.h}, measure_, images_);
    ++panels_created_;
  } else {
    panel_frame_.w = size.w;
    panel_frame_.h = size.h;
    content_->SetFrame(Rect{0, 0, size.w, size.h});
  }
  content_->Update(u);
  content_->Layout();
  Position();
  surface_.Show(panel_frame_, content_->Draw());
}

void Hud::Position() {
  const std::optional<Rect> v = screens_.MainVisibleFrame();
  // Without a screen the previous position stays; a first panel then remains at (0, 0).
  if (!v) return;
  // Centres horizontally, 36 points above the visible bottom edge: 1440 wide, panel 288 gives
  // floor(720 − 144) = 576.
  panel_frame_.x = std::floor(v->x + v->w * 0.5 - panel_frame_.w / 2);
  panel_frame_.y = std::floor(v->y + 36);
}

void Hud::Dismiss() {
  if (!content_) return;
  surface_.Dismiss();
  content_.reset();
}

}  // namespace talvor::windowing
