#pragma once

// What the runtime holds of the batch service, the watched-folder manager and the settings and
// onboarding services: only the operations it calls, so the menu wiring and the configuration
// changes can be tested against recording doubles. service_adapters.h puts the real services
// behind them. Every operation may be called from any worker; the services guard themselves.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/llm_setup.h"
#include "appmode/resolution.h"
#include "base/error.h"
#include "config/runtime.h"
#include "filebatch/service.h"
#include "processing/reprocess.h"
#include "ui/job_funcs.h"
#include "ui/settings_server.h"
#include "watchfolders/manager.h"

namespace talvor::app {

class BatchService {
 public:
  virtual ~BatchService() = default;
  // Replaces the clean-up processor, default prompt, provider and model as one unit.
  virtual void SetLLMConfig(ProcessorPtr client, std::string default_prompt, std::string provider,
                            std::string model) = 0;
  // Called after every history entry a batch stores.
  virtual void SetHistoryChangedFunc(std::function<void()> fn) = 0;
};

class WatchFolderManager {
 public:
  virtual ~WatchFolderManager() = default;
  virtual base::Error Start() = 0;
  virtual base::Error UpdateFolders(const std::vector<config::WatchFolder>& folders) = 0;
  // Re-runs the folder's saved entries on the caller's worker.
  virtual watchfolders::ReplayResult ReplayFolder(std::string_view folder_id,
                                                  std::string_view action,
                                                  const processing::ReprocessSelectors& selectors,
                                                  std::string_view model_ref,
                                                  const filebatch::Reporter& reporter) = 0;
  virtual void SetReprocessConfig(ProcessorPtr client, std::string default_prompt,
                                  std::string provider, std::string model) = 0;
  virtual void SetHistoryChangedFunc(std::function<void()> fn) = 0;
  virtual base::Error Close() = 0;
};

class SettingsService {
 public:
  virtual ~SettingsService() = default;
  virtual void SetDictationControlFunc(ui::DictationControlFunc fn) = 0;
  virtual void SetModeControlFunc(ui::ModeControlFunc fn) = 0;
  virtual void SetCleanupStateFuncs(std::function<bool()> get,
                                    std::function<base::Error(bool)> set) = 0;
  virtual void SetHistoryChangedFunc(std::function<void()> fn) = 0;
  virtual void SetHotkeyCaptureFunc(std::function<void(bool capturing)> fn) = 0;
  virtual void SetModeResolutionFunc(std::function<appmode::Resolution()> fn) = 0;
  virtual void SetReprocessConfig(ProcessorPtr client, std::string default_prompt,
                                  std::string provider, std::string model) = 0;
  virtual void SetTranscribeFunc(ui::TranscribeFunc fn) = 0;
  virtual void SetWatchFolderReplayFunc(ui::WatchFolderReplayFunc fn) = 0;
  // Opens or brings forward the settings window at the service's address with its token.
  virtual base::Error OpenWindow() = 0;
  // The same, showing `section` when it is not blank.
  virtual base::Error OpenWindowSection(std::string_view section) = 0;
  virtual void Stop() = 0;
};

class OnboardingService {
 public:
  virtual ~OnboardingService() = default;
  virtual void SetCapturerToggleFunc(std::function<base::Error()> fn) = 0;
  virtual void SetHotkeyCaptureFunc(std::function<void(bool capturing)> fn) = 0;
  // The service's loopback address.
  virtual std::string url() const = 0;
  // Opens or refocuses the onboarding window at url().
  virtual base::Error OpenWindow() = 0;
  virtual void Stop() = 0;
};

}  // namespace talvor::app
