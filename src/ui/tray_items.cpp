/*
 * Builds the menu's items in call order, each backed by a listener thread started with
 * Tray::Listen. Plain actions wrap their callback with Every so the listener never stops on its
 * own; submenus get one listener per slot, and the model menu one per model. Builders that return
 * setters give closures holding the backend pointer and the item id, so the caller can change the
 * item after the builder returns.
 */
#include <utility>

#include "base/filepath.h"
#include "base/log.h"
#include "models/catalog.h"
#include "models/compat.h"
#include "proc/proc.h"
#include "ui/tray.h"

namespace talvor::ui {

namespace {

// A listener that calls `fn` (when set) on every click.
std::function<bool()> Every(std::function<void()> fn) {
  // Always returns true, so the listener keeps waiting for clicks; with no fn the click is simply
  // consumed.
  return [fn = std::move(fn)] {
    if (fn) fn();
    return true;
  };
}

// Shared by the click listener and the setter returned from AddCleanupToggle, which run on
// different threads, so every change takes the mutex.
struct cleanupToggleState {
  std::mutex mu;
  bool enabled = false;

  bool Toggle() {
    std::lock_guard lock(mu);
    enabled = !enabled;
    return enabled;
  }
  void Set(bool v) {
    std::lock_guard lock(mu);
    enabled = v;
  }
};

}  // namespace

void Tray::AddOpenSettingsItem(std::function<void()> on_click) {
  Listen(backend_.AddItem("Open Settings", "Open Talvor settings"), Every(std::move(on_click)));
}

void Tray::AddOpenHistoryItem(std::function<void()> on_click) {
  Listen(backend_.AddItem("Open History", "Open Talvor history"), Every(std::move(on_click)));
}

void Tray::AddOpenConfigItem(std::string_view config_path, proc::Runner& runner) {
  const std::string path = base::filepath::Clean(config_path);
  // runner is captured by reference, so it has to outlive this listener; a failed start is only
  // logged and the listener keeps serving clicks.
  Listen(backend_.AddItem("Open Config", "Edit " + path), [path, &runner] {
    if (base::Error err = proc::Start("open", {path}, runner)) base::Logf("tray: open config: {}", err.message());
    return true;
  });
}

std::function<void()> Tray::AddCLIPathItem(std::function<void()> on_click) {
  const ItemId id = backend_.AddItem("Add CLI to Path", "Create /usr/local/bin/talvor symlink");
  Listen(id, Every(std::move(on_click)));
  MenuBackend* backend = &backend_;
  return [backend, id] { backend->SetItemVisible(id, false); };
}

std::shared_ptr<ContextItem> Tray::AddContextItem(std::function<void()> on_click) {
  const ItemId id = backend_.AddItem("", "");
  backend_.SetItemVisible(id, false);
  auto item = std::make_shared<ContextItem>(backend_, id);
  Listen(id, Every(std::move(on_click)));
  return item;
}

std::function<void(bool)> Tray::AddCleanupToggle(bool initial, std::function<void(bool)> on_change) {
  const ItemId id = backend_.AddItem("Cleanup", "Toggle transcript cleanup");
  backend_.SetItemChecked(id, initial);
  auto state = std::make_shared<cleanupToggleState>();
  // Written without the lock because no listener exists yet.
  state->enabled = initial;
  Listen(id, [this, id, state, on_change = std::move(on_change)] {
    // Starting from false, a click flips the state to true, sets the check mark and passes true to
    // on_change.
    const bool now = state->Toggle();
    backend_.SetItemChecked(id, now);
    if (on_change) on_change(now);
    return true;
  });
  MenuBackend* backend = &backend_;
  // The setter changes state and mark but never calls on_change; after setter(false) the next
  // click yields true again.
  return [backend, id, state](bool v) {
    state->Set(v);
    backend->SetItemChecked(id, v);
  };
}

namespace {

// One listener per slot.
void ListenSlots(Tray& tray, const std::shared_ptr<SlotMenu>& menu) {
  // The slot count is read once, so only slots present now get listeners; each listener holds the
  // menu through its shared_ptr and reports its own index.
  for (std::size_t i = 0; i < menu->slot_count(); ++i) {
    tray.Listen(menu->slot(i), [menu, i] {
      menu->Clicked(i);
      return true;
    });
  }
}

}  // namespace

std::shared_ptr<ModeMenu> Tray::AddModeMenu(const std::vector<ModeItem>& items, TextCallback on_select) {
  const ItemId parent = backend_.AddItem("Mode", "Select transcription mode");
  auto menu = std::make_shared<ModeMenu>(backend_, parent, std::move(on_select));
  // Rebuild runs before ListenSlots so the slots exist when listeners are attached.
  menu->Rebuild(items, "");
  ListenSlots(*this, menu);
  return menu;
}

std::shared_ptr<WatchFolderMenu> Tray::AddWatchFolderMenu(const std::vector<config::WatchFolder>& folders,
                                                          TextCallback on_toggle) {
  const ItemId parent = backend_.AddItem("Watched Folders", "Enable or disable watched folders");
  auto menu = std::make_shared<WatchFolderMenu>(backend_, parent, std::move(on_toggle));
  menu->Rebuild(folders);
  ListenSlots(*this, menu);
  return menu;
}

std::shared_ptr<DeviceMenu> Tray::AddDeviceMenu(const std::vector<std::string>& names, TextCallback on_select) {
  const ItemId parent = backend_.AddItem("Microphone", "Select input device");
  auto menu = std::make_shared<DeviceMenu>(backend_, parent, std::move(on_select));
  menu->Rebuild(names, "Default");
  ListenSlots(*this, menu);
  return menu;
}

std::shared_ptr<HistoryMenu> Tray::AddHistoryMenu(TextCallback on_click) {
  const ItemId parent = backend_.AddItem("History", "Recent transcriptions");
  // A disabled placeholder sub-item under History; its id goes to HistoryMenu together with the
  // tray itself.
  const ItemId empty = backend_.AddSubItem(parent, "No history yet", "");
  backend_.SetItemEnabled(empty, false);
  auto menu = std::make_shared<HistoryMenu>(*this, parent, empty, std::move(on_click));
  ListenSlots(*this, menu);
  return menu;
}

std::shared_ptr<ModelMenu> Tray::AddModelMenu(const std::vector<models::ModelStatus>& statuses,
                                              std::string_view current_id, TextCallback on_select) {
  const ItemId parent = backend_.AddItem("Models", "Switch or download Whisper models");
  auto menu = std::make_shared<ModelMenu>(backend_, parent);
  const std::string current(current_id);
  for (const models::ModelStatus& s : statuses) {
    const ItemId id = backend_.AddSubItem(parent, modelItemTitle(s.size, s.installed, s.has_update, current),
                                          models::Summary(s.size));
    // Each model is enabled as models::MenuSelectionAllowed decides and checked only when its size
    // equals current_id.
    backend_.SetItemEnabled(id, models::MenuSelectionAllowed(current, s.size));
    backend_.SetItemChecked(id, s.size == current);
    {
      std::lock_guard lock(menu->mu_);
      // Ids are keyed by size under the menu's mutex; a repeated size keeps the last id.
      menu->items_[s.size] = id;
    }
    // The listener copies on_select and its own size, and passes that size on every click.
    Listen(id, [on_select, model = s.size] {
      if (on_select) on_select(model);
      return true;
    });
  }
  return menu;
}

}  // namespace talvor::ui
