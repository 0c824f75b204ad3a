/*
 * Implements the tray's submenu objects on top of a MenuBackend, and each object guards its
 * backend calls with its own mutex. SlotMenu creates its hidden items once in its constructor. The
 * rebuild methods of the mode, watch folder, device and history menus take the lock and hand
 * RebuildLocked a per-index Fill builder. That builder writes each slot's title, tooltip, check
 * and visibility and stores its click value. Clicked copies the value and callback under the lock
 * and calls back after releasing it, while ModelMenu retitles a fixed map of items keyed by model
 * id.
 */
#include "ui/submenus.h"

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "models/compat.h"
#include "ui/tray.h"

namespace talvor::ui {

// The lock keeps the three backend calls together, so two concurrent Set calls cannot leave one
// caller's title alongside another's visibility.
void ContextItem::Set(std::string_view title, std::string_view tooltip, bool visible) {
  std::lock_guard lock(mu_);
  backend_.SetItemTitle(item_, title);
  backend_.SetItemTooltip(item_, tooltip);
  backend_.SetItemVisible(item_, visible);
}

void ContextItem::SetEnabled(bool enabled) {
  std::lock_guard lock(mu_);
  backend_.SetItemEnabled(item_, enabled);
}

SlotMenu::SlotMenu(MenuBackend& backend, ItemId parent, std::size_t slots, TextCallback on_click)
    : backend_(backend), parent_(parent), values_(slots), on_click_(std::move(on_click)) {
  // Every slot is created once, empty and hidden. values_ was sized to slots in the initializer,
  // so values_[i] exists for each slot index from here on.
  slots_.reserve(slots);
  for (std::size_t i = 0; i < slots; ++i) {
    const ItemId id = backend_.AddSubItem(parent_, "", "");
    backend_.SetItemVisible(id, false);
    slots_.push_back(id);
  }
}

std::size_t SlotMenu::count() const {
  std::lock_guard lock(mu_);
  return count_;
}

void SlotMenu::Clicked(std::size_t i) {
  std::string value;
  TextCallback callback;
  {
    std::lock_guard lock(mu_);
    // An index past the slots is ignored.
    if (i >= values_.size()) return;
    value = values_[i];
    callback = on_click_;
  }
  // The callback runs outside the lock, so it may call Rebuild on this same menu without
  // deadlocking on the non-recursive std::mutex. An empty value, as in an emptied or placeholder
  // slot, sends nothing.
  if (callback && !value.empty()) callback(value);
}

// The caller must hold mu_. count_ keeps the full number of entries even when it exceeds the
// slots: for example, 33 devices in 32 slots store count_ 33, while fill is called only for
// indices 0 to 31.
void SlotMenu::RebuildLocked(std::size_t count, const std::function<Fill(std::size_t)>& fill) {
  count_ = count;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (i < count) {
      Fill f = fill(i);
      values_[i] = std::move(f.value);
      backend_.SetItemTitle(slots_[i], f.title);
      backend_.SetItemTooltip(slots_[i], f.tooltip);
      backend_.SetItemChecked(slots_[i], f.checked);
      backend_.SetItemVisible(slots_[i], true);
    } else {
      // Clearing the value makes a later click on this hidden slot pass nothing.
      values_[i].clear();
      backend_.SetItemVisible(slots_[i], false);
    }
  }
}

void ModeMenu::Rebuild(const std::vector<ModeItem>& items, std::string_view active) {
  std::lock_guard lock(mu_);
  RebuildLocked(items.size(), [&](std::size_t i) {
    // The name is both the click value and the title. Every slot whose name equals active is
    // checked, so duplicate names are all checked.
    return Fill{items[i].Name, items[i].Name, items[i].Tooltip, items[i].Name == active};
  });
}

