#pragma once

// The configuration manager: the one live holder of the user's settings. It loads config.yaml
// (falling back to the last good copy, else the defaults, when the file is broken), watches it
// and community-assets.json, reloads them after a short quiet period and tells its listeners
// what changed. Every other part of the program reads settings through its accessors.
//
// Threads: one read-write lock guards the state. Accessors copy under the read lock; a reload
// holds the write lock from reading the file to the commit, and listeners run afterwards on the
// reloading thread, outside the lock, in registration order, so they may call back in. A worker
// of the manager's own reads the watcher's events; each expiry of the debounce timer runs one
// reload on the timer's worker.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/duration.h"
#include "base/error.h"
#include "base/result.h"
#include "base/timer.h"
#include "config/change_event.h"
#include "config/community_assets.h"
#include "config/credentials.h"
#include "config/file_watcher.h"
#include "config/hotkeys.h"
#include "config/llm_config.h"
#include "config/mode_packages.h"
#include "config/model_usage.h"
#include "config/portable.h"
#include "config/repair.h"
#include "config/runtime.h"
#include "config/settings.h"
#include "config/status.h"
#include "config/web_config.h"
#include "mode/mode.h"

namespace talvor::config {

// Quiet time after the last change to either watched file before the reload.
inline constexpr base::Duration kReloadDebounce = 200 * base::kMillisecond;

inline constexpr std::string_view kFallbackRefusal =
    "config.yaml is invalid; Talvor is running with fallback settings. Fix the file or run "
    "`talvor config repair` before changing config";

// What Load uses instead of the platform's facilities; every member may be left empty.
struct ManagerOptions {
  std::shared_ptr<CredentialStore> store;  // API keys and file keys; NewCredentialStore()
  base::TimerFactory* timers = nullptr;    // debounce timers; base::SystemTimers()
  FileWatcherFactory new_watcher;          // NewSystemFileWatcher
  // An environment variable's value, "" when unset; the process environment.
  std::function<std::string(std::string_view name)> getenv;
};

class Manager {
 public:
  using ChangeListener = std::function<void(const ChangeEvent&)>;
  using StatusListener = std::function<void(const config::Status&)>;

  // Loads config.yaml at `path` (writing the first-run document when it is missing), starts
  // watching it and community-assets.json beside it. A broken file is not an error: the manager
  // then runs on the last good copy or the defaults and Status says so.
  static base::Result<std::unique_ptr<Manager>> Load(std::string_view path,
                                                     ManagerOptions options = {});

  // Closes the watcher, and waits for a reload that a timer has started.
  ~Manager();
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // Listeners cannot be removed. Change listeners hear a reload that changed something;
  // status listeners hear a change of the status.
  void OnChange(ChangeListener listener);
  void OnStatusChange(StatusListener listener);

  // Reloads config.yaml and notifies, on the caller's thread. Writers call it after writing.
  void ReloadNow();

  config::Status Status() const;

  // Rewrites the top-level model line of config.yaml; the watcher's reload then reports the
  // change. Refused while the manager runs on fallback settings.
  base::Error SetModel(std::string_view model_id);

  // Appends `block` (YAML text with a top-level modes list) to the YAML document of config.yaml
  // and reloads, so the change listeners hear it. False, with nothing written, when the document
  // already has a top-level modes key. The result must load and give exactly `expected`, else
  // nothing is written ("write modes block: ..."). Refused on fallback settings.
  base::Result<bool> AppendModesBlock(std::string_view block, const std::vector<mode::Mode>& expected);

  // Stops watching. A reload already due still runs; accessors and ReloadNow keep working.
  void Close();

  // The settings page's document of the settings in force. Keys are never included; the
  // credential states are looked up anew.
  config::WebConfig WebConfig() const;
  // Validates the whole record, stores new keys, writes config.yaml anew in the program's form
  // (sealed, replaced atomically), deletes the keys it no longer uses and reloads, so listeners
  // hear of the change. Refused while running on fallback settings unless forced. Nothing is
  // touched when validation or encoding fails; a failed write leaves every key the old file
  // uses. A reload that fails after the write is an error: the new file is not in force.
  base::Error WriteWebConfig(const config::WebConfig& cfg,
                             const WebConfigWriteOptions& options = {});
  // Binds the application to the mode with exactly this id, taking it (with any address
  // pattern) away from every other mode, and writes the settings.
  base::Error AssignAppToMode(std::string_view mode_id, mode::AppBinding binding);

  // The preview of an uploaded portable settings file, with the credential follow-up of its
  // backend as an import into the settings in force would leave it.
  base::Result<config::PortablePreview> PortablePreview(std::string_view bytes) const;
  // Whether the record's LLM backend still needs a key here: only keys stored on this machine
  // or in the environment count.
  config::PortableCredentialFollowup PortableCredentialFollowup(
      const config::WebConfig& cfg) const;

