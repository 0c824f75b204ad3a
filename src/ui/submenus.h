#pragma once

// The pieces of the tray's menu: context items whose title the runtime changes, the submenus
// with a fixed number of hidden slots that rebuilds fill and empty (Mode, Watched Folders,
// Microphone, History), and the Models submenu with one item per catalog model. Each object has
// its own lock; a click reads the slot's value under it and calls back after releasing it, so a
// callback may rebuild the menu it came from.

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"
#include "config/runtime.h"
#include "mode/mode.h"
#include "models/state.h"
#include "ui/menu_backend.h"

namespace talvor::ui {

class Tray;

using TextCallback = std::function<void(const std::string&)>;

class ContextItem {
 public:
  ContextItem(MenuBackend& backend, ItemId item) : backend_(backend), item_(item) {}
  // Title, then tooltip, then shown or hidden.
  void Set(std::string_view title, std::string_view tooltip, bool visible);
  // false greys the item out.
  void SetEnabled(bool enabled);
  ItemId item() const { return item_; }

 private:
  std::mutex mu_;
  MenuBackend& backend_;
  ItemId item_;
};

struct ModeItem {
  std::string Name;
  std::string Tooltip;
  bool operator==(const ModeItem&) const = default;
};

// The mode's tooltip: its prompt (cut after 60 bytes on a character boundary, then "…"), or
// when it has none, its name with what it does.
std::string modeTooltip(const mode::Mode& m);
std::vector<ModeItem> ModeItems(const std::vector<mode::Mode>& modes);

// A history slot's title: the text, or its first 50 characters (as Go counts them) and "…".
std::string historyTitle(std::string_view text);

// "<display name> [Multilingual]", "<display name> [<language> Only]", or the id when the
// catalog does not know it.
std::string modelLabel(std::string_view id);
std::string modelItemTitle(std::string_view id, bool installed, bool has_update, std::string_view current_id);

// The slots and their values, shared by the four slot submenus.
class SlotMenu {
 public:
  SlotMenu(MenuBackend& backend, ItemId parent, std::size_t slots, TextCallback on_click);
  virtual ~SlotMenu() = default;

  ItemId parent() const { return parent_; }
  ItemId slot(std::size_t i) const { return slots_[i]; }
  std::size_t slot_count() const { return slots_.size(); }
  // Entries given to the last rebuild (more than the slots when some were not listed).
  std::size_t count() const;

  // Slot i's click: the value and the callback, read under the lock, called after it.
  void Clicked(std::size_t i);

 protected:
  struct Fill {
    std::string value, title, tooltip;
    bool checked = false;
  };
  // Under the lock: the first entries fill the slots and are shown, the other slots are
  // emptied and hidden.
  void RebuildLocked(std::size_t count, const std::function<Fill(std::size_t)>& fill);

  mutable std::mutex mu_;
  MenuBackend& backend_;
  ItemId parent_;
  std::vector<ItemId> slots_;
  std::vector<std::string> values_;
  std::size_t count_ = 0;
  TextCallback on_click_;
};

class ModeMenu final : public SlotMenu {
 public:
  static constexpr std::size_t kSlots = 20;
  ModeMenu(MenuBackend& backend, ItemId parent, TextCallback on_select)
      : SlotMenu(backend, parent, kSlots, std::move(on_select)) {}
  // Slots carry a check mark exactly when their name equals `active` byte for byte.
  void Rebuild(const std::vector<ModeItem>& items, std::string_view active);
};

class WatchFolderMenu final : public SlotMenu {
 public:
  static constexpr std::size_t kSlots = 20;
  WatchFolderMenu(MenuBackend& backend, ItemId parent, TextCallback on_toggle)
      : SlotMenu(backend, parent, kSlots, std::move(on_toggle)) {}
  // With no folders, slot 0 reads "No Tracked Folders" and does nothing when clicked.
  void Rebuild(const std::vector<config::WatchFolder>& folders);
};

class DeviceMenu final : public SlotMenu {
 public:
  static constexpr std::size_t kSlots = 32;
  DeviceMenu(MenuBackend& backend, ItemId parent, TextCallback on_select)
      : SlotMenu(backend, parent, kSlots, std::move(on_select)) {}
  void Rebuild(const std::vector<std::string>& names, std::string_view active);
  // Moves the check mark to the used slot whose name equals `name`.
  void SetActive(std::string_view name);
};

struct HistoryEntry {
  std::string Text;
  std::string Mode;
  base::Time Timestamp;
};

class HistoryMenu final : public SlotMenu {
 public:
  static constexpr std::size_t kSlots = 10;
  HistoryMenu(Tray& tray, ItemId parent, ItemId empty, TextCallback on_click);
  // Newest first as given; "No history yet" shows when there are none.
  void Update(const std::vector<HistoryEntry>& entries);
  // Appends "Clear History" after the slots; each click calls `on_click`.
  void AddClearItem(std::function<void()> on_click);
  ItemId empty_item() const { return empty_; }

 private:
  Tray& tray_;
  ItemId empty_;
};

class ModelMenu {
 public:
  ModelMenu(MenuBackend& backend, ItemId parent) : backend_(backend), parent_(parent) {}
  void Update(const std::vector<models::ModelStatus>& statuses, std::string_view current_id);
  // "⏳ <label> <percent>%", greyed out.
  void SetDownloadProgress(std::string_view id, double fraction);
  void SetHasUpdates(bool has_updates);

  ItemId parent() const { return parent_; }
  // The item of a model id, or 0.
  ItemId item(std::string_view id) const;

 private:
  friend class Tray;
  mutable std::mutex mu_;
  MenuBackend& backend_;
  ItemId parent_;
  std::map<std::string, ItemId, std::less<>> items_;
};

}  // namespace talvor::ui
