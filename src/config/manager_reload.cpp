#include <string>
#include <utility>
#include <vector>

#include "base/filepath.h"
#include "base/log.h"
#include "config/envelope.h"
#include "config/manager.h"
#include "config/normalize.h"
#include "config/settings_yaml.h"
#include "store/read_file.h"

namespace talvor::config {
namespace {

bool StillHolds(std::string_view path, std::string_view content) {
  base::Result<std::string> now = store::ReadFile(path);
  return now.ok() && *now == content;
}

}  // namespace

base::Error Manager::ReloadLocked(std::string_view path) {
  TALVOR_ASSIGN_OR_RETURN(SecureFileContent file,
                          ReadSecureFile(path, creds_.get(), kConfigKeyAccount, kConfigFileKind));

  Raw cfg = DefaultsTemplate();
  TALVOR_RETURN_IF_ERROR(DecodeSettingsYAML(file.content, cfg));
  ApplyDefaults(cfg);
  TALVOR_RETURN_IF_ERROR(ValidateReplacements("global", cfg.replacements));
  TALVOR_ASSIGN_OR_RETURN(cfg.rule_packages, NormalizeLegacyRulePackages(cfg.rule_packages));
  TALVOR_ASSIGN_OR_RETURN(cfg.modes, NormalizeModeRaws(cfg.modes));
  TALVOR_RETURN_IF_ERROR(ValidateNormalizedModeRaws(cfg.modes));
  TALVOR_ASSIGN_OR_RETURN(cfg.watch_folders, NormalizeWatchFolderRaws(cfg.watch_folders));
  TALVOR_RETURN_IF_ERROR(ValidateNormalizedWatchFolderRaws(cfg.watch_folders));

  // A binding that does not parse keeps the combination it had; one left blank is unbound.
  ParsedCombos parsed = ParseCombos(cfg.hotkeys.toggle_recording, cfg.hotkeys.cancel_recording,
                                    cfg.hotkeys.change_mode, cfg.hotkeys.open_settings);
  for (const base::Error& err : parsed.errors) {
    base::Logf("config: hotkey parse error: {} — keeping previous binding", err);
  }
  config::Combos combos = std::move(parsed.combos);
  const std::pair<Combo*, const Combo*> carried[] = {
      {&combos.toggle, &combos_.toggle},
      {&combos.cancel, &combos_.cancel},
      {&combos.mode, &combos_.mode},
      {&combos.settings, &combos_.settings},
  };
  for (std::size_t i = 0; i < std::size(carried); ++i) {
    if (parsed.failed[i]) *carried[i].first = *carried[i].second;
  }

  TALVOR_ASSIGN_OR_RETURN(HoldBinding push_to_talk, NormalizeModifierOrComboBinding(
                                                        "push to talk", cfg.hotkeys.push_to_talk));
  TALVOR_ASSIGN_OR_RETURN(
      HoldBinding quick_capture,
      NormalizeModifierOrComboBinding("quick capture", cfg.hotkeys.quick_capture));
  if (quick_capture.is_combo) combos.quick_capture = quick_capture.combo;
  for (const std::string& line : WarnConflicts(combos)) base::LogLine(line);

  cfg_ = std::move(cfg);
  LoadedCommunityAssets loaded = LoadCommunityAssets();
  assets_ = std::move(loaded.assets);
  assets_status_ = std::move(loaded.status);
  combos_ = std::move(combos);
  push_to_talk_ = std::move(push_to_talk);
  quick_capture_ = std::move(quick_capture);

  // The settings are in force from here on. A plain file that cannot be sealed stays plain and
  // is tried again at the next reload; failing the reload now would report a fallback while
  // the file's settings are the ones in use.
  // A save that landed while this load ran holds newer text: sealing what was read would put
  // the older settings back. That save's own change event brings the reload that seals it.
  if (file.plain && StillHolds(path, file.content)) {
    if (base::Error err = WriteSecureFile(path, creds_.get(), kConfigKeyAccount, kConfigFileKind,
                                          file.content, /*atomic=*/true)) {
      base::Logf("config: encrypt {}: {}", base::filepath::Base(path), err);
    }
  }
  // Atomic: a write that fails half way must not destroy the copy that exists to survive one.
  if (path == path_) {
    if (base::Error err = WriteSecureFile(status_.last_good_path, creds_.get(), kConfigKeyAccount,
                                          kConfigFileKind, file.content, /*atomic=*/true)) {
      base::Logf("config: could not update last-known-good copy: {}", err);
    }
  }
  return {};
}

SettingsInEffect Manager::SettingsInEffectLocked() const {
  return {.combos = combos_,
          .push_to_talk = push_to_talk_.text,
          .quick_capture = quick_capture_.text,
          .language = cfg_.language,
          .model_path = ResolveModelPath(cfg_),
          .modes = EffectiveModesLocked(),
          .watch_folders = cfg_.watch_folders,
          .show_menu_bar = cfg_.show_menu_bar.value_or(true),
          .show_recording_hud = cfg_.show_recording_hud.value_or(true),
          .hud_layout = NormalizeHUDLayout(cfg_.hud_layout),
          .hud_style = NormalizeHUDStyle(cfg_.hud_style),
          .tray_style = NormalizeTrayStyle(cfg_.tray_style),
          .unload_timeout = cfg_.model_unload_timeout_seconds,
          .llm = LLMSettingsSnapshotOf(cfg_)};
}

void Manager::ReloadAndNotify(std::string_view path) { (void)ReloadAndNotifyChecked(path); }

base::Error Manager::ReloadAndNotifyChecked(std::string_view path) {
  std::unique_lock lock(mu_);
  const SettingsInEffect before = SettingsInEffectLocked();
  const config::Status previous = status_;

  if (base::Error err = ReloadLocked(path)) {
    // Running on defaults, the previous settings are still the defaults: saying "last known
    // good" would be untrue.
    if (status_.source != kStatusDefaults) {
      status_.source = kStatusLastGood;
      status_.message = kLastGoodMessage;
    }
    const bool notify = !(status_ == previous);
    std::vector<StatusListener> status_listeners = on_status_;
    base::Logf("config: reload error: {} — keeping previous config", err);
    lock.unlock();
    if (notify) {
      const config::Status now = Status();
      for (const StatusListener& l : status_listeners) l(now);
    }
    return err;
  }

  status_.source = kStatusPrimary;
  status_.message.clear();
  const ChangeEvent event = BuildChangeEvent(before, SettingsInEffectLocked());
  std::vector<ChangeListener> change_listeners = on_change_;
  std::vector<StatusListener> status_listeners = on_status_;
  lock.unlock();

  if (event.AnyChanged()) {
    for (const ChangeListener& l : change_listeners) l(event);
  }
  if (previous.source != kStatusPrimary || !previous.message.empty()) {
    const config::Status now = Status();
    for (const StatusListener& l : status_listeners) l(now);
  }
  return {};
}

void Manager::ReloadNow() { ReloadAndNotify(path_); }

}  // namespace talvor::config
