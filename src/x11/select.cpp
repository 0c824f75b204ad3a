/*
 * Picks the desktop layers at start-up. An unavailable display gives the headless set. Otherwise
 * each X11 layer is made in turn, and the && chain stops at the first failure. Any failure
 * discards the whole attempt and returns the headless set, so the two kinds are never mixed. On
 * success the plain pointers are aimed at the owned layers. The menu is the GTK tray when it is
 * compiled in and starts, else an owned MenuModel.
 */
#include "x11/select.h"

#include "ui/menu_model.h"
#include "x11/display.h"
#if TALVOR_GTK_TRAY
#include "x11/tray_gtk.h"
#endif

namespace talvor::x11 {
namespace {

// Every layer but the menu points at a process-wide object; hud and screen stay null.
DesktopLayers Headless(base::MainQueue& main) {
  DesktopLayers l;
  l.own_menu = std::make_unique<ui::MenuModel>(main);
  l.menu = l.own_menu.get();
  l.key_tap = &hotkey::HeadlessKeyTap();
  l.accessibility = &hotkey::HeadlessAccessibility();
  l.registrar = &hotkey::HeadlessRegistrar();
  l.workspace = &appactivation::SystemWorkspace();
  l.pasteboard = &clipboard::SystemPasteboard();
  l.key_synth = &clipboard::SystemKeySynth();
  return l;
}

// Moves the value into own on success; on failure it leaves own alone and returns false, which
// ends the chain in SelectLayers.
template <typename T>
bool Take(base::Result<std::unique_ptr<T>> made, std::unique_ptr<T>& own) {
  if (!made.ok()) return false;
  own = std::move(made).value();
  return true;
}

}  // namespace

DesktopLayers SelectLayers(std::string_view display, base::MainQueue& main) {
  if (!Available(display)) return Headless(main);
  DesktopLayers l;
  bool ok = Take(NewKeyTap(display), l.own_key_tap) && Take(NewAccessibility(display), l.own_accessibility) &&
            Take(NewRegistrar(display), l.own_registrar) && Take(NewWorkspace(display, main), l.own_workspace) &&
            Take(NewPasteboard(display), l.own_pasteboard) && Take(NewKeySynth(display), l.own_key_synth) &&
            Take(NewHudSurface(display), l.own_hud) && Take(NewScreenInfo(display), l.own_screen);
  // The layers already made are destroyed with l when this returns.
  if (!ok) return Headless(main);
  l.x11 = true;
  l.key_tap = l.own_key_tap.get();
  l.accessibility = l.own_accessibility.get();
  l.registrar = l.own_registrar.get();
  l.workspace = l.own_workspace.get();
  l.pasteboard = l.own_pasteboard.get();
  l.key_synth = l.own_key_synth.get();
  l.hud = l.own_hud.get();
  l.screen = l.own_screen.get();
#if TALVOR_GTK_TRAY
  if (auto tray = GtkTrayMenu::New(display, main); tray.ok()) {
    l.own_menu = std::move(tray).value();
    l.tray = true;
  }
#endif
  // Reached when the tray is not compiled in or GtkTrayMenu::New failed.
  if (!l.own_menu) l.own_menu = std::make_unique<ui::MenuModel>(main);
  l.menu = l.own_menu.get();
  return l;
}

}  // namespace talvor::x11
