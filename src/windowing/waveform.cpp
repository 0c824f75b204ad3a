/*
 * Builds the DrawList for a level meter in three styles: bars, orbs, or a ribbon for any other
 * style name. Each level is clamped to 0 to 1 and raised to a power below 1, which lifts quiet
 * input, so 0.1 becomes about 0.21 for bars. The levels are laid out in equal steps across the
 * width minus 2 points on each side, centred on mid_y. Shape coordinates are in the y-up space
 * DrawItems gives shapes, and every style pushes its fills before the outlines drawn over them.
 */
#include "windowing/waveform.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace talvor::windowing {
namespace {

RGBA WithAlpha(RGBA c, double a) {
  c.a = a;
  return c;
}

struct Point {
  double x, y;
};

// Only the end point matters; the control points stay zero.
PathOp Move(Point p) { return PathOp{PathOp::kMove, 0, 0, 0, 0, p.x, p.y}; }
PathOp Line(Point p) { return PathOp{PathOp::kLine, 0, 0, 0, 0, p.x, p.y}; }
// The smooth step between neighbours: both control points half a step after `from`, at the
// heights of `from` and `to`.
PathOp Curve(Point from, Point to, double step, double c1y) {
  const double cx = from.x + step / 2;
  return PathOp{PathOp::kCubic, cx, c1y, cx, to.y, to.x, to.y};
}

// Bar width is half a slot, floored and clamped to 4 to 10; the radius is 22% of it, floored and
// at most 2.5. With usable 76 and 16 levels, slot is 4.75, b is 4 and r is 0. Height runs from 6
// at silence to h − 2 at full, so 18 when h is 20.
void Bars(DrawList& out, double h, double mid_y, double usable, std::span<const double> levels) {
  const double n = static_cast<double>(levels.size());
  const double slot = usable / std::max(1.0, n);
  const double b = std::min(10.0, std::max(4.0, std::floor(slot * 0.5)));
  const double r = std::min(2.5, std::floor(b * 0.22));
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const double v = ClampLevel(levels[i]);
    const double bar_h = std::pow(v, 0.68) * std::max(0.0, h - 8) + 6;
    // Centres the bar in its slot.
    const double x = 2 + slot * static_cast<double>(i) + (slot - b) / 2;
    const double y = std::floor(mid_y - bar_h / 2);
    ShapeItem fill{Shape{Shape::kRoundedRect, Rect{x, y, b, bar_h}, r, r, {}}, Paint{true, WithAlpha(kFillBlue, 0.2)}};
    // The outline is inset by half a point, so its 1-point stroke lies inside the fill, with a
    // radius of at least 1.
    const double orr = std::max(1.0, r - 0.5);
    ShapeItem outline{Shape{Shape::kRoundedRect, Rect{x + 0.5, y + 0.5, b - 1, bar_h - 1}, orr, orr, {}},
                      Paint{false, kOutlineBlue, 1.0}};
    out.push_back(std::move(fill));
    out.push_back(std::move(outline));
  }
}

// Diameter is base plus level times growth, capped at slot + 1 so neighbours overlap by at most a
// point. Fill alpha rises from 0.18 at silence to 0.40 at full.
void Orbs(DrawList& out, double mid_y, double usable, std::span<const double> levels) {
  const double n = static_cast<double>(levels.size());
  const double slot = usable / std::max(1.0, n);
  const double base = std::min(12.0, std::max(6.0, std::floor(slot * 0.56)));
  const double growth = std::min(5.5, std::max(1.5, slot * 0.24));
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const double s = std::pow(ClampLevel(levels[i]), 0.72);
    const double d = std::min(slot + 1, s * growth + base);
    const double x = 2 + slot * static_cast<double>(i) + (slot - d) / 2;
    const double y = std::floor(mid_y - d / 2);
    out.push_back(ShapeItem{Shape{Shape::kEllipse, Rect{x, y, d, d}, 0, 0, {}},
                            Paint{true, WithAlpha(kFillBlue, 0.18 + 0.22 * s)}});
    out.push_back(ShapeItem{Shape{Shape::kEllipse, Rect{x + 0.75, y + 0.75, d - 1.5, d - 1.5}, 0, 0, {}},
                            Paint{false, kOutlineBlue, 1.2}});
  }
}

