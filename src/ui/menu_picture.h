#pragma once

// A picture of the menu bar's status item and its open menu, for looking at the tray without a
// display: the strip with the icon and title at its right, and below it the menu with every
// shown item, each submenu listed under its item and indented.

#include "windowing/draw_list.h"
#include "windowing/hud.h"
#include "ui/menu_model.h"

namespace talvor::ui {

struct MenuPicture {
  windowing::DrawList list;  // points, origin bottom-left
  double width = 0, height = 0;
};

MenuPicture DrawMenu(const MenuModel& model, windowing::TextMeasure& measure);

}  // namespace talvor::ui
