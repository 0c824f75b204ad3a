#pragma once

// Headless HUD layers for tests: a surface that logs what it was asked to show, a screen of a
// given size, a text measurer with a fixed advance per character, and images from memory.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "windowing/hud.h"

namespace talvor::testing {

class RecordingSurface final : public windowing::HudSurface {
 public:
  void Show(const windowing::Rect& frame, const windowing::DrawList& content) override;
  void Dismiss() override;

  // "present x,y w×h" and "dismiss", in order.
  std::vector<std::string> log() const { return log_; }
  const windowing::DrawList& last_content() const { return last_; }

 private:
  std::vector<std::string> log_;
  windowing::DrawList last_;
};

class FixedScreen final : public windowing::ScreenInfo {
 public:
  explicit FixedScreen(std::optional<windowing::Rect> visible) : visible_(visible) {}
  std::optional<windowing::Rect> MainVisibleFrame() override { return visible_; }
  void Set(std::optional<windowing::Rect> visible) { visible_ = visible; }

 private:
  std::optional<windowing::Rect> visible_;
};

// Each character (rune) is `advance` × the font size wide.
class FixedAdvanceMeasure final : public windowing::TextMeasure {
 public:
  explicit FixedAdvanceMeasure(double advance = 0.5) : advance_(advance) {}
  double Width(std::string_view text, const windowing::Font& font) override;

 private:
  double advance_;
};

class MemoryImages final : public windowing::ImageSource {
 public:
  void AddFile(const std::string& path, windowing::Image image) { files_[path] = std::move(image); }
  void AddAppIcon(const std::string& path, windowing::Image image) { icons_[path] = std::move(image); }
  std::optional<windowing::Image> Load(const std::string& path) override;
  std::optional<windowing::Image> AppIcon(const std::string& path) override;

 private:
  std::map<std::string, windowing::Image> files_, icons_;
};

}  // namespace talvor::testing
