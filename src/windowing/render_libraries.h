#pragma once

// The pango and librsvg functions the HUD's drawing calls, opened on first use (see
// appactivation/cairo_library.h for why). Without pango texts are not drawn and measure by a
// rough estimate; without librsvg SVG images are not drawn.

#include <librsvg/rsvg.h>
#include <pango/pangocairo.h>

#include <initializer_list>

#include "base/result.h"

namespace talvor::windowing {

// clang-format off
#define TALVOR_PANGO_FUNCTIONS(X)                                                      \
  X(pango_cairo_create_layout) X(pango_cairo_font_map_new) X(pango_cairo_show_layout)  \
  X(pango_font_description_free) X(pango_font_description_new)                         \
  X(pango_font_description_set_absolute_size) X(pango_font_description_set_family)     \
  X(pango_font_description_set_weight) X(pango_font_map_create_context)                \
  X(pango_layout_get_extents) X(pango_layout_get_pixel_size) X(pango_layout_new)       \
  X(pango_layout_set_alignment) X(pango_layout_set_ellipsize)                          \
  X(pango_layout_set_font_description) X(pango_layout_set_single_paragraph_mode)       \
  X(pango_layout_set_text) X(pango_layout_set_width) X(g_object_unref)
// clang-format on

// clang-format off
#define TALVOR_RSVG_FUNCTIONS(X)                                                                 \
  X(rsvg_handle_new_from_data) X(rsvg_handle_render_document) X(g_object_unref) X(g_error_free)
// clang-format on

struct PangoLibrary {
#define TALVOR_RENDER_POINTER(name) decltype(&::name) name = nullptr;
  TALVOR_PANGO_FUNCTIONS(TALVOR_RENDER_POINTER)
};

struct RsvgLibrary {
  TALVOR_RSVG_FUNCTIONS(TALVOR_RENDER_POINTER)
#undef TALVOR_RENDER_POINTER
};

// Each from `sonames`, loaded anew (for tests of other names); a missing library or function
// is the error.
base::Result<const PangoLibrary*> LoadPangoFrom(std::initializer_list<const char*> sonames);
base::Result<const RsvgLibrary*> LoadRsvgFrom(std::initializer_list<const char*> sonames);

// The system's libraries, each loaded once; later calls give the same table, or the same error.
base::Result<const PangoLibrary*> LoadPango();
base::Result<const RsvgLibrary*> LoadRsvg();

// The loaded tables: only after their Load succeeded.
const PangoLibrary& Pango();
const RsvgLibrary& Rsvg();

}  // namespace talvor::windowing
