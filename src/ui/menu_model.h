#pragma once

// MenuModel: the headless status-bar menu, for a machine without a desktop and for tests. It
// keeps the item tree and the status item's title, tooltip and icon, prints them as text, and
// takes clicks. Its loop drives a MainQueue on the calling thread.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/duration.h"
#include "base/main_queue.h"
#include "ui/menu_backend.h"

namespace talvor::ui {

// The kind of image given as the status icon.
enum class IconKind { kNone, kSVG, kPNG };

// What bytes are, by their start: an SVG document, a PNG file, or no image.
IconKind SniffImage(std::string_view bytes);

struct MenuNode {
  ItemId id = 0;  // 0 for a separator
  bool separator = false;
  std::string title, tooltip;
  bool enabled = true, checked = false, visible = true;
  std::vector<MenuNode> children;
};

struct StatusIcon {
  IconKind kind = IconKind::kNone;
  std::string bytes;
  bool template_icon = false;
};

struct DumpOptions {
  bool hidden = true;  // list hidden items (marked "hidden")
};

class MenuModel final : public MenuBackend {
 public:
  // The loop drives `queue` (the process's main queue by default).
  explicit MenuModel(base::MainQueue& queue = base::MainQueue::Shared());
  ~MenuModel() override;

  void Run(std::function<void()> on_ready, std::function<void()> on_exit) override;
  void Quit() override;
  void SetTitle(std::string_view title) override;
  void SetTooltip(std::string_view tooltip) override;
  void SetIcon(std::string_view bytes, bool template_icon) override;
  ItemId AddItem(std::string_view title, std::string_view tooltip) override;
  void AddSeparator() override;
  ItemId AddSubItem(ItemId parent, std::string_view title, std::string_view tooltip) override;
  void SetItemTitle(ItemId id, std::string_view title) override;
  void SetItemTooltip(ItemId id, std::string_view tooltip) override;
  void SetItemEnabled(ItemId id, bool enabled) override;
  void SetItemChecked(ItemId id, bool checked) override;
  void SetItemVisible(ItemId id, bool visible) override;
  bool WaitClick(ItemId id) override;
  void CloseClicks() override;

  // A user's click: true when a listener waited on the item and took it. Hidden and greyed
  // items cannot be clicked.
  bool Click(ItemId id);
  // Waits until someone waits on the item's clicks; false when `timeout` passes first.
  bool WaitForListener(ItemId id, base::Duration timeout);
  // The first item (depth first) with this title, or 0.
  ItemId Find(std::string_view title) const;
  // The `index`th child of an item, or 0.
  ItemId Child(ItemId parent, std::size_t index) const;

  // The status line (icon, title, tooltip), then one line per item with submenus indented.
  std::string Dump(DumpOptions opts = {}) const;
  std::vector<MenuNode> Items() const;
  MenuNode Item(ItemId id) const;
  std::string title() const;
  std::string tooltip() const;
  StatusIcon icon() const;
  int quit_calls() const;
  bool ready() const;

 private:
  struct Clicks {
    int waiting = 0;  // listeners waiting
    int given = 0;    // clicks handed to waiting listeners and not yet taken
  };
  MenuNode* FindLocked(std::vector<MenuNode>& nodes, ItemId id);
  const MenuNode* FindLocked(const std::vector<MenuNode>& nodes, ItemId id) const;
  template <class F>
  void Change(ItemId id, F&& f);

  base::MainQueue& queue_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<MenuNode> items_;
  std::vector<Clicks> clicks_;  // by id
  std::string title_, tooltip_;
  StatusIcon icon_;
  ItemId next_id_ = 1;
  bool clicks_closed_ = false;
  bool ready_ = false;
  int quit_calls_ = 0;
};

}  // namespace talvor::ui
