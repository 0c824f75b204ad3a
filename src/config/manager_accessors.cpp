/*
 * Read-only accessors for the settings Manager: nearly each takes a shared lock on mu_ for the
 * call and returns a value, so callers keep nothing that points into state a reload replaces. Most
 * values come straight from cfg_; some are derived on read, with tildes expanded, styles
 * normalized, lists parsed, and the effective modes, vocabulary and replacements merged with the
 * packages in assets_ through the Locked helpers, which expect mu_ held. Unset optional switches
 * read as true. LogsDir and VocabularyForMode do not lock first.
 */
#include <mutex>

#include "base/filepath.h"
#include "config/manager.h"
#include "config/mode_sources.h"

namespace talvor::config {

config::Combos Manager::Combos() const {
  std::shared_lock lock(mu_);
  return combos_;
}

std::string Manager::PushToTalk() const {
  std::shared_lock lock(mu_);
  return push_to_talk_.text;
}

// The Combo comes back together with the stored is_combo flag, whichever way the flag is set; the
// text form comes from PushToTalk.
std::pair<Combo, bool> Manager::PushToTalkCombo() const {
  std::shared_lock lock(mu_);
  return {push_to_talk_.combo, push_to_talk_.is_combo};
}

std::string Manager::QuickCapture() const {
  std::shared_lock lock(mu_);
  return quick_capture_.text;
}

std::pair<Combo, bool> Manager::QuickCaptureCombo() const {
  std::shared_lock lock(mu_);
  return {quick_capture_.combo, quick_capture_.is_combo};
}

std::string Manager::ModelPath() const {
  std::shared_lock lock(mu_);
  return ResolveModelPath(cfg_);
}

std::string Manager::ModelsDir() const {
  std::shared_lock lock(mu_);
  // The tilde is expanded on every read; cfg_ keeps the path as written.
  return ExpandTilde(cfg_.models_dir);
}

std::string Manager::ModelSize() const {
  std::shared_lock lock(mu_);
  return cfg_.model;
}

std::string Manager::Language() const {
  std::shared_lock lock(mu_);
  return cfg_.language;
}

std::string Manager::LLMBackend() const {
  std::shared_lock lock(mu_);
  return cfg_.llm_backend;
}

// Looks only at cfg_.modes; installed community mode packages in assets_ do not count here, though
// Modes includes them.
bool Manager::HasCustomModes() const {
  std::shared_lock lock(mu_);
  return !cfg_.modes.empty();
}

std::vector<mode::Mode> Manager::LocalModes() const {
  std::shared_lock lock(mu_);
  // Parsed afresh on each call, without the community packages that Modes merges in.
  return ParseModes(cfg_.modes);
}

std::vector<mode::Mode> Manager::Modes() const {
  std::shared_lock lock(mu_);
  return EffectiveModesLocked();
}

std::vector<RulePackage> Manager::RulePackages() const {
  std::shared_lock lock(mu_);
  return RulePackagesLocked();
}

std::vector<CommunityModePackage> Manager::ModePackages() const {
  std::shared_lock lock(mu_);
  return assets_.mode_packages;
}

std::vector<CommunityModePackageState> Manager::CommunityModePackageStates() const {
  std::shared_lock lock(mu_);
  // The states are worked out on every call from the local modes and the installed packages, not
  // kept.
  return config::CommunityModePackageStates(ParseModes(cfg_.modes), assets_.mode_packages);
}

config::CommunityAssetsStatus Manager::CommunityAssetsStatus() const {
  std::shared_lock lock(mu_);
  return assets_status_;
}

std::vector<WatchFolder> Manager::WatchFolders() const {
  std::shared_lock lock(mu_);
  return ParseWatchFolders(cfg_.watch_folders);
}

std::string Manager::TrayStyle() const {
  std::shared_lock lock(mu_);
  return NormalizeTrayStyle(cfg_.tray_style);
}

std::string Manager::HUDLayout() const {
  std::shared_lock lock(mu_);
  return NormalizeHUDLayout(cfg_.hud_layout);
}

std::string Manager::HUDStyle() const {
  std::shared_lock lock(mu_);
  return NormalizeHUDStyle(cfg_.hud_style);
}

bool Manager::ShowMenuBar() const {
  std::shared_lock lock(mu_);
  // An unset show_menu_bar reads as true; the other optional switches below share this default.
  return cfg_.show_menu_bar.value_or(true);
}

bool Manager::ShowRecordingHUD() const {
  std::shared_lock lock(mu_);
  return cfg_.show_recording_hud.value_or(true);
}

std::string Manager::Prompt() const {
  std::shared_lock lock(mu_);
  return cfg_.prompt;
}

std::vector<std::string> Manager::Vocabulary() const {
  std::shared_lock lock(mu_);
  return EffectiveVocabularyLocked();
}

std::vector<std::string> Manager::VocabularyForMode(const mode::Mode& m) const {
  // A mode's own non-empty vocabulary replaces the global one outright and needs no lock, since m
  // belongs to the caller; only the empty case goes through Vocabulary, which takes the lock
  // itself.
  if (!m.vocabulary.empty()) return NormalizedVocabulary(m.vocabulary);
  return Vocabulary();
}

std::vector<mode::Replacement> Manager::Replacements() const {
  std::shared_lock lock(mu_);
  return EffectiveReplacementsLocked();
}

std::string Manager::LogLevel() const {
  std::shared_lock lock(mu_);
  return cfg_.log_level;
}

config::LogPolicy Manager::LogPolicy() const {
  std::shared_lock lock(mu_);
  return LogPolicyOf(cfg_);
}

// Built from dir_ alone, without taking mu_.
std::string Manager::LogsDir() const { return base::filepath::Join(dir_, "logs"); }

std::int64_t Manager::MaxRecordingSeconds() const {
  std::shared_lock lock(mu_);
  return cfg_.max_recording_seconds;
}

std::int64_t Manager::MaxHistoryEntries() const {
  std::shared_lock lock(mu_);
  return cfg_.max_history_entries;
}

std::int64_t Manager::ModelUnloadTimeoutSeconds() const {
  std::shared_lock lock(mu_);
  return cfg_.model_unload_timeout_seconds;
}

bool Manager::SoundEnabled() const {
  std::shared_lock lock(mu_);
  return cfg_.sound_enabled.value_or(true);
}

bool Manager::NotificationsEnabled() const {
  std::shared_lock lock(mu_);
  return cfg_.notifications_enabled.value_or(true);
}

bool Manager::HapticFeedbackEnabled() const {
  std::shared_lock lock(mu_);
  return cfg_.haptic_feedback.value_or(true);
}

bool Manager::SmartPasteEnabled() const {
  std::shared_lock lock(mu_);
  return cfg_.smart_paste.value_or(true);
}

bool Manager::UniversalClipboard() const {
  std::shared_lock lock(mu_);
  return cfg_.universal_clipboard;
}

bool Manager::PreserveClipboard() const {
  std::shared_lock lock(mu_);
  // universal_clipboard implies this: preserve_clipboard false with universal_clipboard true
  // returns true.
  return cfg_.preserve_clipboard || cfg_.universal_clipboard;
}

}  // namespace talvor::config