void Ribbon(DrawList& out, double h, double mid_y, double usable, std::span<const double> levels) {
  const std::size_t n = levels.size();
  // A single level uses the whole width as its step; its edges are then just a move.
  const double step = n > 1 ? usable / static_cast<double>(n - 1) : usable;
  // The half-height runs from 1.2 to h / 2 − 3, which is 1.2 to 7 when h is 20.
  const double max_half = h / 2 - 3;
  const double span = std::max(0.0, max_half - 1.2);
  std::vector<Point> top(n), bottom(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double half = std::pow(ClampLevel(levels[i]), 0.82) * span + 1.2;
    const double x = 2 + step * static_cast<double>(i);
    top[i] = {x, mid_y + half};
    bottom[i] = {x, mid_y - half};
  }
  auto edge = [&](const std::vector<Point>& pts) {
    std::vector<PathOp> ops{Move(pts[0])};
    // Each curve starts with its first control point at the previous point's height.
    for (std::size_t i = 1; i < n; ++i) ops.push_back(Curve(pts[i - 1], pts[i], step, pts[i - 1].y));
    return ops;
  };

  std::vector<PathOp> band = edge(top);
  // The band runs along the top edge left to right, down to the last bottom point, then back right
  // to left along the bottom with mirrored control points, and closes.
  band.push_back(Line(bottom[n - 1]));
  // j runs from n − 2 down to 0 without wrapping the unsigned counter.
  for (std::size_t j = n - 1; j-- > 0;) {
    const double cx = bottom[j].x + step / 2;
    band.push_back(PathOp{PathOp::kCubic, cx, bottom[j + 1].y, cx, bottom[j].y, bottom[j].x, bottom[j].y});
  }
  band.push_back(PathOp{PathOp::kClose});

  Paint edge_paint{false, kOutlineBlue, 1.8, LineCap::kRound, LineJoin::kRound};
  out.push_back(ShapeItem{Shape{Shape::kPath, {}, 0, 0, std::move(band)}, Paint{true, WithAlpha(kFillBlue, 0.24)}});
  out.push_back(ShapeItem{Shape{Shape::kPath, {}, 0, 0, {Move({2, mid_y}), Line({2 + usable, mid_y})}},
                          Paint{false, kCentreLine, 1.0, LineCap::kRound}});
  // The edges are stroked after the fill and the centre line so they sit on top.
  out.push_back(ShapeItem{Shape{Shape::kPath, {}, 0, 0, edge(top)}, edge_paint});
  out.push_back(ShapeItem{Shape{Shape::kPath, {}, 0, 0, edge(bottom)}, edge_paint});
}

}  // namespace

double ClampLevel(double v) {
  // NaN becomes 0; everything else is clamped, so −0.5 gives 0 and 1.7 gives 1.
  if (std::isnan(v)) return 0;
  return std::max(0.0, std::min(1.0, v));
}

DrawList WaveformDrawList(double w, double h, std::span<const double> levels, std::string_view style) {
  DrawList out;
  // No levels give an empty list; usable is at least 1 point even when w is under 4.
  if (levels.empty()) return out;
  const double mid_y = std::floor(h / 2);
  const double usable = std::max(1.0, w - 4);
  if (style == "bars") {
    Bars(out, h, mid_y, usable, levels);
  } else if (style == "orbs") {
    Orbs(out, mid_y, usable, levels);
  } else {
    Ribbon(out, h, mid_y, usable, levels);
  }
  return out;
}

}  // namespace talvor::windowing
