/*
 * Builds a draw list that pictures the menu bar strip with its status item and, below it, the menu
 * shown open. Visible nodes are flattened depth-first into rows that carry their depth. A first
 * pass over those rows sizes the menu, and the status item's width comes from the measured title
 * and whether there is an icon. The picture's size follows from both. Shapes are then appended
 * back to front: backdrop, strip, status item, menu panel and border, then each row from top to
 * bottom. Every position is worked out top-down and turned into the list's bottom-left origin by
 * one flip.
 */
#include "ui/menu_picture.h"

#include <algorithm>

namespace talvor::ui {

namespace {

using windowing::DrawList;
using windowing::Font;
using windowing::ImageItem;
using windowing::Paint;
using windowing::Rect;
using windowing::RGBA;
using windowing::Shape;
using windowing::ShapeItem;
using windowing::TextAlign;
using windowing::TextItem;

constexpr double kBarHeight = 24;
constexpr double kRow = 22;
constexpr double kSeparator = 11;
constexpr double kIndent = 16;
// The check column sits left of each title and the arrow column right of it. Both feed the width
// pass and the row layout, so a change to either moves both in step.
constexpr double kCheckColumn = 22;
constexpr double kArrowColumn = 24;
constexpr double kIcon = 16;
const Font kFont{13};
const RGBA kText{0.1, 0.1, 0.1, 1};
// The text colour at 35% opacity; the test tells a disabled row by this lower alpha.
const RGBA kGreyed{0.1, 0.1, 0.1, 0.35};

// One drawn line of the menu: a raw pointer into DrawMenu's local copy of the items, valid only
// while that copy lives, plus the nesting level.
struct Row {
  const MenuNode* node;
  int depth;
};

// Pre-order walk, so each visible node comes before its children and a submenu is listed right
// under its item. A hidden node drops its whole subtree.
void CollectRows(const std::vector<MenuNode>& nodes, int depth, std::vector<Row>& out) {
  for (const MenuNode& n : nodes) {
    if (!n.visible) continue;
    out.push_back({&n, depth});
    CollectRows(n.children, depth + 1, out);
  }
}

// A rounded rectangle, filled by default. With fill false the caller sets a stroke width, as the
// menu border does. Radius 0 gives square corners.
ShapeItem Box(const Rect& r, RGBA color, double radius = 0, bool fill = true) {
  ShapeItem s;
  s.shape.kind = Shape::kRoundedRect;
  s.shape.rect = r;
  s.shape.rx = s.shape.ry = radius;
  s.paint.fill = fill;
  s.paint.color = color;
  return s;
}

}  // namespace

MenuPicture DrawMenu(const MenuModel& model, windowing::TextMeasure& measure) {
  // Held as a local copy because every Row points into it; those pointers stay valid until return.
  const std::vector<MenuNode> items = model.Items();
  const StatusIcon icon = model.icon();
  const std::string title = model.title();

  std::vector<Row> rows;
  CollectRows(items, 0, rows);

  // The menu is at least 200 wide, and each titled row may widen it. A depth-1 row whose title
  // measures 100 needs 22 + 16 + 100 + 24 + 8 = 170, so it stays at 200.
  double menu_w = 200;
  double menu_h = 10;  // padding above and below
  for (const Row& r : rows) {
    if (r.node->separator) {
      menu_h += kSeparator;
      continue;
    }
    menu_h += kRow;
    const double w = kCheckColumn + r.depth * kIndent + measure.Width(r.node->title, kFont) + kArrowColumn + 8;
    menu_w = std::max(menu_w, w);
  }
  const double title_w = title.empty() ? 0 : measure.Width(title, kFont);
  const bool has_icon = icon.kind != IconKind::kNone;
  // 16 of padding, then the icon, then a 4 gap only when both icon and title exist, then the title
  // plus 6. With an icon and a 60-wide title: 16 + 16 + 4 + 66 = 102.
  const double status_w = 16 + (has_icon ? kIcon : 0) + (has_icon && title_w > 0 ? 4 : 0) + (title_w > 0 ? title_w + 6 : 0);

  MenuPicture pic;
  // Wide enough for the menu plus 40 and for the status item plus 120. The height stacks the
  // strip, a 4 gap, the menu and a 12 bottom margin.
  pic.width = std::max(menu_w + 40, status_w + 120);
  pic.height = kBarHeight + 4 + menu_h + 12;
  // flip turns a top-down rect into bottom-left coordinates. With H 300, a rect at top 0 and
  // height 24 lands at y 276.
  const double H = pic.height;
  // Top-down rectangles into the list's bottom-left coordinates.
  auto flip = [H](double x, double top, double w, double h) { return Rect{x, H - top - h, w, h}; };

  DrawList& out = pic.list;
  // The backdrop and the strip go in first so that every later item draws over them.
  out.push_back(Box(flip(0, 0, pic.width, H), RGBA{0.82, 0.84, 0.88, 1}));
  out.push_back(Box(flip(0, 0, pic.width, kBarHeight), RGBA{0.95, 0.95, 0.96, 1}));

  // The status item, at the right of the strip, shown as open.
  const double status_x = pic.width - 12 - status_w;
  // Translucent highlight, inset 2 from the strip's top and bottom, with radius 5; it shows the
  // item as open.
  out.push_back(Box(flip(status_x, 2, status_w, kBarHeight - 4), RGBA{0, 0, 0, 0.12}, 5));
  double x = status_x + 8;
  if (has_icon) {
    ImageItem img;
    // The icon is centred vertically in the strip, (24 - 16) / 2 = 4 from its top.
    img.frame = flip(x, (kBarHeight - kIcon) / 2, kIcon, kIcon);
    img.bytes = icon.bytes;
    img.svg = icon.kind == IconKind::kSVG;
    img.template_image = icon.template_icon;
    img.tint = kText;
    out.push_back(std::move(img));
    // Steps past the icon, adding the 4 gap only when a title follows, as status_w does.
    x += kIcon + (title_w > 0 ? 4 : 0);
  }
  // The text frame is 8 wider than the measured title, so the title is not cut.
  if (title_w > 0) out.push_back(TextItem{flip(x, 4, title_w + 8, 16), title, kFont, kText, TextAlign::kLeft});

  // The open menu, its right edge under the status item's.
  const double menu_x = std::max(8.0, status_x + status_w - menu_w);
  const double menu_top = kBarHeight + 4;
  out.push_back(Box(flip(menu_x, menu_top, menu_w, menu_h), RGBA{0.98, 0.98, 0.98, 1}, 6));
  ShapeItem border = Box(flip(menu_x, menu_top, menu_w, menu_h), RGBA{0, 0, 0, 0.18}, 6, false);
  border.paint.width = 0.5;
  out.push_back(std::move(border));

  // Five of the 10 padding counted in menu_h sit above the first row.
  double top = menu_top + 5;
  for (const Row& r : rows) {
    const double indent = r.depth * kIndent;
    if (r.node->separator) {
      // A 1-high line halfway down the separator's slot, indented with its depth and kept 10 in
      // from each side.
      out.push_back(Box(flip(menu_x + 10 + indent, top + kSeparator / 2, menu_w - 20 - indent, 1),
                        RGBA{0, 0, 0, 0.12}));
      top += kSeparator;
      continue;
    }
    if (r.depth > 0) {
      // A faint 2-wide bar in the indent gutter, half an indent left of the text column, marks
      // nested rows.
      out.push_back(Box(flip(menu_x + 4 + indent - kIndent / 2, top, 2, kRow), RGBA{0, 0, 0, 0.08}));
    }
    const RGBA color = r.node->enabled ? kText : kGreyed;
    if (r.node->checked) {
      out.push_back(TextItem{flip(menu_x + 6 + indent, top + 3, 14, 16), "✓", kFont, color, TextAlign::kLeft});
    }
    const double text_x = menu_x + kCheckColumn + indent;
    // The title's frame ends where the arrow column starts, so a long title cannot run under the
    // arrow.
    out.push_back(TextItem{flip(text_x, top + 3, menu_w - (text_x - menu_x) - kArrowColumn, 16), r.node->title,
                           kFont, color, TextAlign::kLeft});
    // The arrow depends on children existing, not on any being visible: an item whose children are
    // all hidden still gets it.
    if (!r.node->children.empty()) {
      out.push_back(TextItem{flip(menu_x + menu_w - kArrowColumn + 6, top + 3, 14, 16), "▸", kFont, color,
                             TextAlign::kLeft});
    }
    top += kRow;
  }
  return pic;
}

}  // namespace talvor::ui
