/*
 * Shifts a display list in place by (dx, dy), moving rectangle origins and path points while sizes
 * and radii stay as they are.
 */
#include "windowing/draw_list.h"

namespace talvor::windowing {

void Translate(DrawList& list, double dx, double dy) {
  auto move = [&](Rect& r) {
    r.x += dx;
    r.y += dy;
  };
  for (DrawItem& item : list) {
    if (auto* s = std::get_if<ShapeItem>(&item)) {
      move(s->shape.rect);
      for (PathOp& op : s->shape.path) {
        // Each op's three points move whatever its kind, so a cubic's control points stay attached
        // to its ends.
        op.x1 += dx, op.x2 += dx, op.x += dx;
        op.y1 += dy, op.y2 += dy, op.y += dy;
      }
    } else if (auto* t = std::get_if<TextItem>(&item)) {
      move(t->frame);
    } else if (auto* i = std::get_if<ImageItem>(&item)) {
      move(i->frame);
    }
  }
}

}  // namespace talvor::windowing
