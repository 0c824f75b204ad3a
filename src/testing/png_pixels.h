#pragma once

// Reads PNG bytes back into pixels with cairo, for tests of rendered pictures. Header-only; the
// test links cairo through the package it tests.

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace talvor::testing {

struct PngPixels {
  int width = 0, height = 0;
  std::vector<std::uint32_t> argb;  // premultiplied, row after row from the top
  std::uint32_t At(int x, int y) const { return argb[static_cast<std::size_t>(y) * width + x]; }
  int Alpha(int x, int y) const { return static_cast<int>(At(x, y) >> 24); }
};

// Empty (0 × 0) when the bytes are not a PNG.
inline PngPixels DecodePNG(const std::string& png) {
  struct Reader {
    const std::string* data;
    std::size_t pos = 0;
  } reader{&png};
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(
      [](void* closure, unsigned char* out, unsigned int len) {
        auto* r = static_cast<Reader*>(closure);
        if (r->pos + len > r->data->size()) return CAIRO_STATUS_READ_ERROR;
        std::copy_n(r->data->data() + r->pos, len, out);
        r->pos += len;
        return CAIRO_STATUS_SUCCESS;
      },
      &reader);
  PngPixels p;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    p.width = cairo_image_surface_get_width(s);
    p.height = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < p.height; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) + y * stride);
      p.argb.insert(p.argb.end(), row, row + p.width);
    }
  }
  cairo_surface_destroy(s);
  return p;
}

}  // namespace talvor::testing
