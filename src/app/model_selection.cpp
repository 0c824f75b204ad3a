/*
 * Handles choosing, downloading, loading and recovering speech models for the tray's Models
 * submenu. ModelEnv bundles the load, download, notify and clock hooks, and each entry point calls
 * Resolved first so that empty hooks fall back to the real transcriber, downloader, desktop
 * notification and system clock. handleModelSelect is the menu click: it blocks disallowed
 * English-only switches, switches the configuration for an installed model, and otherwise
 * downloads, sets the configuration and may fill an empty TranscriberSlot.
 * reconcileModelMenuAndTranscriber refreshes the menu and loads the configured model into an empty
 * slot. Its load failures go to recoverUnreadableModel, which renames the file aside and notifies
 * the user.
 */
#include "app/model_selection.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "app/desktop.h"
#include "base/log.h"
#include "base/oserror.h"
#include "base/strings.h"
#include "config/manager.h"
#include "logsafe/logsafe.h"
#include "models/catalog.h"
#include "models/compat.h"
#include "models/download.h"
#include "notify/notify.h"
#include "transcribe/transcriber.h"
#include "ui/submenus.h"

namespace talvor::app {

// Returns a copy in which only the empty hooks are replaced. Hooks that were set, such as a test
// clock, are kept.
ModelEnv ModelEnv::Resolved() const {
  ModelEnv out = *this;
  if (!out.load) {
    out.load = [](const std::string& path, base::Duration idle) -> base::Result<TranscriberSlot::Ptr> {
      auto t = transcribe::Transcriber::New(path, idle);
      if (!t.ok()) return t.error();
      return TranscriberSlot::Ptr(std::move(t).value());
    };
  }
  if (!out.download) {
    out.download = [](std::string_view id, std::string_view dir, models::ProgressFunc progress) {
      return models::DownloadWithProgress(id, dir, std::move(progress));
    };
  }
  if (!out.notify) {
    out.notify = [](std::string_view title, std::string_view body) { notify::Show(title, body); };
  }
  if (!out.clock) out.clock = &base::SystemClock();
  return out;
}

base::Duration unloadTimeout(const config::Manager& cfg) {
  // A timeout setting of 0 seconds gives a zero duration, which is what the rig passes for no idle
  // unloading.
  return base::kSecond * cfg.ModelUnloadTimeoutSeconds();
}

std::string modelLogName(std::string_view id) {
  const std::string_view t = base::TrimSpace(id);
  // A blank or whitespace-only id is logged as "empty" rather than as nothing.
  return t.empty() ? std::string("empty") : std::string(t);
}

std::vector<models::ModelStatus> modelMenuStatuses(std::string_view models_dir,
                                                   std::string_view downloaded) {
  std::vector<models::ModelStatus> statuses = models::LocalStatuses(models_dir);
  // A non-empty `downloaded` marks the first status with that size as installed, even if the local
  // scan missed it.
  if (downloaded.empty()) return statuses;
  for (auto& s : statuses) {
    if (s.size == downloaded) {
      s.installed = true;
      break;
    }
  }
  return statuses;
}

base::Result<std::string> quarantineUnreadableModel(const std::string& path,
                                                    const base::Clock& clock) {
  struct stat st;
  // The stat comes first, so a missing file is reported as a stat error before any rename is
  // tried.
  if (::stat(path.c_str(), &st) != 0) return base::PathError("stat", path, errno);
  // The suffix carries the clock's Unix seconds, for example "m.bin" at 1234 becomes
  // "m.bin.invalid-1234".
  std::string moved = fmt::format("{}.invalid-{}", path, clock.Now().Unix());
  if (std::rename(path.c_str(), moved.c_str()) != 0) {
    return base::LinkError("rename", path, moved, errno);
  }
  return moved;
}

void recoverUnreadableModel(const config::Manager& cfg, ui::ModelMenu* menu,
                            const std::string& path, std::string_view reason,
                            const base::Error& err, const ModelEnv& env_in) {
  const ModelEnv env = env_in.Resolved();
  base::Logf("model: load after {} failed: {}", reason, logsafe::ErrorSummary(err));
  auto moved = quarantineUnreadableModel(path, *env.clock);
  if (!moved.ok()) {
    base::Logf("model: could not move unreadable model aside after {}: {}", reason,
               logsafe::ErrorSummary(moved.error()));
    env.notify(kNotificationTitle,
               "Selected model couldn't be loaded. Re-download it from the Models menu.");
  } else {
    base::Logf("model: moved unreadable model aside after {}: {}", reason,
               logsafe::Path(moved.value()));
    env.notify(kNotificationTitle,
               "Selected model couldn't be loaded and was moved aside. Download it again from "
               "the Models menu.");
  }
  // The menu is rebuilt after the move, so the moved model shows as not installed.
  if (menu) menu->Update(modelMenuStatuses(cfg.ModelsDir(), ""), cfg.ModelSize());
}

void reconcileModelMenuAndTranscriber(const config::Manager& cfg, ui::ModelMenu* menu,
                                      TranscriberSlot& slot, std::string_view reason,
                                      const ModelEnv& env_in) {
  const ModelEnv env = env_in.Resolved();
  if (menu) menu->Update(modelMenuStatuses(cfg.ModelsDir(), ""), cfg.ModelSize());
  // A loaded slot is left alone and only the menu is refreshed.
  if (slot.Get()) return;
  const std::string path = cfg.ModelPath();
  auto exists = base::PathExists(path);
  // A missing file means there is nothing to load. An error from the existence check still falls
  // through to a load attempt.
  if (exists.ok() && !exists.value()) return;
  auto loaded = env.load(path, unloadTimeout(cfg));
  if (!loaded.ok()) {
    recoverUnreadableModel(cfg, menu, path, reason, loaded.error(), env);
    return;
  }
  // Another path may have filled the slot meanwhile; FillIfEmpty then keeps that one and nothing
  // is logged.
  if (slot.FillIfEmpty(std::move(loaded).value())) base::Logf("model: loaded after {}", reason);
}

void handleModelSelect(std::string_view id_in, config::Manager& cfg, ui::ModelMenu& menu,
                       TranscriberSlot& slot, const ModelEnv& env_in) {
  const ModelEnv env = env_in.Resolved();
  const std::string id(id_in);
  const std::string dir = cfg.ModelsDir();
  const std::string configured = cfg.ModelSize();

  // A blocked switch redraws the menu with the configured model, so the clicked item does not stay
  // marked.
  if (!models::MenuSelectionAllowed(configured, id)) {
    base::Logf("models: blocked tray menu switch from {} to English-only model {}", configured, id);
    menu.Update(models::LocalStatuses(dir), configured);
    env.notify(kNotificationTitle,
               "Switch to an English-only model from Settings to review compatibility changes.");
    return;
  }
  const std::string display = models::DisplayName(id);

  // An id not in LocalStatuses counts as not installed and is downloaded.
  bool installed = false;
  for (const auto& s : models::LocalStatuses(dir)) {
    if (s.size == id) {
      installed = s.installed;
      break;
    }
  }
  if (installed) {
    // A SetModel failure is only logged; the menu keeps its previous state.
    if (base::Error err = cfg.SetModel(id)) {
      base::Logf("models: SetModel {}: {}", id, err.message());
      return;
    }
    // Loading is the configuration change's job.
    menu.Update(models::LocalStatuses(dir), id);
    return;
  }

  base::Logf("models: downloading {}", id);
  // The progress callback captures the menu by reference and forwards each fraction for this id.
  base::Error err = env.download(id, dir, [&menu, id](double f) { menu.SetDownloadProgress(id, f); });
  if (err) {
    base::Logf("models: download {} failed: {}", id, err.message());
    env.notify(kNotificationTitle, "Download failed: " + err.message());
    menu.Update(models::LocalStatuses(dir), configured);
    return;
  }
  base::Error set = cfg.SetModel(id);
  if (set) base::Logf("models: SetModel {} after download: {}", id, set.message());
  // Only a model the configuration names may fill the slot: its compatibility checks and the
  // change that follows all go by the configured id.
  if (!set && !slot.Get()) {
    auto loaded = env.load(models::ResolvePath(dir, id), unloadTimeout(cfg));
    if (!loaded.ok()) {
      base::Logf("models: load after download failed: {}", loaded.error().message());
      env.notify(kNotificationTitle,
                 "Download complete but model failed to load: " + loaded.error().message());
      menu.Update(models::LocalStatuses(dir), cfg.ModelSize());
      return;
    }
    if (slot.FillIfEmpty(std::move(loaded).value())) {
      base::Logf("models: loaded {} after first download", id);
    }
  }
  // If SetModel failed, the mark goes on whatever model the configuration still names.
  menu.Update(models::LocalStatuses(dir), set ? cfg.ModelSize() : id);
  env.notify(kNotificationTitle, display + " downloaded and ready");
}

}  // namespace talvor::app
