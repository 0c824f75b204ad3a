/*
 * Implements the headless HUD doubles. The surface logs each present and dismiss, and keeps only
 * the newest draw list. The measurer gives text a width from its character count times a fixed
 * advance. The image source answers from two in-memory maps of path to image.
 */
#include "testing/recording_surface.h"

#include <fmt/format.h>

#include "base/utf8.h"

namespace talvor::testing {

void RecordingSurface::Show(const windowing::Rect& f, const windowing::DrawList& content) {
  // For a frame at x=10, y=20 with size 300 by 40, this logs "present 10,20 300x40".
  log_.push_back(fmt::format("present {},{} {}x{}", f.x, f.y, f.w, f.h));
  // Overwritten on every Show and left alone by Dismiss, so it always holds the latest content
  // shown.
  last_ = content;
}

void RecordingSurface::Dismiss() { log_.push_back("dismiss"); }

double FixedAdvanceMeasure::Width(std::string_view text, const windowing::Font& font) {
  // Width is characters × advance × font size. For example, "héllo" is 5 characters, so with
  // advance 0.5 at size 14 the width is 5 × 0.5 × 14 = 35.
  return static_cast<double>(base::RuneCount(text)) * advance_ * font.size;
}

std::optional<windowing::Image> MemoryImages::Load(const std::string& path) {
  auto it = files_.find(path);
  // A path never added yields nullopt rather than a default image.
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

std::optional<windowing::Image> MemoryImages::AppIcon(const std::string& path) {
  auto it = icons_.find(path);
  if (it == icons_.end()) return std::nullopt;
  return it->second;
}

}  // namespace talvor::testing
