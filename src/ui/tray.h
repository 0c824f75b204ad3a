#pragma once

// Tray: the application's status item in the menu bar. It shows the state glyph (or an emoji
// when there is no glyph), a short title naming the active mode and a tooltip, and runs the menu
// loop. The menu's items are appended by the builders below in the order they are called; each
// item's clicks are served by a listener task of its own.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/stop_signal.h"
#include "config/runtime.h"
#include "models/state.h"
#include "proc/runner.h"
#include "ui/export_modes.h"
#include "ui/menu_backend.h"
#include "ui/submenus.h"
#include "ui/tray_status.h"

namespace talvor::ui {

struct trayStateIndicator {
  std::string FallbackGlyph;
  std::string Glyph;  // a glyphs::State; empty: no image
};

class Tray {
 public:
  explicit Tray(MenuBackend& backend);
  // Ends the click listeners and waits for them.
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  void SetVisible(bool visible);
  void SetStyle(TrayStyle style);

  void SetIdle(const TrayStatus& status);
  void SetLoading(const TrayStatus& status);
  void SetRecording(const TrayStatus& status);
  void SetProcessing(const TrayStatus& status);

  // Runs the menu loop on the calling thread until Quit. When the loop is ready, on its own
  // task: shows the idle state, calls `on_ready` (which builds the menu), then appends a
  // separator and "Quit".
  void Run(std::function<void()> on_ready);
  // Closed once the user has chosen Quit.
  base::StopSignal Done() const { return quit_; }
  // What the Quit item does, for other ways out (signals): ends the loop, even one not yet
  // running. Any thread.
  void Quit();

  void AddSeparator();

  // Plain action items.
  void AddOpenSettingsItem(std::function<void()> on_click);
  void AddOpenHistoryItem(std::function<void()> on_click);
  // Opens the file with "open"; a failure is logged.
  void AddOpenConfigItem(std::string_view config_path, proc::Runner& runner = proc::SystemRunner());
  // Returns the function that hides the item for good.
  std::function<void()> AddCLIPathItem(std::function<void()> on_click);
  // A hidden item with an empty title until the caller sets it.
  std::shared_ptr<ContextItem> AddContextItem(std::function<void()> on_click);
  // The check-marked "Cleanup" item. Returns the setter that follows changes made elsewhere
  // (check mark and state, without calling `on_change`).
  std::function<void(bool)> AddCleanupToggle(bool initial, std::function<void(bool)> on_change);

  std::shared_ptr<ModeMenu> AddModeMenu(const std::vector<ModeItem>& items, TextCallback on_select);
  std::shared_ptr<WatchFolderMenu> AddWatchFolderMenu(const std::vector<config::WatchFolder>& folders,
                                                      TextCallback on_toggle);
  std::shared_ptr<DeviceMenu> AddDeviceMenu(const std::vector<std::string>& names, TextCallback on_select);
  std::shared_ptr<ModelMenu> AddModelMenu(const std::vector<models::ModelStatus>& statuses,
                                          std::string_view current_id, TextCallback on_select);
  std::shared_ptr<HistoryMenu> AddHistoryMenu(TextCallback on_click);
  // "Export Built-in Modes"; returns the function that shows (true) or hides (false) it.
  std::function<void(bool)> AddExportModesItem(std::string_view config_path, ExportModesOptions opts = {});

  // Serves the clicks on `id` on a task of its own: `on_click` runs for each click until it
  // returns false or the clicks are closed. No lock is held while it runs.
  void Listen(ItemId id, std::function<bool()> on_click);

  MenuBackend& backend() { return backend_; }

 private:
  void setStatus(const trayStateIndicator& indicator, std::string_view tooltip, const TrayStatus& status);
  void applyLocked(const trayStateIndicator& indicator, std::string_view tooltip, const TrayStatus& status);
  void AddQuitItem();

  MenuBackend& backend_;

  std::mutex mu_;
  TrayStyle style_ = "full";
  bool visible_ = true;
  bool ready_ = false;
  trayStateIndicator lastState_;
  TrayStatus lastStatus_;
  std::string lastTooltip_;
  base::StopSignal quit_;

  std::mutex listeners_mu_;
  std::vector<std::thread> listeners_;
};

}  // namespace talvor::ui
