// The drawing libraries are opened at run time. Without one the HUD's layers fall back (nothing
// drawn, a rough text measure) instead of failing the process. The tables load once per process,
// so each fallback runs in a child of its own with the library refused.

#include "windowing/render_libraries.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "appactivation/cairo_library.h"
#include "base/shared_library.h"
#include "glyphs/glyphs.h"
#include "testing/png_pixels.h"
#include "windowing/render.h"

namespace talvor::windowing {
namespace {

// Notes a failed expectation of the child on standard error, where the parent's pattern sees it.
struct ChildChecks {
  // Stays false once any expectation fails.
  bool ok = true;
  void Expect(bool cond, const std::string& what) {
    if (!cond) std::fprintf(stderr, "child expectation failed: %s\n", what.c_str());
    ok = ok && cond;
  }
  // _Exit skips destructors and atexit handlers, so stderr is flushed first for the parent's
  // pattern to see the messages.
  [[noreturn]] void Exit() const {
    std::fflush(stderr);
    std::_Exit(ok ? 0 : 1);
  }
};

// A red 10 × 5 square at the bottom, with a text and a glyph in the top half of a 10 × 20 canvas,
// covering all three kinds of item.
DrawList RedSquareTextAndGlyph() {
  DrawList list;
  list.push_back(ShapeItem{Shape{Shape::kRoundedRect, Rect{0, 0, 10, 5}, 0, 0, {}},
                           Paint{true, RGBA{1, 0, 0, 1}}});
  list.push_back(TextItem{Rect{0, 10, 10, 10}, "Dictation", Font{}, RGBA{1, 1, 1, 1}});
  list.push_back(ImageItem{Rect{0, 10, 10, 10}, *glyphs::Bytes("recording"), true, false, RGBA{}});
  return list;
}

class RenderLibrariesTest : public ::testing::Test {
 protected:
  // The threadsafe style re-executes the test binary for each death test, so the child starts with
  // unloaded tables and the refusal takes effect before the first load.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(RenderLibrariesTest, TheSystemLibrariesLoadComplete) {
  auto cairo = appactivation::LoadCairo();
  EXPECT_TRUE(cairo.ok()) << cairo.error().message();
  auto pango = LoadPango();
  EXPECT_TRUE(pango.ok()) << pango.error().message();
  auto rsvg = LoadRsvg();
  EXPECT_TRUE(rsvg.ok()) << rsvg.error().message();
}

TEST_F(RenderLibrariesTest, WithoutCairoNothingIsDrawnAndTheReasonIsLogged) {
  EXPECT_EXIT(
      {
        base::SharedLibraries::RefuseForTesting("libcairo.so.2");
        ChildChecks c;
        auto png = RenderPNG(RedSquareTextAndGlyph(), 10, 20, 1);
        c.Expect(!png.ok() && png.error().message() == "cairo: cannot load libcairo.so.2: refused",
                 png.ok() ? "rendered" : png.error().message());
        PngSurface surface;
        surface.Show(Rect{0, 0, 10, 20}, RedSquareTextAndGlyph());
        c.Expect(surface.png().empty(), "a frame was kept");
        Canvas canvas(10, 20);
        c.Expect(canvas.width() == 0 && canvas.Pixel(1, 1) == 0, "the canvas has a surface");
        c.Exit();
      },
      ::testing::ExitedWithCode(0), "windowing: cairo: cannot load libcairo.so.2: refused");
}

// The pattern expects pango's log first because the text item comes before the image item in the
// list.
TEST_F(RenderLibrariesTest, WithoutPangoAndLibrsvgShapesAreStillDrawnAndTextsMeasuredRoughly) {
  EXPECT_EXIT(
      {
        base::SharedLibraries::RefuseForTesting("libpangocairo-1.0.so.0");
        base::SharedLibraries::RefuseForTesting("librsvg-2.so.2");
        ChildChecks c;
        auto png = RenderPNG(RedSquareTextAndGlyph(), 10, 20, 1);
        c.Expect(png.ok(), png.ok() ? "" : png.error().message());
        if (png.ok()) {
          testing::PngPixels p = testing::DecodePNG(*png);
          // Row 17 of 20, counted from the top, lies inside the square drawn at y 0 to 5 from the
          // bottom; 0xffff0000 is opaque red.
          c.Expect(p.At(5, 17) == 0xffff0000u, "the red square is missing");
          // Pixel (5, 5) lies under the text and the glyph, which stay blank without pango and
          // librsvg.
          c.Expect(p.Alpha(5, 5) == 0, "something was drawn where the text and the glyph are");
        }
        PangoMeasure measure;
        c.Expect(measure.Width("Dictation", Font{10}) == 0.6 * 10 * 9, "not 0.6 em per character");
        c.Exit();
      },
      ::testing::ExitedWithCode(0),
      "windowing: pango: cannot load libpangocairo-1.0.so.0: refused.*"
      "windowing: librsvg: cannot load librsvg-2.so.2: refused");
}

}  // namespace
}  // namespace talvor::windowing
