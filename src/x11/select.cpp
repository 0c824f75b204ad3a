#include "x11/select.h"

#include "x11/display.h"

namespace talvor::x11 {
namespace {

DesktopLayers Headless() {
  DesktopLayers l;
  l.key_tap = &hotkey::HeadlessKeyTap();
  l.accessibility = &hotkey::HeadlessAccessibility();
  l.registrar = &hotkey::HeadlessRegistrar();
  l.workspace = &appactivation::SystemWorkspace();
  l.pasteboard = &clipboard::SystemPasteboard();
  l.key_synth = &clipboard::SystemKeySynth();
  return l;
}

template <typename T>
bool Take(base::Result<std::unique_ptr<T>> made, std::unique_ptr<T>& own) {
  if (!made.ok()) return false;
  own = std::move(made).value();
  return true;
}

}  // namespace

DesktopLayers SelectLayers(std::string_view display, base::MainQueue& main) {
  if (!Available(display)) return Headless();
  DesktopLayers l;
  bool ok = Take(NewKeyTap(display), l.own_key_tap) && Take(NewAccessibility(display), l.own_accessibility) &&
            Take(NewRegistrar(display), l.own_registrar) && Take(NewWorkspace(display, main), l.own_workspace) &&
            Take(NewPasteboard(display), l.own_pasteboard) && Take(NewKeySynth(display), l.own_key_synth) &&
            Take(NewHudSurface(display), l.own_hud) && Take(NewScreenInfo(display), l.own_screen);
  if (!ok) return Headless();
  l.x11 = true;
  l.key_tap = l.own_key_tap.get();
  l.accessibility = l.own_accessibility.get();
  l.registrar = l.own_registrar.get();
  l.workspace = l.own_workspace.get();
  l.pasteboard = l.own_pasteboard.get();
  l.key_synth = l.own_key_synth.get();
  l.hud = l.own_hud.get();
  l.screen = l.own_screen.get();
  return l;
}

}  // namespace talvor::x11
