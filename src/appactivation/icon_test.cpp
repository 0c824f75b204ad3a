/*
 * Tests AppIconPNG end to end against a bundle created under $HOME/Apps/Notes.app. They cover path
 * validation messages, clamping of requested sizes, scaling of a bundle's own PNG, the drawn
 * square, and the error when a renderer returns no bytes. Results are checked by reading the IHDR
 * dimensions and by decoding pixels with the testing PNG helper. The fixture's Info.plist holds
 * only an identifier and a name, so the default renderer draws the square unless a test rewrites
 * that file.
 */
#include "appactivation/icon.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/png_pixels.h"

namespace talvor::appactivation {
namespace {

namespace fs = std::filesystem;

// Width and height from a PNG's IHDR chunk.
std::pair<int, int> IHDRSize(const std::string& png) {
  // The 8-byte signature is followed by the IHDR length at 8, its type at 12, the width at 16 and
  // the height at 20, all big-endian; input shorter or unlike this gives {-1, -1}, which never
  // matches an expected size.
  if (png.size() < 24 || png.compare(1, 3, "PNG") != 0 || png.compare(12, 4, "IHDR") != 0) return {-1, -1};
  auto be32 = [&](size_t at) {
    return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  return {static_cast<int>(be32(16)), static_cast<int>(be32(20))};
}

// The premultiplied ARGB pixel at (x, y) of a PNG.
uint32_t PixelAt(const std::string& png, int x, int y) {
  const testing::PngPixels p = testing::DecodePNG(png);
  // Out-of-range coordinates read as 0, which never equals an opaque expected value.
  return p.width > x && p.height > y ? p.At(x, y) : 0;
}

class IconTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(bundle_ / "Contents" / "Resources");
    std::ofstream(bundle_ / "Contents" / "Info.plist")
        << "<plist><dict><key>CFBundleIdentifier</key><string>x.notes</string>"
           "<key>CFBundleName</key><string>notes</string></dict></plist>";
  }
  // Every test writes into the real HOME directory, which must be set.
  fs::path home_ = std::getenv("HOME");
  fs::path bundle_ = home_ / "Apps" / "Notes.app";
};

TEST_F(IconTest, PathChecks) {
  std::ofstream(home_ / "File.app") << "not a directory";
  struct Case {
    std::string path;
    std::string error;  // "" for a PNG
  };
  // Trailing slash, dot segments and surrounding whitespace all resolve to the same bundle; error
  // messages are matched exactly.
  const std::vector<Case> cases = {
      {bundle_.string(), ""},
      {bundle_.string() + "/", ""},
      {(home_ / "Apps" / "." / "Notes.app" / ".." / "Notes.app").string(), ""},
      {"  " + bundle_.string() + "\n", ""},
      {"", "appactivation: app path is required"},
      {" \t ", "appactivation: app path is required"},
      {"Apps/Notes.app", "appactivation: app path must be absolute"},
      {(home_ / "Apps").string(), "appactivation: app path must point to a .app bundle"},
      {(home_ / "File.app").string(), "appactivation: app path must be a directory"},
      {(home_ / "Missing.app").string(),
       "appactivation: stat app path: stat " + (home_ / "Missing.app").string() + ": no such file or directory"},
  };
  for (const Case& c : cases) {
    // 32 lies inside the clamp range, so the IHDR must read exactly 32×32.
    auto got = AppIconPNG(c.path, 32);
    if (c.error.empty()) {
      ASSERT_TRUE(got.ok()) << c.path << ": " << got.error().message();
      EXPECT_EQ(IHDRSize(*got), std::make_pair(32, 32)) << c.path;
    } else {
      ASSERT_FALSE(got.ok()) << c.path;
      EXPECT_EQ(got.error().message(), c.error) << c.path;
    }
  }
}

TEST_F(IconTest, SizesAreClamped) {
  // Pairs of asked and produced sizes: zero and negative give 64, sizes below 16 rise to 16, and
  // sizes above 256 fall to 256.
  const std::vector<std::pair<int, int>> cases = {{0, 64}, {-5, 64}, {8, 16}, {1000, 256}, {100, 100}};
  for (const auto& [asked, want] : cases) {
    auto got = AppIconPNG(bundle_.string(), asked);
    ASSERT_TRUE(got.ok()) << asked;
    EXPECT_EQ(IHDRSize(*got), std::make_pair(want, want)) << asked;
  }
}

TEST_F(IconTest, TheBundlesOwnPNGIsScaled) {
  // A 4×4 pure red icon named without its extension, as Info.plist files do.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  // The file is saved as AppIcon.png while Info.plist names plain "AppIcon", which exercises the
  // added extension.
  ASSERT_EQ(cairo_surface_write_to_png(s, (bundle_ / "Contents" / "Resources" / "AppIcon.png").c_str()),
            CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(s);
  std::ofstream(bundle_ / "Contents" / "Info.plist")
      << "<plist><dict><key>CFBundleIconFile</key><string>AppIcon</string></dict></plist>";

  auto got = AppIconPNG(bundle_.string(), 40);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(IHDRSize(*got), std::make_pair(40, 40));
  // 0xffff0000 is opaque red; with the drawn square, pixel (0,0) would lie in the transparent
  // margin.
  EXPECT_EQ(PixelAt(*got, 0, 0), 0xffff0000u) << "the corner is the icon's, not the drawn square's";
  EXPECT_EQ(PixelAt(*got, 39, 39), 0xffff0000u);
}

TEST_F(IconTest, WithoutAnIconARoundedSquareIsDrawn) {
  auto got = AppIconPNG(bundle_.string(), 64);
  ASSERT_TRUE(got.ok());
  // At size 64 the margin is 3.84, so (0,0) lies outside the square and (6,32) lies inside its
  // left edge.
  EXPECT_EQ(PixelAt(*got, 0, 0) >> 24, 0u) << "corners stay transparent";
  EXPECT_EQ(PixelAt(*got, 6, 32) >> 24, 0xffu) << "the square's edge is opaque";
}

// Records the size it was given and returns empty bytes.
class NoIcon final : public IconRenderer {
 public:
  base::Result<std::string> RenderPNG(const std::string&, int size) override {
    seen_size = size;
    return std::string();
  }
  int seen_size = 0;
};

TEST_F(IconTest, NoIconIsUnavailable) {
  NoIcon renderer;
  // Asking for 1000 and seeing 256 shows that clamping happens before the renderer; the empty
  // bytes turn into the "icon unavailable" error.
  auto got = AppIconPNG(bundle_.string(), 1000, renderer);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "appactivation: icon unavailable");
  EXPECT_EQ(renderer.seen_size, 256);
}

}  // namespace
}  // namespace talvor::appactivation
