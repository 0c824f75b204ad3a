#pragma once

// The loop rig with what model changes need: a models directory in the temporary HOME, the
// Models submenu on the headless tray, a downloader that writes a sparse file of the catalog
// size (halfway it records what the menu shows), a loader of real transcribers on the scripted
// recogniser, and the notifications as "notify <body>" events.

#include <filesystem>
#include <string>

#include "app/model_selection.h"
#include "app/test_rig.h"
#include "models/catalog.h"
#include "models/state.h"
#include "ui/submenus.h"

namespace talvor::app::rig {

class ModelRig : public LoopRig {
 public:
  ModelRig() {
    models_dir = talvor::testing::TempHome() + "/models";
    std::filesystem::create_directories(models_dir);
  }

  // The configuration names `model` in this rig's models directory; no idle unloading.
  config::Manager& LoadModelConfig(const std::string& model, const std::string& extra = "") {
    return LoadConfig("smart_paste: false\nmodel: " + model + "\nmodels_dir: \"" + models_dir +
                      "\"\nmodel_unload_timeout_seconds: 0\n" + extra);
  }

  // A file the catalog counts as the installed model.
  std::string Install(const std::string& id) {
    const std::string path = models::ResolvePath(models_dir, id);
    const models::Definition* def = models::Find(id);
    talvor::testing::WriteAll(path, "");
    std::filesystem::resize_file(path, def ? static_cast<std::uintmax_t>(def->approx_bytes) : 1);
    return path;
  }

  ui::ModelMenu& MakeModelMenu() {
    model_menu = tray.AddModelMenu(models::LocalStatuses(models_dir), cfg().ModelSize(),
                                   [](const std::string&) {});
    return *model_menu;
  }
  std::string ItemTitle(std::string_view id) { return menu.Item(model_menu->item(id)).title; }

  ModelEnv Env() {
    ModelEnv env;
    env.load = [this](const std::string& path, base::Duration idle) -> base::Result<TranscriberSlot::Ptr> {
      events.Add("load " + std::filesystem::path(path).filename().string());
      if (before_load) before_load(path);
      auto t = transcribe::Transcriber::New(path, idle, {&recogniser, nullptr});
      if (!t.ok()) return t.error();
      return TranscriberSlot::Ptr(std::move(t).value());
    };
    env.download = [this](std::string_view id, std::string_view, models::ProgressFunc progress) {
      events.Add("download " + std::string(id));
      if (download_error) return download_error;
      if (progress) progress(0.5);
      if (model_menu) events.Add("halfway " + ItemTitle(id));
      Install(std::string(id));
      if (progress) progress(1);
      return base::Error();
    };
    env.notify = [this](std::string_view, std::string_view body) {
      events.Add("notify " + std::string(body));
    };
    env.clock = &clock;
    return env;
  }

  // The model the configuration file names now.
  std::string ConfiguredModel() {
    cfg().ReloadNow();
    return cfg().ModelSize();
  }

  std::string models_dir;
  std::shared_ptr<ui::ModelMenu> model_menu;
  base::Error download_error;
  std::function<void(const std::string&)> before_load;
};

}  // namespace talvor::app::rig
