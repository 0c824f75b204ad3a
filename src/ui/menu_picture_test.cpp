/*
 * Tests DrawMenu on small models by reading the draw list back by item kind. Texts keeps only the
 * text items and FindText picks the first with a given string. The first test checks the single
 * icon, hidden items, row order in bottom-left coordinates, indenting, greying and bounds. The
 * second checks that a model with no image yields no image item.
 */
#include "ui/menu_picture.h"

#include <gtest/gtest.h>

#include "glyphs/glyphs.h"
#include "testing/recording_surface.h"

namespace talvor::ui {
namespace {

using windowing::ImageItem;
using windowing::TextItem;

// Copies the text items out in draw order.
std::vector<TextItem> Texts(const MenuPicture& pic) {
  std::vector<TextItem> out;
  for (const auto& item : pic.list) {
    if (const auto* t = std::get_if<TextItem>(&item)) out.push_back(*t);
  }
  return out;
}

// Returns the first match or null. The pointer points into texts, so that vector must outlive it.
const TextItem* FindText(const std::vector<TextItem>& texts, std::string_view text) {
  for (const TextItem& t : texts) {
    if (t.text == text) return &t;
  }
  return nullptr;
}

TEST(MenuPicture, ShowsStatusItemAndShownItemsTopDown) {
  MenuModel m;
  // Set as a template icon, which the image item below must carry as template_image.
  m.SetIcon(*glyphs::Bytes("recording"), true);
  m.SetTitle("Email · Auto");
  const ItemId start = m.AddItem("Stop Dictation", "");
  m.AddSeparator();
  const ItemId mode = m.AddItem("Mode", "");
  const ItemId email = m.AddSubItem(mode, "Email", "");
  const ItemId hidden = m.AddSubItem(mode, "Secret slot", "");
  m.SetItemChecked(email, true);
  // Hiding one child still leaves Mode with children, so the arrow is still expected.
  m.SetItemVisible(hidden, false);
  m.SetItemEnabled(start, false);

  testing::FixedAdvanceMeasure measure;
  const MenuPicture pic = DrawMenu(m, measure);
  ASSERT_GT(pic.width, 0);
  ASSERT_GT(pic.height, 0);

  int icons = 0;
  for (const auto& item : pic.list) {
    if (const auto* img = std::get_if<ImageItem>(&item)) {
      ++icons;
      EXPECT_EQ(img->bytes, *glyphs::Bytes("recording"));
      EXPECT_TRUE(img->template_image);
    }
  }
  EXPECT_EQ(icons, 1);

  const auto texts = Texts(pic);
  EXPECT_EQ(FindText(texts, "Secret slot"), nullptr) << "hidden items are not drawn";
  const TextItem* title = FindText(texts, "Email · Auto");
  const TextItem* stop = FindText(texts, "Stop Dictation");
  const TextItem* parent = FindText(texts, "Mode");
  const TextItem* child = FindText(texts, "Email");
  ASSERT_TRUE(title && stop && parent && child && FindText(texts, "✓") && FindText(texts, "▸"));
  // Bottom-left origin: lower rows have smaller y.
  EXPECT_GT(title->frame.y, stop->frame.y);
  EXPECT_GT(stop->frame.y, parent->frame.y);
  EXPECT_GT(parent->frame.y, child->frame.y);
  EXPECT_GT(child->frame.x, parent->frame.x) << "a submenu is indented under its item";
  EXPECT_LT(stop->color.a, parent->color.a) << "greyed";
  for (const TextItem& t : texts) {
    // Each text frame must lie within the picture horizontally and above its bottom edge.
    EXPECT_GE(t.frame.x, 0);
    EXPECT_LE(t.frame.x + t.frame.w, pic.width + 0.001) << t.text;
    EXPECT_GE(t.frame.y, 0);
  }
  // DrawMenu gives the title 8 more than its measured width, so this holds.
  EXPECT_GE(title->frame.w, measure.Width(title->text, title->font)) << "the title is not cut";
}

TEST(MenuPicture, NoIconWithoutAnImage) {
  MenuModel m;
  m.SetTitle("⌛ Email");
  m.AddItem("Quit", "");
  testing::FixedAdvanceMeasure measure;
  const MenuPicture pic = DrawMenu(m, measure);
  for (const auto& item : pic.list) EXPECT_FALSE(std::holds_alternative<ImageItem>(item));
  EXPECT_NE(FindText(Texts(pic), "⌛ Email"), nullptr);
}

}  // namespace
}  // namespace talvor::ui
