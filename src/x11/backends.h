#pragma once

// The X11 implementations of the desktop layers. Each opens its own connection to `display`
// (empty: $DISPLAY) and fails with the connection's error when it does not open. The start-up
// selection takes them when Available() (display.h) says so and keeps the headless layers
// otherwise.

#include <memory>
#include <string_view>

#include "appactivation/workspace.h"
#include "base/main_queue.h"
#include "base/result.h"
#include "clipboard/pasteboard.h"
#include "hotkey/accessibility.h"
#include "hotkey/key_tap.h"
#include "hotkey/registrar.h"
#include "windowing/hud.h"

namespace talvor::x11 {

// XRecord taps on connections of their own. "fn" has no X key: its monitor starts and never
// reports it.
base::Result<std::unique_ptr<hotkey::KeyTap>> NewKeyTap(std::string_view display = {});
// Trusted when the display opens and offers XTEST and RECORD.
base::Result<std::unique_ptr<hotkey::Accessibility>> NewAccessibility(std::string_view display = {});
// Grabs on the root window, one for every lock state.
base::Result<std::unique_ptr<hotkey::HotkeyRegistrar>> NewRegistrar(std::string_view display = {});
// _NET_ACTIVE_WINDOW of the root; activations are posted to `main`.
base::Result<std::unique_ptr<appactivation::Workspace>> NewWorkspace(
    std::string_view display = {}, base::MainQueue& main = base::MainQueue::Shared());
// The chord through XTest.
base::Result<std::unique_ptr<clipboard::KeySynth>> NewKeySynth(std::string_view display = {});
// CLIPBOARD, owned from a hidden window.
base::Result<std::unique_ptr<clipboard::Pasteboard>> NewPasteboard(std::string_view display = {});

// The HUD panel: an override-redirect window that never takes the focus or a click, drawn
// with cairo from the same DrawList as the pictures.
base::Result<std::unique_ptr<windowing::HudSurface>> NewHudSurface(std::string_view display = {});
// The work area the window manager publishes, else the whole screen.
base::Result<std::unique_ptr<windowing::ScreenInfo>> NewScreenInfo(std::string_view display = {});

}  // namespace talvor::x11
