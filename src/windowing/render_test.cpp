/*
 * Checks the rasteriser through decoded PNGs. Shapes use bottom-left coordinates. A whole HUD
 * frame at scale 2 has the right size, a transparent corner, a translucent body, an upright white
 * glyph and blue bars. Pango widths grow with the text and the font size.
 */
#include "windowing/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "glyphs/glyphs.h"
#include "testing/png_pixels.h"
#include "testing/recording_surface.h"

namespace talvor::windowing {
namespace {

using testing::PngPixels;
PngPixels Decode(const std::string& png) { return testing::DecodePNG(png); }

TEST(RenderTest, ShapesUseBottomLeftCoordinates) {
  DrawList list;
  list.push_back(ShapeItem{Shape{Shape::kRoundedRect, Rect{0, 0, 10, 5}, 0, 0, {}}, Paint{true, RGBA{1, 0, 0, 1}}});
  PngPixels p = Decode(*RenderPNG(list, 10, 20, 1));
  ASSERT_EQ(p.width, 10);
  ASSERT_EQ(p.height, 20);
  // The rect covers rows 15 to 19 counted from the top, so row 17 is red and row 2 is empty.
  EXPECT_EQ(p.At(5, 17), 0xffff0000u) << "y 0 is the bottom row";
  EXPECT_EQ(p.Alpha(5, 2), 0);
}

TEST(RenderTest, AFullFrameAtTwiceTheScale) {
  testing::MemoryImages images;
  auto glyph = glyphs::Bytes("recording");
  ASSERT_TRUE(glyph.ok());
  images.AddFile("/glyph.svg", Image{Image::kSVG, *glyph});
  testing::FixedScreen screen(Rect{0, 0, 1440, 875});
  PngSurface surface(2);
  PangoMeasure measure;
  Hud hud(surface, screen, measure, images);
  HudUpdate u;
  u.phase = "Recording";
  u.mode = "Dictation";
  u.app = "Notes";
  u.state_icon_path = "/glyph.svg";
  u.levels = std::vector<double>(16, 1);
  u.layout = "full";
  u.style = "bars";
  hud.Present(u);

  PngPixels p = Decode(surface.png());
  // 576 × 184 is a 288 × 92 point frame at scale 2.
  ASSERT_EQ(p.width, 576);
  ASSERT_EQ(p.height, 184);
  EXPECT_EQ(p.Alpha(0, 0), 0) << "rounded corner";
  EXPECT_NEAR(p.Alpha(288, 92), 0.64 * 255, 2) << "the dark body";
  // The glyph (state icon at 16,58 16×16, drawn upright and white): the letter's top bar is near
  // the icon's top left, its stem in the middle of its bottom.
  const int gx = 2 * 16, gy = 2 * (92 - 58 - 16);
  const uint32_t bar = p.At(gx + 8, gy + 4);
  // Bits 16 to 23 hold the red channel, which is high only if the tint is near white.
  EXPECT_GT(static_cast<int>((bar >> 16) & 0xff), 200) << "tinted white";
  EXPECT_GT(p.Alpha(gx + 16, gy + 28), 200) << "the stem below";
  EXPECT_LT(p.Alpha(gx + 3, gy + 28), 200) << "no bar at the bottom: the glyph is not upside down";
  // A full-level bar reaches H − 2 in the 20-point level display at y 10.
  bool blue = false;
  // Rows 126 to 159 span the level display, and column 44 is x 22 points.
  for (int y = 2 * (92 - 29); y < 2 * (92 - 12); ++y) {
    const uint32_t px = p.At(2 * 22, y);
    // The blue channel, in the low byte, exceeding red marks a blue pixel.
    if ((px & 0xff) > ((px >> 16) & 0xff)) blue = true;
  }
  EXPECT_TRUE(blue) << "the bars are drawn in blue";
}

TEST(RenderTest, PangoMeasureGrowsWithTheText) {
  PangoMeasure m;
  const double a = m.Width("Dictation", Font{11, FontWeight::kMedium});
  EXPECT_GT(a, 20);
  EXPECT_LT(a, 80);
  // Doubling the text need not exactly double the width, hence 1.8.
  EXPECT_GT(m.Width("Dictation Dictation", Font{11, FontWeight::kMedium}), 1.8 * a);
  EXPECT_GT(m.Width("Dictation", Font{17, FontWeight::kSemibold}), a);
}

}  // namespace
}  // namespace talvor::windowing
