#pragma once

// The start-up choice of desktop layers: X11 when a display opens, else the headless layers.

#include <memory>
#include <string_view>

#include "ui/menu_backend.h"
#include "x11/backends.h"

namespace talvor::x11 {

struct DesktopLayers {
  bool x11 = false;  // the X11 layers were chosen
  // Valid while this object lives; the headless ones are process-wide.
  hotkey::KeyTap* key_tap = nullptr;
  hotkey::Accessibility* accessibility = nullptr;
  hotkey::HotkeyRegistrar* registrar = nullptr;
  appactivation::Workspace* workspace = nullptr;
  clipboard::Pasteboard* pasteboard = nullptr;
  clipboard::KeySynth* key_synth = nullptr;
  // Null without a display: the caller keeps its own panel (there is no headless window).
  windowing::HudSurface* hud = nullptr;
  windowing::ScreenInfo* screen = nullptr;
  // The tray's menu: the desktop's status item when the X11 layers were chosen and GTK with
  // the indicator library loads, else the headless menu, which prints its items. Its Run
  // drives `main` on the calling thread either way.
  ui::MenuBackend* menu = nullptr;
  bool tray = false;  // the menu is the desktop's status item

  std::unique_ptr<hotkey::KeyTap> own_key_tap;
  std::unique_ptr<hotkey::Accessibility> own_accessibility;
  std::unique_ptr<hotkey::HotkeyRegistrar> own_registrar;
  std::unique_ptr<appactivation::Workspace> own_workspace;
  std::unique_ptr<clipboard::Pasteboard> own_pasteboard;
  std::unique_ptr<clipboard::KeySynth> own_key_synth;
  std::unique_ptr<windowing::HudSurface> own_hud;
  std::unique_ptr<windowing::ScreenInfo> own_screen;
  std::unique_ptr<ui::MenuBackend> own_menu;
};

// X11 when `display` (empty: $DISPLAY) opens and every X11 layer starts; otherwise the headless
// layers, all of them, so one half-working display never mixes the two.
DesktopLayers SelectLayers(std::string_view display = {}, base::MainQueue& main = base::MainQueue::Shared());

}  // namespace talvor::x11
