/*
 * Renders an application bundle's icon as a square PNG through the dynamically loaded Cairo
 * library reached via Cairo(). RenderPNG first reads the bundle's Info.plist strings. It then
 * tries the PNG named by CFBundleIconFile in Contents/Resources and stretches it to fill the
 * square. Without a usable icon it draws a rounded square, coloured from a hash of the display
 * name, with the name's first character in white. The finished surface is encoded through a stream
 * callback that appends into a std::string, and SystemIconRenderer hands out a single shared
 * renderer.
 */
#include <cctype>
#include <cmath>
#include <map>
#include <cstdint>
#include <memory>

#include "appactivation/cairo_library.h"
#include "appactivation/icon.h"
#include "appactivation/info_plist.h"
#include "base/filepath.h"
#include "base/utf8.h"

namespace talvor::appactivation {
namespace {

namespace fp = base::filepath;

// Lets unique_ptr release surfaces and contexts through the loaded library rather than a directly
// linked cairo.
struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { Cairo().cairo_surface_destroy(s); }
};
struct ContextDeleter {
  void operator()(cairo_t* c) const { Cairo().cairo_destroy(c); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

// Write callback for cairo_surface_write_to_png_stream; the closure is the std::string passed by
// RenderPNG, and it always reports success, so cairo never stops the write early.
cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// The bundle's own PNG icon, when its Info.plist names one in Contents/Resources.
Surface LoadBundlePNG(const std::string& bundle, const std::map<std::string, std::string>& info) {
  auto it = info.find("CFBundleIconFile");
  // A missing or empty name, or one containing '/', gives no icon, so the file is only ever looked
  // up directly inside Contents/Resources.
  if (it == info.end() || it->second.empty() || it->second.find('/') != std::string::npos) return nullptr;
  std::string file = it->second;
  // Info.plist files often omit the extension: "AppIcon" becomes "AppIcon.png", while
  // "AppIcon.png" is kept as is.
  if (fp::Ext(file) != ".png") file += ".png";
  Surface s(Cairo().cairo_image_surface_create_from_png(
      fp::Join({bundle, "Contents", "Resources", file}).c_str()));
  // A failed load still yields a surface object in an error state; returning nullptr lets the
  // Surface destroy it.
  if (Cairo().cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  // A zero-sized image would make the scale factors in RenderPNG divide by zero.
  if (Cairo().cairo_image_surface_get_width(s.get()) <= 0 ||
      Cairo().cairo_image_surface_get_height(s.get()) <= 0)
    return nullptr;
  return s;
}

// First non-empty CFBundleDisplayName or CFBundleName; otherwise the bundle's base name without
// its extension, e.g. "/Applications/Notes.app" gives "Notes".
std::string DisplayName(const std::string& bundle, const std::map<std::string, std::string>& info) {
  for (const char* key : {"CFBundleDisplayName", "CFBundleName"}) {
    auto it = info.find(key);
    if (it != info.end() && !it->second.empty()) return it->second;
  }
  const std::string base = fp::Base(bundle);
  return base.substr(0, base.size() - fp::Ext(base).size());
}

void RoundedSquare(cairo_t* cr, double size) {
  // A 6% margin and a 20% corner radius; for size 64 that is inset 3.84, r 12.8, with corners at
  // 3.84 and 60.16.
  const double inset = size * 0.06, r = size * 0.2, a = inset, b = size - inset;
  Cairo().cairo_new_path(cr);
  // Four quarter arcs clockwise in cairo's y-down space, starting top right; cairo_arc draws the
  // straight sides as lines joining each arc to the previous one.
  Cairo().cairo_arc(cr, b - r, a + r, r, -M_PI / 2, 0);
  Cairo().cairo_arc(cr, b - r, b - r, r, 0, M_PI / 2);
  Cairo().cairo_arc(cr, a + r, b - r, r, M_PI / 2, M_PI);
  Cairo().cairo_arc(cr, a + r, a + r, r, M_PI, 3 * M_PI / 2);
  Cairo().cairo_close_path(cr);
}

void DrawInitial(cairo_t* cr, int size, const std::string& name) {
  // A colour of its own per name, so neighbours in a list tell apart.
  std::uint32_t h = 2166136261u;
  // 32-bit FNV-1a over the name's bytes, so a given name always gets the same colour.
  for (unsigned char c : name) h = (h ^ c) * 16777619u;
  const double hue = (h % 360) / 360.0;
  // Three cosines a third of a turn apart keep every channel between 0.35 and 0.70; hue 0 gives
  // red 0.70 and green and blue about 0.44.
  auto channel = [&](double shift) { return 0.35 + 0.35 * (0.5 + 0.5 * std::cos(2 * M_PI * (hue + shift))); };
  RoundedSquare(cr, size);
  Cairo().cairo_set_source_rgb(cr, channel(0), channel(1.0 / 3), channel(2.0 / 3));
  Cairo().cairo_fill(cr);

  const base::Decoded first = base::DecodeRune(name);
  // A width of zero (empty or undecodable name) shows "?".
  std::string initial = first.width ? base::EncodeRune(first.rune) : "?";
  // Only a one-byte initial is upper-cased; multibyte characters are drawn as they are.
  if (initial.size() == 1) initial[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(initial[0])));
  Cairo().cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  Cairo().cairo_set_font_size(cr, size * 0.55);
  cairo_text_extents_t ext;
  Cairo().cairo_text_extents(cr, initial.c_str(), &ext);
  // Centres the glyph's ink box; the bearings shift from the text origin to that box's top-left
  // corner.
  Cairo().cairo_move_to(cr, (size - ext.width) / 2 - ext.x_bearing,
                        (size - ext.height) / 2 - ext.y_bearing);
  Cairo().cairo_set_source_rgb(cr, 1, 1, 1);
  Cairo().cairo_show_text(cr, initial.c_str());
}

class CairoIconRenderer final : public IconRenderer {
 public:
  base::Result<std::string> RenderPNG(const std::string& bundle, int size) override {
    // A non-positive size yields empty bytes rather than an error.
    if (size <= 0) return std::string();
    if (auto lib = LoadCairo(); !lib.ok()) return lib.error();
    // An unreadable or binary Info.plist gives an empty map, so the letter icon with the bundle's
    // base name is drawn.
    const auto info = ReadBundleInfo(bundle).value_or(std::map<std::string, std::string>{});
    Surface out(Cairo().cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size));
    if (Cairo().cairo_surface_status(out.get()) != CAIRO_STATUS_SUCCESS) return std::string();
    Context cr(Cairo().cairo_create(out.get()));
    if (Surface icon = LoadBundlePNG(bundle, info)) {
      const double sx =
          static_cast<double>(size) / Cairo().cairo_image_surface_get_width(icon.get());
      const double sy =
          static_cast<double>(size) / Cairo().cairo_image_surface_get_height(icon.get());
      // Each axis is scaled on its own, so a non-square icon is stretched to fill the square.
      Cairo().cairo_scale(cr.get(), sx, sy);
      Cairo().cairo_set_source_surface(cr.get(), icon.get(), 0, 0);
      Cairo().cairo_pattern_set_filter(Cairo().cairo_get_source(cr.get()), CAIRO_FILTER_BEST);
      // Padding repeats edge pixels, so filtering at the border does not blend in transparency;
      // the tests expect the corner pixels to keep the icon's colour.
      Cairo().cairo_pattern_set_extend(Cairo().cairo_get_source(cr.get()),
                                       CAIRO_EXTEND_PAD);  // no faded edges
      Cairo().cairo_paint(cr.get());
    } else {
      DrawInitial(cr.get(), size, DisplayName(bundle, info));
    }
    // The context is released before the surface is flushed and encoded.
    cr.reset();
    Cairo().cairo_surface_flush(out.get());
    std::string png;
    if (Cairo().cairo_surface_write_to_png_stream(out.get(), AppendBytes, &png) !=
        CAIRO_STATUS_SUCCESS)
      return std::string();
    return png;
  }
};

}  // namespace

// A function-local static, constructed on first call and shared by every caller.
IconRenderer& SystemIconRenderer() {
  static CairoIconRenderer renderer;
  return renderer;
}

}  // namespace talvor::appactivation
