#pragma once

// MenuBackend: what the tray asks of the status-bar menu library. The library owns the status
// item (icon, title, tooltip) and its menu (items, separators, submenus); every change may be
// made from any thread, the library applies it on the main thread. Clicks reach the tray through
// WaitClick: each item has one click queue, and a click that arrives while nobody waits on that
// item's queue is dropped.

#include <functional>
#include <string_view>

namespace talvor::ui {

// An item of the menu; 0 is no item.
using ItemId = int;

class MenuBackend {
 public:
  virtual ~MenuBackend() = default;

  // Runs the menu loop on the calling (main) thread until Quit. Once the status item exists,
  // `on_ready` runs once on a task of its own; `on_exit` runs after the loop ends.
  virtual void Run(std::function<void()> on_ready, std::function<void()> on_exit) = 0;
  // Ends the loop; safe from any thread.
  virtual void Quit() = 0;

  virtual void SetTitle(std::string_view title) = 0;
  virtual void SetTooltip(std::string_view tooltip) = 0;
  // The status item's icon from image bytes (drawn 16 × 16 points); bytes that are not an
  // image leave the item without an icon.
  virtual void SetIcon(std::string_view bytes, bool template_icon) = 0;

  virtual ItemId AddItem(std::string_view title, std::string_view tooltip) = 0;
  virtual void AddSeparator() = 0;
  // Appends a child to the submenu of `parent`.
  virtual ItemId AddSubItem(ItemId parent, std::string_view title, std::string_view tooltip) = 0;

  virtual void SetItemTitle(ItemId id, std::string_view title) = 0;
  virtual void SetItemTooltip(ItemId id, std::string_view tooltip) = 0;
  virtual void SetItemEnabled(ItemId id, bool enabled) = 0;
  virtual void SetItemChecked(ItemId id, bool checked) = 0;
  virtual void SetItemVisible(ItemId id, bool visible) = 0;

  // Waits for the next click on `id`. False once the clicks are closed.
  virtual bool WaitClick(ItemId id) = 0;
  // Ends every click wait, now and later (the menu is going away).
  virtual void CloseClicks() = 0;
};

}  // namespace talvor::ui
