#pragma once

// Real layers for pictures of the HUD: a cairo rasteriser of a DrawList (bottom-left
// coordinates flipped, texts upright, set with pango in DejaVu Sans; SVG through librsvg), a
// surface that keeps the last frame as PNG bytes, a pango text measurer, and images from files
// with application icons from their bundles.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/result.h"
#include "windowing/hud.h"

typedef struct _cairo cairo_t;

namespace talvor::windowing {

// Draws the list onto `cr` for a canvas `h` points high at `scale` pixels per point: the one
// drawing of a DrawList, whatever surface it lands on (a picture or a window).
void DrawOnto(cairo_t* cr, const DrawList& list, double h, double scale = 1);

// A w × h pixel canvas at `scale` pixels per point, kept from frame to frame so drawing a frame
// allocates nothing of its size.
class Canvas {
 public:
  Canvas(double w, double h, double scale = 1);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // Clears the canvas to transparent and draws the list.
  base::Error Draw(const DrawList& list);
  // Premultiplied ARGB of pixel (x, y), y counted from the top row.
  std::uint32_t Pixel(int x, int y) const;
  base::Result<std::string> EncodePNG() const;
  int width() const;
  int height() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The same, encoded as PNG bytes.
base::Result<std::string> RenderPNG(const DrawList& list, double w, double h, double scale = 1);

class PngSurface final : public HudSurface {
 public:
  explicit PngSurface(double scale = 2) : scale_(scale) {}
  void Show(const Rect& frame, const DrawList& content) override;
  void Dismiss() override;
  // The last frame shown; empty after a dismiss or a failed render.
  std::string png() const;
  Rect frame() const;

 private:
  double scale_;
  mutable std::mutex mu_;
  std::string png_;
  Rect frame_;
};

class PangoMeasure final : public TextMeasure {
 public:
  double Width(std::string_view text, const Font& font) override;
};

// Files by extension (".svg" as SVG, anything else as PNG); application icons rendered from the
// bundle at 64 points.
class FileImages final : public ImageSource {
 public:
  std::optional<Image> Load(const std::string& path) override;
  std::optional<Image> AppIcon(const std::string& path) override;
};

}  // namespace talvor::windowing