  // Brings config.yaml back into a loadable state and reloads. On the primary file the
  // settings are rewritten in the program's form. On a fallback, config.yaml (when there is
  // one) is first copied to a new "config.invalid-<UTC stamp>.yaml", then replaced in one step
  // by the last good copy, or by the defaults in force when there is none; a failure leaves
  // config.yaml as it was.
  base::Result<RepairResult> Repair(const base::Clock& clock = base::SystemClock());

  // Whether the model is the default or a watched folder's model; never fails.
  config::ModelUsage ModelUsage(std::string_view model_id) const;

  config::Combos Combos() const;
  std::string PushToTalk() const;
  std::pair<Combo, bool> PushToTalkCombo() const;  // the combination and whether it is one
  std::string QuickCapture() const;
  std::pair<Combo, bool> QuickCaptureCombo() const;

  std::string ModelPath() const;  // the configured model's file
  std::string ModelsDir() const;  // "~" expanded
  std::string ModelSize() const;  // the model id as stored
  std::string Language() const;

  std::string LLMBackend() const;  // as stored, not trimmed
  config::ClaudeConfig ClaudeConfig() const;
  config::OllamaConfig OllamaConfig() const;
  config::OpenAIConfig OpenAIConfig() const;
  config::GrokConfig GrokConfig() const;
  std::vector<LLMProviderConfig> CustomLLMProviders() const;
  // The provider whose id equals the trimmed `provider_id` exactly.
  std::optional<LLMProviderConfig> CustomLLMProvider(std::string_view provider_id) const;

  // The key of `account`: from the credential store, else the environment variable (when one
  // is named), else `file_value`; each trimmed, with the word saying where it came from. Never
  // fails; looked up anew on every call.
  ResolvedCredential ResolveCredentialValue(std::string_view account, std::string_view file_value,
                                            std::string_view env_name) const;

  bool HasCustomModes() const;
  std::vector<mode::Mode> LocalModes() const;  // the user's modes, else the built-in ones
  std::vector<mode::Mode> Modes() const;       // the effective modes
  // Installed rule packages; while none are installed, the legacy list of config.yaml.
  std::vector<RulePackage> RulePackages() const;
  std::vector<CommunityModePackage> ModePackages() const;
  config::CommunityAssetsStatus CommunityAssetsStatus() const;
  // Every installed mode package, in order, with its shadowing and binding conflicts against
  // the local modes.
  std::vector<CommunityModePackageState> CommunityModePackageStates() const;

  // Package changes. Each reads community-assets.json afresh under a lock that other threads
  // and processes share, applies the change to the list it holds, writes the file and its
  // last-good copy and reloads. Refused (kCommunityAssetsChangeRefusal) while
  // community-assets.json does not load, so that a broken file is never replaced by the
  // backup's packages or by none. A failed change writes nothing.
  //
  // A change is a function of the current list, as InstallRulePackage and its siblings are:
  //   m.UpdateRulePackages([&](const auto& list) { return InstallRulePackage(list, pkg, true); });
  // It runs under the package lock and must not call the manager: a reload may be waiting for
  // that lock while it holds the manager's.
  using RulePackagesChange = std::function<base::Result<std::vector<RulePackage>>(
      const std::vector<RulePackage>&)>;
  using ModePackagesChange = std::function<base::Result<std::vector<CommunityModePackage>>(
      const std::vector<CommunityModePackage>&)>;
  base::Error UpdateRulePackages(const RulePackagesChange& change);
  base::Error UpdateModePackages(const ModePackagesChange& change);
  // The whole list replaced; the other list stays as the file holds it.
  base::Error ReplaceRulePackages(const std::vector<RulePackage>& packages);
  base::Error ReplaceModePackages(const std::vector<CommunityModePackage>& packages);
  // Installs (or updates) one mode package. With `transfer_bindings`, the application bindings
  // that the user's modes hold and the package's mode also asks for move to the package: under
  // the package lock the install is computed and checked first, then config.yaml is written
  // without them, then the packages; when the packages cannot be written, config.yaml is put
  // back as it was, so a failed install leaves the user's bindings in place. Refused, like the
  // settings page's saves, while config.yaml does not load.
  base::Error InstallModePackage(const CommunityModePackage& package, bool transfer_bindings);
  std::vector<WatchFolder> WatchFolders() const;

  std::string TrayStyle() const;
  std::string HUDLayout() const;
  std::string HUDStyle() const;
  bool ShowMenuBar() const;
  bool ShowRecordingHUD() const;

