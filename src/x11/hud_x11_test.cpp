// The HUD panel as an X11 window under the private Xvfb.

#include <gtest/gtest.h>  // before the X headers, whose macros clash with its names

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <cmath>

#include "glyphs/glyphs.h"
#include "testing/recording_surface.h"
#include "testing/xvfb.h"
#include "windowing/render.h"
#include "x11/backends.h"
#include "x11/display.h"

namespace talvor::x11 {
namespace {

// The panel's window: the one override-redirect child of the root that the HUD created.
Window FindPanel(Display* d) {
  Window root_ret = None, parent = None;
  Window* children = nullptr;
  unsigned count = 0;
  Window found = None;
  XQueryTree(d, DefaultRootWindow(d), &root_ret, &parent, &children, &count);
  for (unsigned i = 0; i < count; ++i) {
    char* name = nullptr;
    if (XFetchName(d, children[i], &name) && name != nullptr) {
      if (std::string(name) == "Talvor") found = children[i];
      XFree(name);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

TEST(X11Hud, PanelIsMappedAtItsFrameUnfocusableAndDrawnLikeThePicture) {
  const testing::XvfbServer& server = testing::SharedXvfb();
  if (!server.installed) GTEST_SKIP() << server.problem;
  ASSERT_FALSE(server.display.empty()) << server.problem;
  auto client_display = Open(server.display);
  ASSERT_TRUE(client_display.ok());
  Display* d = client_display->get();
  // A window manager's work area: a 30-pixel panel on top, a 50-pixel dock below.
  long area[4] = {0, 30, 1280, 720};
  XChangeProperty(d, DefaultRootWindow(d), Intern(d, "_NET_WORKAREA"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(area), 4);
  XSync(d, False);

  auto surface = NewHudSurface(server.display);
  auto screen = NewScreenInfo(server.display);
  ASSERT_TRUE(surface.ok() && screen.ok());
  EXPECT_EQ((*screen)->MainVisibleFrame(), std::optional<windowing::Rect>(windowing::Rect{0, 50, 1280, 720}));

  testing::MemoryImages images;
  auto glyph = glyphs::Bytes("recording");
  ASSERT_TRUE(glyph.ok());
  images.AddFile("/glyph.svg", windowing::Image{windowing::Image::kSVG, *glyph});
  windowing::PangoMeasure measure;
  windowing::Hud hud(**surface, **screen, measure, images);
  windowing::HudUpdate u;
  u.phase = "Recording";
  u.mode = "Dictation";
  u.app = "Notes";
  u.state_icon_path = "/glyph.svg";
  u.levels = std::vector<double>(16, 0.8);
  u.layout = "full";
  u.style = "bars";
  hud.Present(u);

  const windowing::Rect frame = hud.panel_frame();
  Window panel = FindPanel(d);
  ASSERT_NE(panel, static_cast<Window>(None));
  XWindowAttributes attrs{};
  ASSERT_TRUE(XGetWindowAttributes(d, panel, &attrs));
  EXPECT_EQ(attrs.map_state, IsViewable);
  EXPECT_TRUE(attrs.override_redirect);
  // Centred; its bottom edge 36 above the work area's (800 - 50 - 36 from the top).
  EXPECT_EQ(attrs.width, static_cast<int>(frame.w));
  EXPECT_EQ(attrs.x, static_cast<int>(std::floor(640 - frame.w / 2)));
  EXPECT_EQ(attrs.y + attrs.height, 800 - 50 - 36);

  XWMHints* hints = XGetWMHints(d, panel);
  ASSERT_NE(hints, nullptr);
  EXPECT_TRUE(hints->flags & InputHint);
  EXPECT_FALSE(hints->input);
  XFree(hints);
  int rects = -1, ordering = 0;
  XRectangle* shape = XShapeGetRectangles(d, panel, ShapeInput, &rects, &ordering);
  EXPECT_EQ(rects, 0) << "clicks pass through";
  if (shape != nullptr) XFree(shape);

  // The pixels: those of the picture renderer for the same list, as they land on the window's
  // visual (alpha dropped on a 24-bit one: premultiplied colour is the colour over black).
  windowing::Canvas canvas(frame.w, frame.h, 1);
  ASSERT_TRUE(canvas.Draw(hud.content()->Draw()).ok());
  XImage* image = XGetImage(d, panel, 0, 0, static_cast<unsigned>(attrs.width), static_cast<unsigned>(attrs.height),
                            AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  int close = 0, total = 0, lit = 0;
  for (int y = 0; y < attrs.height; ++y) {
    for (int x = 0; x < attrs.width; ++x) {
      uint32_t want = canvas.Pixel(x, y);
      uint32_t got = static_cast<uint32_t>(XGetPixel(image, x, y));
      int diff = 0;
      for (int shift : {0, 8, 16}) {
        diff = std::max(diff, std::abs(static_cast<int>((want >> shift) & 0xff) - static_cast<int>((got >> shift) & 0xff)));
      }
      close += diff <= 8;
      lit += ((want >> 16) & 0xff) > 128;
      ++total;
    }
  }
  XDestroyImage(image);
  EXPECT_GT(lit, 50) << "the picture has light content to compare";
  EXPECT_GE(close, total * 99 / 100) << close << " of " << total;

  hud.Dismiss();
  ASSERT_TRUE(XGetWindowAttributes(d, panel, &attrs));
  EXPECT_EQ(attrs.map_state, IsUnmapped);
  XDeleteProperty(d, DefaultRootWindow(d), Intern(d, "_NET_WORKAREA"));
  XSync(d, False);
}

}  // namespace
}  // namespace talvor::x11
