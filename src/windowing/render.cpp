/*
 * Turns a DrawList of shapes, texts and images into pixels with cairo, setting text with pango and
 * rasterising SVG with librsvg, each library opened at run time and skipped with a single log line
 * when it cannot load. DrawItems is the one drawing path. It scales points to pixels, flips only
 * shapes into bottom-left coordinates, and gives texts and images a top edge computed from the
 * canvas height. Canvas owns one ARGB32 surface that Draw clears and refills and EncodePNG
 * serialises, while RenderPNG and PngSurface wrap it for one-shot pictures, the latter kept under
 * a mutex. Image rasters are cached by bytes and pixel size across frames, and PangoMeasure and
 * FileImages supply text widths and image bytes to the HUD's layout.
 */
#include "windowing/render.h"

#include <cairo.h>
#include <librsvg/rsvg.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

#include "appactivation/cairo_library.h"
#include "appactivation/icon.h"
#include "base/filepath.h"
#include "base/log.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "store/read_file.h"
#include "windowing/render_libraries.h"

namespace talvor::windowing {
namespace {

using appactivation::Cairo;

// Every font description names this family; only size and weight vary from one Font to another.
constexpr const char* kFontFamily = "DejaVu Sans";

// Whether a drawing library loaded; the first refusal is logged once, with its reason.
template <class Table>
bool Loaded(const base::Result<const Table*>& lib) {
  if (lib.ok()) return true;
  static std::atomic<bool> logged{false};  // one per table type
  // exchange makes the log happen once even when several threads fail at the same moment; because
  // the static lives in a template, pango and librsvg each log their own first failure.
  if (!logged.exchange(true)) {
    base::Logf("windowing: {}", lib.error().message());
  }
  return false;
}

// Write callback for cairo_surface_write_to_png_stream: the closure is the std::string being
// built, each chunk is appended in order, and the callback never reports a failure.
cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Read callback state for cairo's PNG stream reader over bytes in memory; pos advances by each
// chunk cairo asks for.
struct PngReader {
  const std::string* data;
  std::size_t pos = 0;
  static cairo_status_t Read(void* closure, unsigned char* out, unsigned int len) {
    auto* r = static_cast<PngReader*>(closure);
    // A request past the end is a read error rather than a short read, because the callback must
    // fill all len bytes; the caller sees the failure through cairo_surface_status.
    if (r->pos + len > r->data->size()) return CAIRO_STATUS_READ_ERROR;
    std::copy_n(r->data->data() + r->pos, len, out);
    r->pos += len;
    return CAIRO_STATUS_SUCCESS;
  }
};

void SetColour(cairo_t* cr, const RGBA& c) {
  Cairo().cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

// Radii are clamped to half the side, so radius 8 on a 10 × 5 rect becomes rx 5 and ry 2.5, and a
// zero radius either way gives a plain rectangle. Otherwise the outline is traced in a space
// scaled by (rx, ry), where every corner is a unit quarter circle and w and h are the sides in
// radius units. For example, 10 × 5 with radius 2 gives w 5 and h 2.5.
void RoundedRect(cairo_t* cr, const Rect& r, double rx, double ry) {
  rx = std::min(rx, r.w / 2);
  ry = std::min(ry, r.h / 2);
  if (rx <= 0 || ry <= 0) {
    Cairo().cairo_rectangle(cr, r.x, r.y, r.w, r.h);
    return;
  }
  Cairo().cairo_save(cr);
  Cairo().cairo_translate(cr, r.x, r.y);
  Cairo().cairo_scale(cr, rx, ry);
  const double w = r.w / rx, h = r.h / ry;
  Cairo().cairo_new_sub_path(cr);
  // cairo_arc joins each arc to the previous point with a straight line, so these four quarter
  // arcs with rising angles also produce the four straight sides.
  Cairo().cairo_arc(cr, w - 1, 1, 1, -M_PI / 2, 0);
  Cairo().cairo_arc(cr, w - 1, h - 1, 1, 0, M_PI / 2);
  Cairo().cairo_arc(cr, 1, h - 1, 1, M_PI / 2, M_PI);
  Cairo().cairo_arc(cr, 1, 1, 1, M_PI, 3 * M_PI / 2);
  Cairo().cairo_close_path(cr);
  // The path is already recorded in device space, so restoring the matrix keeps the shape while a
  // later stroke width is no longer scaled by the radii.
  Cairo().cairo_restore(cr);
}

void ShapePath(cairo_t* cr, const Shape& s) {
  // A fresh path ensures nothing from the previous item is filled or stroked again.
  Cairo().cairo_new_path(cr);
  switch (s.kind) {
    case Shape::kRoundedRect:
      RoundedRect(cr, s.rect, s.rx, s.ry);
      break;
    case Shape::kEllipse:
      // A zero or negative size leaves the path empty, since scaling by zero would make the matrix
      // singular.
      if (s.rect.w <= 0 || s.rect.h <= 0) return;
      Cairo().cairo_save(cr);
      Cairo().cairo_translate(cr, s.rect.x + s.rect.w / 2, s.rect.y + s.rect.h / 2);
      // The unit circle is stretched to the half-axes: a 10 × 4 rect gives a 5 × 2 ellipse around
      // its centre.
      Cairo().cairo_scale(cr, s.rect.w / 2, s.rect.h / 2);
      Cairo().cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
      Cairo().cairo_restore(cr);
      break;
    case Shape::kPath:
      for (const PathOp& op : s.path) {
        switch (op.kind) {
          case PathOp::kMove:
            Cairo().cairo_move_to(cr, op.x, op.y);
            break;
          case PathOp::kLine:
            Cairo().cairo_line_to(cr, op.x, op.y);
            break;
          case PathOp::kCubic:
            Cairo().cairo_curve_to(cr, op.x1, op.y1, op.x2, op.y2, op.x, op.y);
            break;
          case PathOp::kClose:
            Cairo().cairo_close_path(cr);
            break;
        }
      }
      break;
  }
}

// Filled shapes ignore width, cap and join. Strokes get round caps or else butt caps, and round
// joins or else miter joins, with the width in points because DrawItems has already scaled the
// context.
void DrawShape(cairo_t* cr, const ShapeItem& item) {
  ShapePath(cr, item.shape);
  SetColour(cr, item.paint.color);
  if (item.paint.fill) {
    Cairo().cairo_fill(cr);
    return;
  }
  Cairo().cairo_set_line_width(cr, item.paint.width);
  Cairo().cairo_set_line_cap(
      cr, item.paint.cap == LineCap::kRound ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
  Cairo().cairo_set_line_join(
      cr, item.paint.join == LineJoin::kRound ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
  Cairo().cairo_stroke(cr);
}

// The size is absolute, in points times PANGO_SCALE, and the weight is semibold or else medium;
// the caller frees the returned description.
PangoFontDescription* Describe(const Font& font) {
  PangoFontDescription* d = Pango().pango_font_description_new();
  Pango().pango_font_description_set_family(d, kFontFamily);
  Pango().pango_font_description_set_absolute_size(d, font.size * PANGO_SCALE);
  Pango().pango_font_description_set_weight(
      d, font.weight == FontWeight::kSemibold ? PANGO_WEIGHT_SEMIBOLD : PANGO_WEIGHT_MEDIUM);
  return d;
}

// Texts and images are drawn upright: `top` is the frame's top edge in y-down canvas points.
void DrawText(cairo_t* cr, const TextItem& t, double canvas_h) {
  // Without pango a text is skipped after the single log line, leaving its frame empty.
  if (!Loaded(LoadPango())) return;
  PangoLayout* layout = Pango().pango_cairo_create_layout(cr);
  PangoFontDescription* d = Describe(t.font);
  Pango().pango_layout_set_font_description(layout, d);
  // The layout keeps its own copy of the description, so it can be freed at once.
  Pango().pango_font_description_free(d);
  Pango().pango_layout_set_text(layout, t.text.data(), static_cast<int>(t.text.size()));
  // With a width, end ellipsizing and single-paragraph mode, a text longer than the frame stays on
  // one line and ends in an ellipsis instead of wrapping.
  Pango().pango_layout_set_width(layout, static_cast<int>(t.frame.w * PANGO_SCALE));
  Pango().pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  Pango().pango_layout_set_single_paragraph_mode(layout, TRUE);
  Pango().pango_layout_set_alignment(
      layout, t.align == TextAlign::kRight ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT);
  int pw = 0, ph = 0;
  Pango().pango_layout_get_pixel_size(layout, &pw, &ph);
  // frame.y counts from the bottom: a frame 10 high at y 10 on a canvas 20 high has its top at 20
  // − (10 + 10) = 0.
  const double top = canvas_h - (t.frame.y + t.frame.h);
  Cairo().cairo_save(cr);
  Cairo().cairo_rectangle(cr, t.frame.x, top, t.frame.w, t.frame.h);
  Cairo().cairo_clip(cr);
  Cairo().cairo_move_to(cr, t.frame.x, top + (t.frame.h - ph) / 2);
  SetColour(cr, t.color);
  Pango().pango_cairo_show_layout(cr, layout);
  Cairo().cairo_restore(cr);
  Pango().g_object_unref(layout);
}

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const {
    // Tolerates null, so an empty Surface can be destroyed.
    if (s != nullptr) Cairo().cairo_surface_destroy(s);
  }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// The image at the frame's size in device pixels.
Surface Rasterise(const ImageItem& img, int pw, int ph) {
  // pw × ph are device pixels, and a new image surface starts fully transparent, which is what a
  // failed decode leaves behind.
  Surface out(Cairo().cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph));
  cairo_t* cr = Cairo().cairo_create(out.get());
  if (img.svg) {
    if (!Loaded(LoadRsvg())) return out;  // a transparent frame
    GError* err = nullptr;
    RsvgHandle* h = Rsvg().rsvg_handle_new_from_data(
        reinterpret_cast<const guint8*>(img.bytes.data()), img.bytes.size(), &err);
    if (h) {
      // The viewport covers the whole raster, so the SVG document is fitted to pw × ph.
      RsvgRectangle viewport{0, 0, static_cast<double>(pw), static_cast<double>(ph)};
      Rsvg().rsvg_handle_render_document(h, cr, &viewport, &err);
      Rsvg().g_object_unref(h);
    }
    // err is freed whichever of the two calls set it.
    if (err) Rsvg().g_error_free(err);
  } else {
    PngReader reader{&img.bytes};
    Surface png(Cairo().cairo_image_surface_create_from_png_stream(&PngReader::Read, &reader));
    // Undecodable bytes or a zero-width PNG leave the raster transparent.
    if (Cairo().cairo_surface_status(png.get()) == CAIRO_STATUS_SUCCESS &&
        Cairo().cairo_image_surface_get_width(png.get()) > 0) {
      // Maps source pixels onto the target: a 64 × 64 PNG drawn into 32 × 32 is scaled by 0.5 in
      // each direction.
      Cairo().cairo_scale(
          cr, static_cast<double>(pw) / Cairo().cairo_image_surface_get_width(png.get()),
          static_cast<double>(ph) / Cairo().cairo_image_surface_get_height(png.get()));
      Cairo().cairo_set_source_surface(cr, png.get(), 0, 0);
      // PAD repeats the edge pixels when sampling at the border, so scaled edges do not fade into
      // transparency.
      Cairo().cairo_pattern_set_extend(Cairo().cairo_get_source(cr), CAIRO_EXTEND_PAD);
      Cairo().cairo_paint(cr);
    }
  }
  Cairo().cairo_destroy(cr);
  return out;
}

// The HUD shows the same glyph and icon frame after frame: their rasters are kept, a few at a time.
class RasterCache {
 public:
  // The key mixes the hash of the bytes with the sizes and the format, and a matching key is
  // confirmed against every field, including the full bytes, so a hash collision cannot return the
  // wrong raster. The lookup and the rasterising both run under the lock, so two callers asking
  // for the same image get a single raster. When 8 entries are held, the oldest inserted entry is
  // dropped, and a hit does not refresh it. Callers' shared_ptrs keep an evicted surface alive.
  std::shared_ptr<cairo_surface_t> Get(const ImageItem& img, int pw, int ph) {
    const std::size_t key = std::hash<std::string>{}(img.bytes) ^ (std::hash<int>{}(pw) * 31) ^
                            (std::hash<int>{}(ph) * 1009) ^ (img.svg ? 0x9e3779b9u : 0u);
    std::lock_guard lock(mu_);
    for (auto& e : entries_) {
      if (e.key == key && e.pw == pw && e.ph == ph && e.svg == img.svg && e.bytes == img.bytes) return e.surface;
    }
    // Ownership passes from the unique_ptr to a shared_ptr with the same deleter.
    std::shared_ptr<cairo_surface_t> surface(Rasterise(img, pw, ph).release(), SurfaceDeleter());
    if (entries_.size() >= kSize) entries_.erase(entries_.begin());
    entries_.push_back(Entry{key, pw, ph, img.svg, img.bytes, surface});
    return surface;
  }

 private:
  static constexpr std::size_t kSize = 8;
  struct Entry {
    std::size_t key;
    int pw, ph;
    bool svg;
    std::string bytes;
    std::shared_ptr<cairo_surface_t> surface;
  };
  std::mutex mu_;
  std::vector<Entry> entries_;
};

void DrawImage(cairo_t* cr, const ImageItem& img, double canvas_h, double scale) {
  static RasterCache* cache = new RasterCache();
  // Points times scale, rounded and at least 1: a 16-point frame at scale 2 gives 32 pixels.
  const int pw = std::max(1, static_cast<int>(std::lround(img.frame.w * scale)));
  const int ph = std::max(1, static_cast<int>(std::lround(img.frame.h * scale)));
  std::shared_ptr<cairo_surface_t> raster = cache->Get(img, pw, ph);
  const double top = canvas_h - (img.frame.y + img.frame.h);
  Cairo().cairo_save(cr);
  Cairo().cairo_translate(cr, img.frame.x, top);
  // The context is already scaled by `scale`, so this factor makes the pw-pixel raster land
  // exactly on the frame: 16 / 32 = 0.5 undoes the 2.
  Cairo().cairo_scale(cr, img.frame.w / pw, img.frame.h / ph);
  // A template image uses its raster only as an alpha mask painted in the tint; any other image is
  // painted with its own colours.
  if (img.template_image) {
    SetColour(cr, img.tint);
    Cairo().cairo_mask_surface(cr, raster.get(), 0, 0);
  } else {
    Cairo().cairo_set_source_surface(cr, raster.get(), 0, 0);
    Cairo().cairo_paint(cr);
  }
  Cairo().cairo_restore(cr);
}

}  // namespace

namespace {

// The scale applies to every item. Each shape gets a flip about height h so that y 0 is the bottom
// row, with save/restore confining the flip to that shape. Texts and images stay y-down and
// convert their own frames, so they come out upright. Items are drawn in list order, with later
// ones over earlier ones.
void DrawItems(cairo_t* cr, const DrawList& list, double h, double scale) {
  Cairo().cairo_scale(cr, scale, scale);
  for (const DrawItem& item : list) {
    if (const auto* s = std::get_if<ShapeItem>(&item)) {
      Cairo().cairo_save(cr);
      Cairo().cairo_translate(cr, 0, h);  // bottom-left origin
      Cairo().cairo_scale(cr, 1, -1);
      DrawShape(cr, *s);
      Cairo().cairo_restore(cr);
    } else if (const auto* t = std::get_if<TextItem>(&item)) {
      DrawText(cr, *t, h);
    } else if (const auto* i = std::get_if<ImageItem>(&item)) {
      DrawImage(cr, *i, h, scale);
    }
  }
}

}  // namespace

// The caller's context is left multiplied by `scale` when this returns.
void DrawOnto(cairo_t* cr, const DrawList& list, double h, double scale) { DrawItems(cr, list, h, scale); }

// h and scale are kept for Draw; surface stays null when cairo failed to load.
struct Canvas::Impl {
  double h = 0, scale = 1;
  Surface surface;
};

Canvas::Canvas(double w, double h, double scale) : impl_(std::make_unique<Impl>()) {
  impl_->h = h;
  impl_->scale = scale;
  // Rounded pixel size, with negative sizes clamped to 0; a 0-sized surface is still created, and
  // Draw rejects it.
  const int pw = std::max(0, static_cast<int>(std::lround(w * scale)));
  const int ph = std::max(0, static_cast<int>(std::lround(h * scale)));
  if (Loaded(appactivation::LoadCairo())) {
    impl_->surface.reset(Cairo().cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph));
  }
}

Canvas::~Canvas() = default;

// Without cairo the canvas has no surface: 0 × 0, and drawing it fails with cairo's load error.
int Canvas::width() const {
  return impl_->surface ? Cairo().cairo_image_surface_get_width(impl_->surface.get()) : 0;
}
int Canvas::height() const {
  return impl_->surface ? Cairo().cairo_image_surface_get_height(impl_->surface.get()) : 0;
}

base::Error Canvas::Draw(const DrawList& list) {
  // The library is checked first, so without cairo the error is cairo's own load error.
  if (auto lib = appactivation::LoadCairo(); !lib.ok()) return lib.error();
  cairo_surface_t* s = impl_->surface.get();
  if (Cairo().cairo_surface_status(s) != CAIRO_STATUS_SUCCESS || width() <= 0 || height() <= 0) {
    return base::NewError("windowing: render: empty canvas");
  }
  cairo_t* cr = Cairo().cairo_create(s);
  // CLEAR resets every pixel to transparent so the previous frame cannot show through, and OVER
  // then composites the items normally.
  Cairo().cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  Cairo().cairo_paint(cr);
  Cairo().cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  DrawItems(cr, list, impl_->h, impl_->scale);
  Cairo().cairo_destroy(cr);
  // Flushing makes the finished drawing visible to Pixel and EncodePNG, which read the surface's
  // memory.
  Cairo().cairo_surface_flush(s);
  return {};
}

std::uint32_t Canvas::Pixel(int x, int y) const {
  cairo_surface_t* s = impl_->surface.get();
  // The bounds check also covers a canvas without a surface, whose width and height are 0.
  if (x < 0 || y < 0 || x >= width() || y >= height()) return 0;
  const auto* row = reinterpret_cast<const std::uint32_t*>(
      Cairo().cairo_image_surface_get_data(s) + y * Cairo().cairo_image_surface_get_stride(s));
  return row[x];
}

base::Result<std::string> Canvas::EncodePNG() const {
  if (auto lib = appactivation::LoadCairo(); !lib.ok()) return lib.error();
  std::string png;
  if (Cairo().cairo_surface_write_to_png_stream(impl_->surface.get(), AppendBytes, &png) !=
      CAIRO_STATUS_SUCCESS) {
    return base::NewError("windowing: render: PNG encoding failed");
  }
  return png;
}

base::Result<std::string> RenderPNG(const DrawList& list, double w, double h, double scale) {
  // Each call builds a fresh canvas, and a load failure or an empty canvas is returned as the
  // error.
  Canvas canvas(w, h, scale);
  TALVOR_RETURN_IF_ERROR(canvas.Draw(list));
  return canvas.EncodePNG();
}

void PngSurface::Show(const Rect& frame, const DrawList& content) {
  // Rendering runs outside the lock so readers are not held up; a failed render stores empty bytes
  // but still records the frame.
  auto png = RenderPNG(content, frame.w, frame.h, scale_);
  std::lock_guard lock(mu_);
  frame_ = frame;
  png_ = png.ok() ? std::move(*png) : std::string();
}

void PngSurface::Dismiss() {
  std::lock_guard lock(mu_);
  // The frame is kept; only the picture is dropped.
  png_.clear();
}

std::string PngSurface::png() const {
  std::lock_guard lock(mu_);
  return png_;
}

Rect PngSurface::frame() const {
  std::lock_guard lock(mu_);
  return frame_;
}

double PangoMeasure::Width(std::string_view text, const Font& font) {
  // Without pango nothing is drawn either; an average advance of 0.6 em keeps layouts sane.
  if (!Loaded(LoadPango())) return 0.6 * font.size * static_cast<double>(base::RuneCount(text));
  // One font map serves all calls and is never freed, while each call builds and releases its own
  // context and layout.
  static PangoFontMap* map = Pango().pango_cairo_font_map_new();
  PangoContext* ctx = Pango().pango_font_map_create_context(map);
  PangoLayout* layout = Pango().pango_layout_new(ctx);
  PangoFontDescription* d = Describe(font);
  Pango().pango_layout_set_font_description(layout, d);
  Pango().pango_font_description_free(d);
  Pango().pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  PangoRectangle logical{};
  Pango().pango_layout_get_extents(layout, nullptr, &logical);
  Pango().g_object_unref(layout);
  Pango().g_object_unref(ctx);
  // With no width set, the logical extent is the whole text's advance, converted from pango units
  // to points.
  return static_cast<double>(logical.width) / PANGO_SCALE;
}

std::optional<Image> FileImages::Load(const std::string& path) {
  auto data = store::ReadFile(path);
  // An unreadable or empty file gives no image.
  if (!data.ok() || data->empty()) return std::nullopt;
  // The extension is compared in lower case, so ".SVG" also counts as SVG.
  const bool svg = base::ToLower(base::filepath::Ext(path)) == ".svg";
  return Image{svg ? Image::kSVG : Image::kPNG, std::move(*data)};
}

std::optional<Image> FileImages::AppIcon(const std::string& path) {
  // The icon is asked for at 64, and any failure gives no image.
  auto png = appactivation::AppIconPNG(path, 64);
  if (!png.ok()) return std::nullopt;
  return Image{Image::kPNG, std::move(*png)};
}

}  // namespace talvor::windowing
