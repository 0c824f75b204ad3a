#pragma once

// A full tray menu built with the real builders in the order the runtime builds it, with fixed
// sample content, and the refresh for each dictation state. For the golden menu dumps and the
// menu pictures of ui-snapshot.

#include <memory>
#include <string>
#include <string_view>

#include "ui/tray.h"

namespace talvor::testing {

struct DemoMenu {
  std::shared_ptr<ui::ContextItem> dictation, quick_capture, make_default;
  std::shared_ptr<ui::ModeMenu> modes;
  std::shared_ptr<ui::DeviceMenu> devices;
  std::shared_ptr<ui::ModelMenu> models;
  std::shared_ptr<ui::HistoryMenu> history;
  std::shared_ptr<ui::WatchFolderMenu> folders;
  ui::TrayStatus status;  // what the refresh shows
};

// Appends the menu (call it from the tray's ready callback).
DemoMenu BuildDemoMenu(ui::Tray& tray);

// Applies "idle", "loading", "recording" or "processing" to the tray and the context items as
// the runtime's refresh and dictation start do. False for another state.
bool ShowDemoState(ui::Tray& tray, DemoMenu& menu, std::string_view state);

}  // namespace talvor::testing
