/*
 * Checks WaveformDrawList's geometry for each style by rebuilding the expected rectangles and path
 * points from the levels and comparing them item by item within kWaveEps. Bars and orbs give two
 * items per level, a fill and then an outline, so items 2i and 2i + 1 belong to level i. The
 * ribbon gives four items: the filled band, the centre line, and the top and bottom edge strokes.
 * Levels start 2 from the left and share a usable width of w − 4, which is 252 at w = 256.
 */
#include "windowing/waveform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace talvor::windowing {
namespace {

// Floating-point tolerance, since expected values such as 146 / 9 are not exact in binary.
constexpr double kWaveEps = 1e-9;

// std::get and at() throw on a wrong item kind or index, so a bad item count fails the test
// instead of reading the wrong item.
const ShapeItem& At(const DrawList& list, size_t i) { return std::get<ShapeItem>(list.at(i)); }

void ExpectWaveRect(const Rect& got, Rect want, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, kWaveEps) << what;
  EXPECT_NEAR(got.y, want.y, kWaveEps) << what;
  EXPECT_NEAR(got.w, want.w, kWaveEps) << what;
  EXPECT_NEAR(got.h, want.h, kWaveEps) << what;
}

std::vector<double> Same(size_t n, double v) { return std::vector<double>(n, v); }

TEST(WaveformTest, NoLevelsDrawNothing) {
  for (const char* style : {"ribbon", "bars", "orbs"}) {
    EXPECT_TRUE(WaveformDrawList(256, 20, {}, style).empty()) << style;
  }
}