void WatchFolderMenu::Rebuild(const std::vector<config::WatchFolder>& folders) {
  std::lock_guard lock(mu_);
  if (folders.empty()) {
    // The placeholder goes into slot 0 with an empty value, so clicking it reaches no callback.
    RebuildLocked(1, [](std::size_t) {
      return Fill{"", "No Tracked Folders", "Add a watch folder in Settings to enable this menu", false};
    });
    // count_ is reset after the placeholder is written, so count() reports zero folders rather
    // than one.
    count_ = 0;
    return;
  }
  RebuildLocked(folders.size(), [&](std::size_t i) {
    const config::WatchFolder& f = folders[i];
    // An unnamed folder shows its id, and the id is the click value either way.
    const std::string& name = f.name.empty() ? f.id : f.name;
    return Fill{f.id, (f.enabled ? "✓ " : "○ ") + name, f.path, false};
  });
}

void DeviceMenu::Rebuild(const std::vector<std::string>& names, std::string_view active) {
  std::lock_guard lock(mu_);
  RebuildLocked(names.size(), [&](std::size_t i) { return Fill{names[i], names[i], "", names[i] == active}; });
}

void DeviceMenu::SetActive(std::string_view name) {
  std::lock_guard lock(mu_);
  // count_ can exceed the slot count, so the scan stops at the slots. Slots beyond the last
  // rebuild's entries keep whatever check they had.
  const std::size_t used = std::min(count_, slots_.size());
  for (std::size_t i = 0; i < used; ++i) backend_.SetItemChecked(slots_[i], values_[i] == name);
}

HistoryMenu::HistoryMenu(Tray& tray, ItemId parent, ItemId empty, TextCallback on_click)
    : SlotMenu(tray.backend(), parent, kSlots, std::move(on_click)), tray_(tray), empty_(empty) {}

void HistoryMenu::Update(const std::vector<HistoryEntry>& entries) {
  std::lock_guard lock(mu_);
  // The "No history yet" item is shown exactly when entries is empty.
  backend_.SetItemVisible(empty_, entries.empty());
  RebuildLocked(entries.size(), [&](std::size_t i) {
    // The value keeps the full text while the title may be cut, so a click passes the whole entry.
    return Fill{entries[i].Text, historyTitle(entries[i].Text), "", false};
  });
}

void HistoryMenu::AddClearItem(std::function<void()> on_click) {
  // Appended under the parent after the existing slots, without taking mu_.
  const ItemId id = backend_.AddSubItem(parent_, "Clear History", "Delete all transcription history");
  tray_.Listen(id, [on_click = std::move(on_click)] {
    if (on_click) on_click();
    return true;
  });
}

void ModelMenu::Update(const std::vector<models::ModelStatus>& statuses, std::string_view current_id) {
  std::lock_guard lock(mu_);
  bool updates = false;
  for (const models::ModelStatus& s : statuses) {
    // The flag is set before the item lookup, so an installed status with an update counts even
    // when it has no item.
    if (s.installed && s.has_update) updates = true;
    auto it = items_.find(s.size);
    // Statuses for ids without an item are skipped; items_ is never added to here.
    if (it == items_.end()) continue;
    backend_.SetItemTitle(it->second, modelItemTitle(s.size, s.installed, s.has_update, current_id));
    backend_.SetItemEnabled(it->second, models::MenuSelectionAllowed(current_id, s.size));
    backend_.SetItemChecked(it->second, s.size == current_id);
  }
  backend_.SetItemTitle(parent_, updates ? "Models ●" : "Models");
}

void ModelMenu::SetDownloadProgress(std::string_view id, double fraction) {
  std::lock_guard lock(mu_);
  auto it = items_.find(id);
  if (it == items_.end()) return;
  // A fraction of 0.5 prints as 50 with no decimals. The item stays greyed until a later Update
  // re-enables it as MenuSelectionAllowed decides.
  backend_.SetItemTitle(it->second, fmt::format("⏳ {} {:.0f}%", modelLabel(id), fraction * 100));
  backend_.SetItemEnabled(it->second, false);
}

void ModelMenu::SetHasUpdates(bool has_updates) {
  std::lock_guard lock(mu_);
  backend_.SetItemTitle(parent_, has_updates ? "Models ●" : "Models");
}

ItemId ModelMenu::item(std::string_view id) const {
  std::lock_guard lock(mu_);
  auto it = items_.find(id);
  // 0 means no item exists for this id.
  return it == items_.end() ? 0 : it->second;
}

}  // namespace talvor::ui