  std::string Prompt() const;
  std::vector<std::string> Vocabulary() const;
  // The mode's own vocabulary when it has one, else Vocabulary().
  std::vector<std::string> VocabularyForMode(const mode::Mode& m) const;
  std::vector<mode::Replacement> Replacements() const;

  std::string LogLevel() const;
  config::LogPolicy LogPolicy() const;
  std::string LogsDir() const;

  std::int64_t MaxRecordingSeconds() const;
  std::int64_t MaxHistoryEntries() const;
  std::int64_t ModelUnloadTimeoutSeconds() const;

  bool SoundEnabled() const;
  bool NotificationsEnabled() const;
  bool HapticFeedbackEnabled() const;
  bool SmartPasteEnabled() const;
  bool UniversalClipboard() const;
  bool PreserveClipboard() const;  // also on whenever universal_clipboard is

  // The data directory. Needs no lock: it never changes.
  const std::string& Dir() const { return dir_; }

 private:
  Manager(std::string path, ManagerOptions options);

  // Load's first reload with its fallbacks; before the manager is shared.
  void LoadInitialSettings();
  // Reads, validates and commits `path`; the write lock is held (or the manager not yet
  // shared). Nothing changes unless it succeeds.
  base::Error ReloadLocked(std::string_view path);
  void ReloadAndNotify(std::string_view path);
  // The same, telling whether the reload failed (the previous settings then stay in force).
  base::Error ReloadAndNotifyChecked(std::string_view path);
  base::Error EnsurePrimaryConfigActive() const;

  struct WebConfigFileWrite {
    bool written = false;                 // config.yaml holds the new document
    std::optional<std::string> previous{};  // what it held before; none when it was missing
    base::Error err{};  // with written set, a key delete that failed after the write
  };
  // WriteWebConfig without the status check and the reload; takes no manager lock.
  WebConfigFileWrite WriteWebConfigFile(const config::WebConfig& record,
                                        const WebConfigWriteOptions& options);
  base::Error EnsureCommunityAssetsFile() const;

  void WatchLoop();
  void ArmDebounceLocked();
  void DebounceFired();

  SettingsInEffect SettingsInEffectLocked() const;
  // A stored custom provider as handed out, its key resolved.
  LLMProviderConfig ProviderConfigOf(LLMProviderRaw p) const;
  std::string Env(std::string_view name) const;

  // Where the community packages join the settings (manager_community.cpp).
  LoadedCommunityAssets LoadCommunityAssets() const;
  static base::Result<std::vector<RulePackage>> NormalizeLegacyRulePackages(
      const std::vector<RulePackage>& packages);
  // The settings document with the keys config.yaml still holds written in as new keys, so
  // that a write stores them before the file leaves them out (and, when they cannot be stored,
  // writes nothing); and whether there were any.
  std::pair<config::WebConfig, bool> WebConfigWithInlineKeys() const;
  base::Error MigrateLegacyCredentials();
  base::Error MigrateInlineRulePackages();
  std::vector<mode::Mode> EffectiveModesLocked() const;
  std::vector<std::string> EffectiveVocabularyLocked() const;
  std::vector<mode::Replacement> EffectiveReplacementsLocked() const;
  // Installed rule packages; while none are installed, the legacy list of config.yaml.
  const std::vector<RulePackage>& RulePackagesLocked() const;
  // One package change under the assets lock, then the reload (also when only the last-good
  // copy failed, so the manager holds what the file holds).
  base::Error ChangeCommunityAssets(const std::function<base::Error(CommunityAssets&)>& change);
  // The change alone, refused while community-assets.json does not load; no reload.
  CommunityAssetsWriteResult WriteCommunityAssetsChange(
      const std::function<base::Error(CommunityAssets&)>& change);

  const std::string path_;
  const std::string dir_;
  const std::shared_ptr<CredentialStore> creds_;
  base::TimerFactory* const timers_;
  const std::function<std::string(std::string_view)> getenv_;

  mutable std::shared_mutex mu_;
  Raw cfg_;
  CommunityAssets assets_;
  config::CommunityAssetsStatus assets_status_;
  config::Combos combos_;
  HoldBinding push_to_talk_;
  HoldBinding quick_capture_;
  std::vector<ChangeListener> on_change_;
  std::vector<StatusListener> on_status_;
  std::unique_ptr<base::Timer> debounce_;
  config::Status status_;

  // Set by Load before the watch worker starts, then only read.
  std::unique_ptr<FileWatcher> watcher_;
  std::thread watch_worker_;

  // Debounce expiries armed and not yet finished or stopped, so that destruction can wait.
  std::mutex expiries_mu_;
  std::condition_variable expiries_cv_;
  int pending_expiries_ = 0;
  bool destroying_ = false;
};

}  // namespace talvor::config
