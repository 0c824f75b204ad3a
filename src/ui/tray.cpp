/*
 * Renders one of four tray states into the menu backend and runs its menu loop. Each state setter
 * stores the indicator, tooltip and status under mu_ and renders them through applyLocked, which
 * shows either the glyph icon with the short title or no icon with the fallback title, or blanks
 * everything while hidden. Style and visibility changes render only once the backend's ready
 * callback has set ready_; status changes render at once. Every menu item gets a listener thread
 * from Listen, and the destructor closes clicks before it joins them.
 */
#include "ui/tray.h"

#include <utility>

#include "glyphs/glyphs.h"

namespace talvor::ui {

namespace {

// Each state pairs the emoji used when there is no icon with a glyph name; loading has no glyph
// name, so its emoji always goes into the title.
const trayStateIndicator kIdle{"⚫", "idle"};
const trayStateIndicator kLoading{"⌛", ""};
const trayStateIndicator kRecording{"🔴", "recording"};
const trayStateIndicator kProcessing{"⏳", "processing"};

}  // namespace

Tray::Tray(MenuBackend& backend) : backend_(backend) {}

Tray::~Tray() {
  // Closing clicks first makes every WaitClick return false, so each listener loop ends and the
  // joins below can finish.
  backend_.CloseClicks();
  std::vector<std::thread> listeners;
  {
    std::lock_guard lock(listeners_mu_);
    // The threads are moved out under the lock and joined only after it is released.
    listeners.swap(listeners_);
  }
  for (std::thread& t : listeners) t.join();
}

void Tray::SetVisible(bool visible) {
  std::lock_guard lock(mu_);
  visible_ = visible;
  // Before the ready callback has run, this only stores the flag for the next render.
  if (ready_) applyLocked(lastState_, lastTooltip_, lastStatus_);
}

void Tray::SetStyle(TrayStyle style) {
  std::lock_guard lock(mu_);
  style_ = std::move(style);
  if (ready_) applyLocked(lastState_, lastTooltip_, lastStatus_);
}

void Tray::SetIdle(const TrayStatus& status) { setStatus(kIdle, "Talvor — idle", status); }
void Tray::SetLoading(const TrayStatus& status) { setStatus(kLoading, "Talvor — loading model…", status); }
void Tray::SetRecording(const TrayStatus& status) { setStatus(kRecording, "Talvor — recording", status); }
void Tray::SetProcessing(const TrayStatus& status) { setStatus(kProcessing, "Talvor — transcribing", status); }

void Tray::setStatus(const trayStateIndicator& indicator, std::string_view tooltip, const TrayStatus& status) {
  std::lock_guard lock(mu_);
  lastState_ = indicator;
  lastStatus_ = status;
  lastTooltip_ = std::string(tooltip);
  applyLocked(lastState_, lastTooltip_, lastStatus_);
}

void Tray::applyLocked(const trayStateIndicator& indicator, std::string_view tooltip, const TrayStatus& status) {
  if (!visible_) {
    backend_.SetIcon(std::string_view("\0", 1), false);
    backend_.SetTitle("");
    backend_.SetTooltip("Talvor");
    return;
  }
  const TrayTitles t = formatTrayStatus(indicator.FallbackGlyph, indicator.Glyph, style_, status);
  bool icon = false;
  if (!t.glyph.empty()) {
    auto bytes = glyphs::Bytes(t.glyph);
    if (bytes.ok() && !bytes->empty()) {
      backend_.SetIcon(*bytes, true);
      backend_.SetTitle(t.title);
      icon = true;
    }
  }
  if (!icon) {
    backend_.SetIcon(std::string_view("\0", 1), false);
    backend_.SetTitle(t.fallback_title);
  }
  backend_.SetTooltip(tooltip);
}

void Tray::Run(std::function<void()> on_ready) {
  backend_.Run(
      [this, on_ready = std::move(on_ready)] {
        {
          std::lock_guard lock(mu_);
          ready_ = true;
          lastState_ = kIdle;
          lastTooltip_ = "Talvor — idle";
          // The first render uses an empty status, so the full style shows the title "Mode".
          applyLocked(lastState_, lastTooltip_, TrayStatus{});
        }
        // on_ready runs after mu_ is released because it may call the setters, which take the same
        // lock.
        if (on_ready) on_ready();
        AddSeparator();
        AddQuitItem();
      },
      [] {});
}

void Tray::AddQuitItem() {
  const ItemId id = backend_.AddItem("Quit", "Quit Talvor");
  // One click ends the loop; the listener stops there, so later clicks find nobody waiting.
  Listen(id, [this] {
    Quit();
    return false;
  });
}

void Tray::Quit() {
  backend_.Quit();
  quit_.Close();
}

void Tray::AddSeparator() { backend_.AddSeparator(); }

void Tray::Listen(ItemId id, std::function<bool()> on_click) {
  std::thread t([this, id, on_click = std::move(on_click)] {
    while (backend_.WaitClick(id)) {
      if (!on_click()) return;
    }
  });
  std::lock_guard lock(listeners_mu_);
  listeners_.push_back(std::move(t));
}

}  // namespace talvor::ui
