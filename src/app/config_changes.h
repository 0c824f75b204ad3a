#pragma once

// Keeping the running application in step with config.yaml: every reload's change event is
// applied, in a fixed order, to whatever owns the changed setting. The handler runs on the
// reloading worker; its slow parts (model downloads and loads, the mode reload, the unload
// time-out) run on workers of their own so that a reload never waits for them.
//
// Model changes run one at a time, each with a generation number: a change that a newer one
// overtook is dropped, and a transcriber it made meanwhile is closed rather than kept, so the
// slot ends with the latest configured model and never with an unowned second one.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/llm_setup.h"
#include "app/model_selection.h"
#include "app/services.h"
#include "app/transcriber_slot.h"
#include "app/worker_group.h"
#include "base/chan.h"
#include "config/change_event.h"
#include "config/hotkeys.h"

namespace talvor::appmode {
class Controller;
}
namespace talvor::hotkey {
class Manager;
}
namespace talvor::ui {
class ModelMenu;
class RecordingHUD;
class Tray;
class WatchFolderMenu;
}  // namespace talvor::ui

namespace talvor::app {

// The six bindings the hotkey manager takes, in its order.
struct HotkeyBindings {
  config::Combo toggle;
  config::Combo mode;
  config::Combo cancel;
  config::Combo settings;
  config::HoldBinding quick_capture;
  config::HoldBinding push_to_talk;
};
HotkeyBindings currentHotkeyCombos(const config::Manager& cfg);

// Where the tray's and the HUD's display settings go.
struct DisplayTargets {
  std::function<void(bool)> tray_visible;
  std::function<void(const std::string&)> tray_style;
  std::function<void(bool)> hud_enabled;
  std::function<void(const std::string&)> hud_layout;
  std::function<void(const std::string&)> hud_style;
};
DisplayTargets DisplayTargetsOf(ui::Tray& tray, ui::RecordingHUD& hud);

// What a model change touches.
struct ModelChangeDeps {
  config::Manager* cfg = nullptr;
  TranscriberSlot* slot = nullptr;
  ui::ModelMenu* model_menu = nullptr;  // may be absent
  appmode::Controller* modes = nullptr;
  std::function<void()> menu_refresh;
  WorkerGroup* workers = nullptr;
  ModelEnv env;
};

class ModelChanger {
 public:
  explicit ModelChanger(ModelChangeDeps deps);
  // Starts the change to the model file at `model_path` on a worker.
  void Change(std::string model_path);

 private:
  void run(std::uint64_t gen, const std::string& path);
  bool stale(std::uint64_t gen) const { return gen != latest_.load(); }

  ModelChangeDeps deps_;
  ModelEnv env_;
  std::mutex serial_;  // one change at a time
  std::atomic<std::uint64_t> latest_{0};
};

struct ConfigChangeDeps {
  config::Manager* cfg = nullptr;
  hotkey::Manager* hotkeys = nullptr;
  BatchService* batch = nullptr;          // may be absent
  WatchFolderManager* watch = nullptr;    // may be absent
  SettingsService* settings = nullptr;    // may be absent
  const LLMClientFactory* llm_clients = nullptr;  // DefaultLLMClients()
  appmode::Controller* modes = nullptr;
  std::function<void()> menu_refresh;
  base::Chan<std::string> selections;     // the mode-selection queue; "" reloads the modes
  std::function<void(bool)> export_visible;
  ui::WatchFolderMenu* watch_menu = nullptr;
  DisplayTargets display;
  TranscriberSlot* slot = nullptr;
  ModelChanger* models = nullptr;
  WorkerGroup* workers = nullptr;
};

// The thirteen checks, in order; each acts only when its flag is set.
void handleConfigChange(const ConfigChangeDeps& deps, const config::ChangeEvent& ev);

}  // namespace talvor::app
