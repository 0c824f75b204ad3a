#pragma once

// The cairo functions the icon renderer, the HUD pictures and the X11 panel call, opened on first
// use: linking cairo would map it and its font and image libraries at every start of the program,
// which commands that draw nothing should not pay for.

#include <cairo.h>

#include <initializer_list>

#include "base/result.h"

namespace talvor::appactivation {

// clang-format off
#define TALVOR_CAIRO_FUNCTIONS(X)                                                                \
  X(cairo_arc) X(cairo_clip) X(cairo_close_path) X(cairo_create) X(cairo_curve_to)               \
  X(cairo_destroy) X(cairo_fill) X(cairo_get_source) X(cairo_image_surface_create)               \
  X(cairo_image_surface_create_from_png) X(cairo_image_surface_create_from_png_stream)           \
  X(cairo_image_surface_get_data) X(cairo_image_surface_get_height)                              \
  X(cairo_image_surface_get_stride) X(cairo_image_surface_get_width) X(cairo_line_to)            \
  X(cairo_mask_surface) X(cairo_move_to) X(cairo_new_path) X(cairo_new_sub_path) X(cairo_paint)  \
  X(cairo_pattern_set_extend) X(cairo_pattern_set_filter) X(cairo_rectangle) X(cairo_restore)    \
  X(cairo_save) X(cairo_scale) X(cairo_select_font_face) X(cairo_set_font_size)                  \
  X(cairo_set_line_cap) X(cairo_set_line_join) X(cairo_set_line_width) X(cairo_set_operator)     \
  X(cairo_set_source_rgb) X(cairo_set_source_rgba) X(cairo_set_source_surface)                   \
  X(cairo_show_text) X(cairo_stroke) X(cairo_surface_destroy) X(cairo_surface_flush)             \
  X(cairo_surface_status) X(cairo_surface_write_to_png_stream) X(cairo_text_extents)             \
  X(cairo_translate)
// clang-format on

struct CairoLibrary {
#define TALVOR_CAIRO_POINTER(name) decltype(&::name) name = nullptr;
  TALVOR_CAIRO_FUNCTIONS(TALVOR_CAIRO_POINTER)
#undef TALVOR_CAIRO_POINTER
};

// Loads the table from `sonames` (the first that has a function gives it); a missing library or
// function is the error. Each call loads anew: for tests of other names.
base::Result<const CairoLibrary*> LoadCairoFrom(std::initializer_list<const char*> sonames);

// The system's cairo, loaded once; later calls give the same table, or the same error.
base::Result<const CairoLibrary*> LoadCairo();

// The loaded table: only after LoadCairo succeeded.
const CairoLibrary& Cairo();

}  // namespace talvor::appactivation
