#include "testing/recording_services.h"

#include <utility>

namespace talvor::testing {

void CallLog::Add(std::string line) {
  std::lock_guard lock(mu_);
  calls_.push_back(std::move(line));
}

std::vector<std::string> CallLog::Calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

int CallLog::Count(std::string_view prefix) const {
  std::lock_guard lock(mu_);
  int n = 0;
  // Counts entries beginning with prefix, so Count("Set") matches every Set... line and Count("")
  // matches all of them.
  for (const auto& c : calls_) n += std::string_view(c).starts_with(prefix) ? 1 : 0;
  return n;
}

namespace {

// Builds "<call> processor|none <prompt> <provider> <model>"; a null client with "fix", "local",
// "small" gives "SetLLMConfig none fix local small", and an empty part leaves two spaces in a row.
std::string llmLine(std::string_view call, const app::ProcessorPtr& client,
                    std::string_view prompt, std::string_view provider, std::string_view model) {
  std::string line(call);
  line += client ? " processor" : " none";
  for (std::string_view part : {prompt, provider, model}) {
    line += ' ';
    line += part;
  }
  return line;
}

}  // namespace

void RecordingBatchService::SetLLMConfig(app::ProcessorPtr client, std::string default_prompt,
                                         std::string provider, std::string model) {
  // Prompt, provider and model go only into the log line; the processor alone is kept.
  Add(llmLine("SetLLMConfig", client, default_prompt, provider, model));
  std::lock_guard lock(mu_);
  processor_ = std::move(client);
}

void RecordingBatchService::SetHistoryChangedFunc(std::function<void()> fn) {
  Add("SetHistoryChangedFunc");
  std::lock_guard lock(mu_);
  history_changed_ = std::move(fn);
}

// The processor last passed to SetLLMConfig, null before any call.
app::ProcessorPtr RecordingBatchService::processor() const {
  std::lock_guard lock(mu_);
  return processor_;
}

std::function<void()> RecordingBatchService::history_changed() const {
  std::lock_guard lock(mu_);
  return history_changed_;
}

base::Error RecordingWatchFolderManager::Start() {
  Add("Start");
  std::lock_guard lock(mu_);
  return start_err_;
}

base::Error RecordingWatchFolderManager::UpdateFolders(
    const std::vector<config::WatchFolder>& folders) {
  std::string line = "UpdateFolders ";
  // Ids are joined with commas, so folders a and b log "UpdateFolders a,b" and an empty list logs
  // "UpdateFolders " with a trailing space.
  for (std::size_t i = 0; i < folders.size(); ++i) {
    if (i > 0) line += ',';
    line += folders[i].id;
  }
  Add(std::move(line));
  std::lock_guard lock(mu_);
  // The list is kept for folders() and the scripted error is returned regardless, so a failing
  // update still stores the folders.
  folders_ = folders;
  return update_err_;
}

watchfolders::ReplayResult RecordingWatchFolderManager::ReplayFolder(
    std::string_view folder_id, std::string_view action,
    const processing::ReprocessSelectors& selectors, std::string_view model_ref,
    const filebatch::Reporter& reporter) {
  // selectors.mode_source is the only selector field that reaches the log.
  Add("ReplayFolder " + std::string(folder_id) + " " + std::string(action) + " " +
      selectors.mode_source + " " + std::string(model_ref));
  watchfolders::ReplayResult out;
  {
    std::lock_guard lock(mu_);
    out = replay_;
  }
  // The reporter runs after the lock is released, so a reporter that calls back into this manager,
  // such as SetReplayResult, does not block on mu_.
  if (reporter) reporter(out.status);
  return out;
}

void RecordingWatchFolderManager::SetReprocessConfig(app::ProcessorPtr client,
                                                     std::string default_prompt,
                                                     std::string provider, std::string model) {
  // Unlike the batch and settings services, this one only logs; the processor is not kept.
  Add(llmLine("SetReprocessConfig", client, default_prompt, provider, model));
}

void RecordingWatchFolderManager::SetHistoryChangedFunc(std::function<void()> fn) {
  Add("SetHistoryChangedFunc");
  std::lock_guard lock(mu_);
  history_changed_ = std::move(fn);
}

base::Error RecordingWatchFolderManager::Close() {
  // Only logs and returns an empty error.
  Add("Close");
  return {};
}

void RecordingWatchFolderManager::SetStartError(base::Error err) {
  std::lock_guard lock(mu_);
  start_err_ = std::move(err);
}

void RecordingWatchFolderManager::SetUpdateError(base::Error err) {
  std::lock_guard lock(mu_);
  update_err_ = std::move(err);
}

void RecordingWatchFolderManager::SetReplayResult(watchfolders::ReplayResult result) {
  std::lock_guard lock(mu_);
  replay_ = std::move(result);
}

std::vector<config::WatchFolder> RecordingWatchFolderManager::folders() const {
  std::lock_guard lock(mu_);
  return folders_;
}

std::function<void()> RecordingWatchFolderManager::history_changed() const {
  std::lock_guard lock(mu_);
  return history_changed_;
}

void RecordingSettingsService::SetDictationControlFunc(ui::DictationControlFunc fn) {
  Add("SetDictationControlFunc");
  std::lock_guard lock(mu_);
  // Each Set...Func setter logs its name and stores the function in installed_, which installed()
  // returns as a copy for the test to call.
  installed_.dictation = std::move(fn);
}

void RecordingSettingsService::SetModeControlFunc(ui::ModeControlFunc fn) {
  Add("SetModeControlFunc");
  std::lock_guard lock(mu_);
  installed_.mode = std::move(fn);
}

void RecordingSettingsService::SetCleanupStateFuncs(std::function<bool()> get,
                                                    std::function<base::Error(bool)> set) {
  Add("SetCleanupStateFuncs");
  std::lock_guard lock(mu_);
  installed_.cleanup_get = std::move(get);
  installed_.cleanup_set = std::move(set);
}

void RecordingSettingsService::SetHistoryChangedFunc(std::function<void()> fn) {
  Add("SetHistoryChangedFunc");
  std::lock_guard lock(mu_);
  installed_.history_changed = std::move(fn);
}

void RecordingSettingsService::SetHotkeyCaptureFunc(std::function<void(bool)> fn) {
  Add("SetHotkeyCaptureFunc");
  std::lock_guard lock(mu_);
  installed_.hotkey_capture = std::move(fn);
}

void RecordingSettingsService::SetModeResolutionFunc(std::function<appmode::Resolution()> fn) {
  Add("SetModeResolutionFunc");
  std::lock_guard lock(mu_);
  installed_.resolution = std::move(fn);
}

void RecordingSettingsService::SetReprocessConfig(app::ProcessorPtr client,
                                                  std::string default_prompt,
                                                  std::string provider, std::string model) {
  Add(llmLine("SetReprocessConfig", client, default_prompt, provider, model));
  std::lock_guard lock(mu_);
  installed_.processor = std::move(client);
}

void RecordingSettingsService::SetTranscribeFunc(ui::TranscribeFunc fn) {
  Add("SetTranscribeFunc");
  std::lock_guard lock(mu_);
  installed_.transcribe = std::move(fn);
}

void RecordingSettingsService::SetWatchFolderReplayFunc(ui::WatchFolderReplayFunc fn) {
  Add("SetWatchFolderReplayFunc");
  std::lock_guard lock(mu_);
  installed_.watch_replay = std::move(fn);
}

base::Error RecordingSettingsService::OpenWindow() {
  Add("OpenWindow");
  std::lock_guard lock(mu_);
  return open_err_;
}

// Shares open_err_ with OpenWindow, so one SetOpenError makes both return it; the section name
// goes into the log line.
base::Error RecordingSettingsService::OpenWindowSection(std::string_view section) {
  Add("OpenWindowSection " + std::string(section));
  std::lock_guard lock(mu_);
  return open_err_;
}

void RecordingSettingsService::Stop() { Add("Stop"); }

void RecordingSettingsService::SetOpenError(base::Error err) {
  std::lock_guard lock(mu_);
  open_err_ = std::move(err);
}

RecordingSettingsService::Installed RecordingSettingsService::installed() const {
  std::lock_guard lock(mu_);
  return installed_;
}

void RecordingOnboardingService::SetCapturerToggleFunc(std::function<base::Error()> fn) {
  Add("SetCapturerToggleFunc");
  std::lock_guard lock(mu_);
  toggle_ = std::move(fn);
}

void RecordingOnboardingService::SetHotkeyCaptureFunc(std::function<void(bool)> fn) {
  Add("SetHotkeyCaptureFunc");
  std::lock_guard lock(mu_);
  capture_ = std::move(fn);
}

base::Error RecordingOnboardingService::OpenWindow() {
  // The log line carries url_ so a test can check it.
  Add("OpenWindow " + url_);
  std::lock_guard lock(mu_);
  return open_err_;
}

void RecordingOnboardingService::Stop() { Add("Stop"); }

void RecordingOnboardingService::SetOpenError(base::Error err) {
  std::lock_guard lock(mu_);
  open_err_ = std::move(err);
}

// Returns a copy of the stored function, empty until SetCapturerToggleFunc is called.
std::function<base::Error()> RecordingOnboardingService::capturer_toggle() const {
  std::lock_guard lock(mu_);
  return toggle_;
}

std::function<void(bool)> RecordingOnboardingService::hotkey_capture() const {
  std::lock_guard lock(mu_);
  return capture_;
}

}  // namespace talvor::testing