// The slot is the usable width over the level count: 252 / 16 = 15.75 at full size and 146 / 9 at
// compact size. Heights run from 6 when silent to h − 2 when loud, which is 18 at h = 20 and 22 at
// h = 24.
TEST(WaveformTest, BarsAtTheStandardSizes) {
  struct Case {
    std::string name;
    double w, h;
    size_t n;
    double level;
    double slot, width, radius, height;
  };
  const std::vector<Case> cases = {
      {"full, silent", 256, 20, 16, 0, 15.75, 7, 1, 6},
      {"full, loud", 256, 20, 16, 1, 15.75, 7, 1, 18},
      {"compact, silent", 150, 24, 9, 0, 146.0 / 9, 8, 1, 6},
      {"compact, loud", 150, 24, 9, 1, 146.0 / 9, 8, 1, 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto levels = Same(c.n, c.level);
    DrawList list = WaveformDrawList(c.w, c.h, levels, "bars");
    ASSERT_EQ(list.size(), 2 * c.n);
    const double mid = std::floor(c.h / 2);
    for (size_t i = 0; i < c.n; ++i) {
      // Each bar is centred in its slot, so at full size bar 0 starts at 2 + (15.75 − 7) / 2 =
      // 6.375.
      const double x = 2 + c.slot * i + (c.slot - c.width) / 2;
      // Bars are centred on floor(h / 2) and snapped down to a whole y, so a silent bar at h = 20
      // gets floor(10 − 3) = 7.
      const double y = std::floor(mid - c.height / 2);
      const ShapeItem& fill = At(list, 2 * i);
      const ShapeItem& outline = At(list, 2 * i + 1);
      ExpectWaveRect(fill.shape.rect, {x, y, c.width, c.height}, "bar " + std::to_string(i));
      EXPECT_EQ(fill.shape.kind, Shape::kRoundedRect);
      EXPECT_NEAR(fill.shape.rx, c.radius, kWaveEps);
      EXPECT_TRUE(fill.paint.fill);
      EXPECT_NEAR(fill.paint.color.a, 0.2, kWaveEps);
      // The outline sits half a point inside the fill on each side, and its corner radius shrinks
      // by 0.5 but not below 1.
      ExpectWaveRect(outline.shape.rect, {x + 0.5, y + 0.5, c.width - 1, c.height - 1}, "outline");
      EXPECT_NEAR(outline.shape.rx, std::max(1.0, c.radius - 0.5), kWaveEps);
      EXPECT_FALSE(outline.paint.fill);
      EXPECT_NEAR(outline.paint.width, 1.0, kWaveEps);
      EXPECT_EQ(outline.paint.color, kOutlineBlue);
    }
  }
}

TEST(WaveformTest, OrbsAtTheStandardSizes) {
  struct Case {
    std::string name;
    double w, h;
    size_t n;
    double level;
    double slot, diameter, alpha;
  };
  // Compact orbs number 6, so each slot is 146 / 6 wide. At full size a loud orb grows by 0.24 of
  // a slot, giving 8 + 15.75 × 0.24 = 11.78, and its alpha rises from 0.18 to 0.40.
  const double full_slot = 15.75, compact_slot = 146.0 / 6;
  const std::vector<Case> cases = {
      {"full, silent", 256, 20, 16, 0, full_slot, 8, 0.18},
      {"full, loud", 256, 20, 16, 1, full_slot, 8 + full_slot * 0.24, 0.40},
      {"compact, silent", 150, 24, 6, 0, compact_slot, 12, 0.18},
      {"compact, loud", 150, 24, 6, 1, compact_slot, 17.5, 0.40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrawList list = WaveformDrawList(c.w, c.h, Same(c.n, c.level), "orbs");
    ASSERT_EQ(list.size(), 2 * c.n);
    const double mid = std::floor(c.h / 2);
    for (size_t i = 0; i < c.n; ++i) {
      const double x = 2 + c.slot * i + (c.slot - c.diameter) / 2;
      const double y = std::floor(mid - c.diameter / 2);
      ExpectWaveRect(At(list, 2 * i).shape.rect, {x, y, c.diameter, c.diameter}, "orb");
      EXPECT_EQ(At(list, 2 * i).shape.kind, Shape::kEllipse);
      EXPECT_NEAR(At(list, 2 * i).paint.color.a, c.alpha, kWaveEps);
      // The ring is inset 0.75 on every side, so its diameter is 1.5 less than the orb's.
      ExpectWaveRect(At(list, 2 * i + 1).shape.rect, {x + 0.75, y + 0.75, c.diameter - 1.5, c.diameter - 1.5}, "ring");
      EXPECT_NEAR(At(list, 2 * i + 1).paint.width, 1.2, kWaveEps);
    }
  }
}

// The top y of each ribbon point, read from the top edge path.
std::vector<double> TopEdge(const DrawList& list) {
  std::vector<double> ys;
  for (const PathOp& op : At(list, 2).shape.path) ys.push_back(op.y);
  return ys;
}

// With 16 levels, neighbouring points are step = 252 / 15 = 16.8 apart. half is the band's half
// height, level^0.82 × 5.8 + 1.2, which is 1.2 for silence and 7 for a full level.
TEST(WaveformTest, RibbonAtTheFullSize) {
  const std::vector<double> levels = {0, 1, 0.5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  DrawList list = WaveformDrawList(256, 20, levels, "ribbon");
  ASSERT_EQ(list.size(), 4u);
  const double step = 16.8, span = 5.8, mid = 10;
  auto half = [&](double v) { return std::pow(v, 0.82) * span + 1.2; };

  const ShapeItem& band = At(list, 0);
  EXPECT_TRUE(band.paint.fill);
  EXPECT_NEAR(band.paint.color.a, 0.24, kWaveEps);
  const auto& ops = band.shape.path;
  // The band is a move, 15 curves along the top, a line across to the bottom, 15 curves back and a
  // close, 33 ops in all.
  ASSERT_EQ(ops.size(), 1 + 15 + 1 + 15 + 1u);
  EXPECT_EQ(ops[0].kind, PathOp::kMove);
  EXPECT_NEAR(ops[0].x, 2, kWaveEps);
  EXPECT_NEAR(ops[0].y, mid + 1.2, kWaveEps) << "silence: 1.2 above the centre";
  // Top: control points half a step after the previous point, at its height and at the next one's.
  EXPECT_EQ(ops[1].kind, PathOp::kCubic);
  EXPECT_NEAR(ops[1].x1, 2 + step / 2, kWaveEps);
  EXPECT_NEAR(ops[1].y1, mid + 1.2, kWaveEps);
  EXPECT_NEAR(ops[1].x2, 2 + step / 2, kWaveEps);
  EXPECT_NEAR(ops[1].y2, mid + 7, kWaveEps);
  EXPECT_NEAR(ops[1].x, 2 + step, kWaveEps);
  EXPECT_NEAR(ops[1].y, 17, kWaveEps) << "full level: 3 points from the top";
  EXPECT_NEAR(ops[2].y, mid + half(0.5), kWaveEps);
  // Then a straight line to the last bottom point and curves back along the bottom.
  EXPECT_EQ(ops[16].kind, PathOp::kLine);
  EXPECT_NEAR(ops[16].x, 2 + 252, kWaveEps);
  // The last level is 1, so the bottom point there is 10 − 7 = 3.
  EXPECT_NEAR(ops[16].y, 3, kWaveEps);
  const PathOp& back = ops[17];  // to bottom point 14, from point 15
  EXPECT_EQ(back.kind, PathOp::kCubic);
  // The curve back from point 15 starts its first control half a step before it, at point 15's
  // bottom height of 3. Its second control is at point 14's height, 10 − 1.2.
  EXPECT_NEAR(back.x1, 2 + step * 14 + step / 2, kWaveEps);
  EXPECT_NEAR(back.y1, 3, kWaveEps);
  EXPECT_NEAR(back.y2, mid - 1.2, kWaveEps);
  EXPECT_NEAR(back.x, 2 + step * 14, kWaveEps);
  EXPECT_NEAR(ops[31].x, 2, kWaveEps);
  EXPECT_NEAR(ops[31].y, mid - 1.2, kWaveEps);
  EXPECT_EQ(ops[32].kind, PathOp::kClose);

  // The centre line spans the whole usable width at y = mid, from x = 2 to 2 + 252.
  const ShapeItem& centre = At(list, 1);
  ASSERT_EQ(centre.shape.path.size(), 2u);
  EXPECT_NEAR(centre.shape.path[0].x, 2, kWaveEps);
  EXPECT_NEAR(centre.shape.path[1].x, 254, kWaveEps);
  EXPECT_NEAR(centre.shape.path[1].y, 10, kWaveEps);
  EXPECT_EQ(centre.paint.color, kCentreLine);
  EXPECT_EQ(centre.paint.cap, LineCap::kRound);
  // Items 2 and 3 are the top and bottom edge strokes, each a move plus 15 curves.
  for (size_t e : {2u, 3u}) {
    EXPECT_NEAR(At(list, e).paint.width, 1.8, kWaveEps);
    EXPECT_EQ(At(list, e).paint.join, LineJoin::kRound);
    EXPECT_EQ(At(list, e).shape.path.size(), 16u);
  }
  // The bottom curve to point 1 (level 1) ends at 3, and its first control keeps point 0's silent
  // bottom of 10 − 1.2.
  EXPECT_NEAR(At(list, 3).shape.path[1].y, 3, kWaveEps);
  EXPECT_NEAR(At(list, 3).shape.path[1].y1, mid - 1.2, kWaveEps);
}

// At h = 24 the centre is 12, so every top point is 13.2 and every bottom point is 10.8.
TEST(WaveformTest, RibbonAllSilentIsABand2Point4High) {
  DrawList list = WaveformDrawList(150, 24, Same(16, 0), "");
  for (double y : TopEdge(list)) EXPECT_NEAR(y, 12 + 1.2, kWaveEps);
  for (const PathOp& op : At(list, 3).shape.path) EXPECT_NEAR(op.y, 12 - 1.2, kWaveEps);
}

// Out-of-range and NaN levels must draw exactly like their clamped values: 2.5 as 1, and −1 and
// NaN as 0.
TEST(WaveformTest, LevelsAreClamped) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> odd = {2.5, -1, nan, 1, 0};
  const std::vector<double> plain = {1, 0, 0, 1, 0};
  for (const char* style : {"bars", "orbs", "ribbon"}) {
    DrawList a = WaveformDrawList(100, 24, odd, style);
    DrawList b = WaveformDrawList(100, 24, plain, style);
    ASSERT_EQ(a.size(), b.size()) << style;
    for (size_t i = 0; i < a.size(); ++i) {
      const Shape& x = At(a, i).shape;
      const Shape& y = At(b, i).shape;
      ExpectWaveRect(x.rect, y.rect, style);
      EXPECT_NEAR(At(a, i).paint.color.a, At(b, i).paint.color.a, kWaveEps);
      ASSERT_EQ(x.path.size(), y.path.size());
      for (size_t k = 0; k < x.path.size(); ++k) EXPECT_NEAR(x.path[k].y, y.path[k].y, kWaveEps) << style;
    }
  }
  EXPECT_EQ(ClampLevel(nan), 0);
  EXPECT_EQ(ClampLevel(7), 1);
  EXPECT_EQ(ClampLevel(-7), 0);
  EXPECT_EQ(ClampLevel(0.25), 0.25);
}

// With one level there is no next point, so every band op stays at x = 2, yet the centre line
// still spans the usable width.
TEST(WaveformTest, ASingleRibbonLevelCollapsesToTheCentreLine) {
  DrawList list = WaveformDrawList(256, 20, std::vector<double>{1}, "ribbon");
  ASSERT_EQ(list.size(), 4u);
  for (const PathOp& op : At(list, 0).shape.path) {
    if (op.kind != PathOp::kClose) {
      EXPECT_NEAR(op.x, 2, kWaveEps) << "the band has no width";
    }
  }
  EXPECT_EQ(At(list, 2).shape.path.size(), 1u) << "the edges are a lone point";
  EXPECT_EQ(At(list, 3).shape.path.size(), 1u);
  EXPECT_NEAR(At(list, 1).shape.path[1].x, 254, kWaveEps) << "step = U with one level";
}

// At w = 3, w − 4 is −1, and the drawing raises this to a usable width of 1. Two bars then get
// 0.5-wide slots but keep a width of 4, so bar 0 starts at 2 + (0.5 − 4) / 2 = 0.25.
TEST(WaveformTest, NarrowViewUsesAUsableWidthOfOne) {
  DrawList bars = WaveformDrawList(3, 20, Same(2, 0), "bars");
  // slot 0.5, bars still 4 wide.
  ExpectWaveRect(At(bars, 0).shape.rect, {2 + (0.5 - 4) / 2, 7, 4, 6}, "first bar");
  ExpectWaveRect(At(bars, 2).shape.rect, {2 + 0.5 + (0.5 - 4) / 2, 7, 4, 6}, "second bar");
  // At w = 4.9 the usable width is again raised to 1, and with two levels the step is that whole
  // width, so the centre line ends at 3.
  DrawList ribbon = WaveformDrawList(4.9, 20, Same(2, 0), "ribbon");
  EXPECT_NEAR(At(ribbon, 1).shape.path[1].x, 3, kWaveEps);
}

// Style names match case-sensitively, so "Bars" and "ORBS" fall back to the ribbon just like the
// empty text.
TEST(WaveformTest, OtherStylesDrawTheRibbon) {
  const auto levels = Same(4, 0.5);
  const DrawList ribbon = WaveformDrawList(100, 20, levels, "ribbon");
  for (const char* style : {"", "Bars", "ORBS", "wave"}) {
    DrawList got = WaveformDrawList(100, 20, levels, style);
    ASSERT_EQ(got.size(), 4u) << style;
    EXPECT_EQ(At(got, 0).shape.kind, Shape::kPath) << style;
    EXPECT_EQ(At(got, 0).shape.path.size(), At(ribbon, 0).shape.path.size()) << style;
  }
}

}  // namespace
}  // namespace talvor::windowing
