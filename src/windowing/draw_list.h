#pragma once

// A display list in points with the origin at the bottom-left, as the HUD's views draw: shapes
// filled or stroked, texts in a frame, and images. Geometry code emits it; a rasteriser (cairo
// here) or a test reads it.

#include <string>
#include <variant>
#include <vector>

namespace talvor::windowing {

struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};

struct RGBA {
  double r = 0, g = 0, b = 0, a = 1;
  bool operator==(const RGBA&) const = default;
};

enum class LineCap { kButt, kRound };
enum class LineJoin { kMiter, kRound };

struct PathOp {
  enum Kind { kMove, kLine, kCubic, kClose } kind = kMove;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // control points of a cubic
  double x = 0, y = 0;                    // end point
};

struct Shape {
  enum Kind { kRoundedRect, kEllipse, kPath } kind = kPath;
  Rect rect;                  // rounded rectangle, or the ellipse's bounding box
  double rx = 0, ry = 0;      // corner radii
  std::vector<PathOp> path;   // kPath only
};

struct Paint {
  bool fill = true;
  RGBA color;
  double width = 1;  // strokes
  LineCap cap = LineCap::kButt;
  LineJoin join = LineJoin::kMiter;
};

struct ShapeItem {
  Shape shape;
  Paint paint;
};

enum class FontWeight { kMedium, kSemibold };
enum class TextAlign { kLeft, kRight };

struct Font {
  double size = 11;
  FontWeight weight = FontWeight::kMedium;
  bool operator==(const Font&) const = default;
};

// One line, cut at the tail when it does not fit the frame's width.
struct TextItem {
  Rect frame;
  std::string text;
  Font font;
  RGBA color;
  TextAlign align = TextAlign::kLeft;
};

// An image (SVG or PNG bytes) drawn stretched into the frame; a template image is drawn in
// `tint` using only its shape and opacity.
struct ImageItem {
  Rect frame;
  std::string bytes;
  bool svg = false;
  bool template_image = false;
  RGBA tint;
};

using DrawItem = std::variant<ShapeItem, TextItem, ImageItem>;
using DrawList = std::vector<DrawItem>;

// Moves every item by (dx, dy).
void Translate(DrawList& list, double dx, double dy);

}  // namespace talvor::windowing
