/*
 * Test doubles for the four app services the runtime holds. Each one inherits a locked call log
 * from CallLog and keeps its own separate lock over the functions and settings it was handed. A
 * test can script failures ahead of time with the Set*Error and SetReplayResult setters, run the
 * code under test, then read back both the log and the installed functions. Every accessor returns
 * a copy, so a test never holds a reference into state that another thread may still be changing.
 */
#pragma once

// Recording doubles of the services the runtime holds (app/services.h). Each appends one line
// per call to its log ("SetLLMConfig prompt provider model", "UpdateFolders a,b", ...) and keeps
// the functions it was given, so a test can check what was installed and call it.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/services.h"

namespace talvor::testing {

// The shared part: a call log under a lock.
class CallLog {
 public:
  // Takes the line by value so a caller can move a freshly formatted string into the log.
  void Add(std::string line);
  // Returns a copy taken under the lock, so the vector stays stable while the service keeps
  // logging.
  std::vector<std::string> Calls() const;
  // How many calls begin with `prefix`.
  int Count(std::string_view prefix) const;

 private:
  // Mutable so the const readers can lock it. It guards only calls_; the derived classes guard
  // their own fields with their own mu_.
  mutable std::mutex mu_;
  std::vector<std::string> calls_;
};

// Inherits from both the service interface and CallLog, so a single object is passed to the
// runtime and also inspected by the test.
class RecordingBatchService final : public app::BatchService, public CallLog {
 public:
  void SetLLMConfig(app::ProcessorPtr client, std::string default_prompt, std::string provider,
                    std::string model) override;
  void SetHistoryChangedFunc(std::function<void()> fn) override;

  // Returns the processor handed to the last SetLLMConfig. It is empty until one has been
  // installed.
  app::ProcessorPtr processor() const;
  std::function<void()> history_changed() const;

 private:
  // A lock separate from CallLog's, so reading the installed processor or callback never waits on
  // log readers.
  mutable std::mutex mu_;
  app::ProcessorPtr processor_;
  std::function<void()> history_changed_;
};

// A test arms the results with SetStartError, SetUpdateError and SetReplayResult, then the
// overrides report them to the code under test.
class RecordingWatchFolderManager final : public app::WatchFolderManager, public CallLog {
 public:
  base::Error Start() override;
  // Logged with the folder ids joined by commas.
  base::Error UpdateFolders(const std::vector<config::WatchFolder>& folders) override;
  watchfolders::ReplayResult ReplayFolder(std::string_view folder_id, std::string_view action,
                                          const processing::ReprocessSelectors& selectors,
                                          std::string_view model_ref,
                                          const filebatch::Reporter& reporter) override;
  void SetReprocessConfig(app::ProcessorPtr client, std::string default_prompt,
                          std::string provider, std::string model) override;
  void SetHistoryChangedFunc(std::function<void()> fn) override;
  base::Error Close() override;

  // The error stays armed for every later Start until it is set again.
  void SetStartError(base::Error err);
  void SetUpdateError(base::Error err);
  void SetReplayResult(watchfolders::ReplayResult result);
  // Returns the folders from the latest UpdateFolders as a copy.
  std::vector<config::WatchFolder> folders() const;
  std::function<void()> history_changed() const;

 private:
  mutable std::mutex mu_;
  // Default-constructed until a test sets them, which is the value Start and UpdateFolders then
  // report.
  base::Error start_err_, update_err_;
  // The canned result that ReplayFolder reports, whatever the folder, action or selectors.
  watchfolders::ReplayResult replay_;
  std::vector<config::WatchFolder> folders_;
  std::function<void()> history_changed_;
};

class RecordingSettingsService final : public app::SettingsService, public CallLog {
 public:
  void SetDictationControlFunc(ui::DictationControlFunc fn) override;
  void SetModeControlFunc(ui::ModeControlFunc fn) override;
  void SetCleanupStateFuncs(std::function<bool()> get,
                            std::function<base::Error(bool)> set) override;
  void SetHistoryChangedFunc(std::function<void()> fn) override;
  void SetHotkeyCaptureFunc(std::function<void(bool)> fn) override;
  void SetModeResolutionFunc(std::function<appmode::Resolution()> fn) override;
  void SetReprocessConfig(app::ProcessorPtr client, std::string default_prompt,
                          std::string provider, std::string model) override;
  void SetTranscribeFunc(ui::TranscribeFunc fn) override;
  void SetWatchFolderReplayFunc(ui::WatchFolderReplayFunc fn) override;
  base::Error OpenWindow() override;
  base::Error OpenWindowSection(std::string_view section) override;
  void Stop() override;

  void SetOpenError(base::Error err);

  // The installed functions (empty until set).
  struct Installed {
    ui::DictationControlFunc dictation;
    ui::ModeControlFunc mode;
    std::function<bool()> cleanup_get;
    std::function<base::Error(bool)> cleanup_set;
    std::function<void()> history_changed;
    std::function<void(bool)> hotkey_capture;
    std::function<appmode::Resolution()> resolution;
    ui::TranscribeFunc transcribe;
    ui::WatchFolderReplayFunc watch_replay;
    app::ProcessorPtr processor;
  };
  // Returns a snapshot of every function installed so far. Any setter that was never called leaves
  // its member empty.
  Installed installed() const;

 private:
  mutable std::mutex mu_;
  // Filled in piece by piece by the Set* overrides under mu_.
  Installed installed_;
  base::Error open_err_;
};

class RecordingOnboardingService final : public app::OnboardingService, public CallLog {
 public:
  // A test can pass any address. The value is fixed at construction and only ever returned by
  // url().
  explicit RecordingOnboardingService(std::string url = "http://127.0.0.1:1") : url_(std::move(url)) {}

  void SetCapturerToggleFunc(std::function<base::Error()> fn) override;
  void SetHotkeyCaptureFunc(std::function<void(bool)> fn) override;
  // Reads url_ without taking mu_, because url_ is const and never changes after construction.
  std::string url() const override { return url_; }
  base::Error OpenWindow() override;
  void Stop() override;

  void SetOpenError(base::Error err);
  // Hands back the function from SetCapturerToggleFunc, so a test can call it as the onboarding
  // window would.
  std::function<base::Error()> capturer_toggle() const;
  std::function<void(bool)> hotkey_capture() const;

 private:
  const std::string url_;
  mutable std::mutex mu_;
  std::function<base::Error()> toggle_;
  std::function<void(bool)> capture_;
  base::Error open_err_;
};

}  // namespace talvor::testing
