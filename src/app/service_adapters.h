/*
 * Each adapter declared here implements one interface from services.h and owns its concrete
 * service through a unique_ptr. Every destructor is declared rather than defaulted inline, so the
 * header needs only a forward declaration of onboarding::Server.
 */
#pragma once

// The real services behind the runtime's interfaces (services.h). Each adapter owns its
// service and hands the service itself out for the few callers that need more of it (the
// watched-folder manager runs its batches on the batch service).

#include <memory>

#include "app/services.h"

namespace talvor::onboarding {
// A forward declaration is enough because this header names Server only through a unique_ptr and a
// returned reference.
class Server;
}

namespace talvor::app {

// Adapts filebatch::Service to BatchService.
class FileBatchService final : public BatchService {
 public:
  explicit FileBatchService(std::unique_ptr<filebatch::Service> service);
  ~FileBatchService() override;
  void SetLLMConfig(ProcessorPtr client, std::string default_prompt, std::string provider,
                    std::string model) override;
  void SetHistoryChangedFunc(std::function<void()> fn) override;
  // A reference to the owned service for callers that need more than the interface. It stays valid
  // only while the adapter lives.
  filebatch::Service& service() { return *service_; }

 private:
  std::unique_ptr<filebatch::Service> service_;
};

// Plural "Folders", unlike the WatchFolderManager interface it implements.
class WatchFoldersManager final : public WatchFolderManager {
 public:
  explicit WatchFoldersManager(std::unique_ptr<watchfolders::Manager> manager);
  ~WatchFoldersManager() override;
  base::Error Start() override;
  base::Error UpdateFolders(const std::vector<config::WatchFolder>& folders) override;
  watchfolders::ReplayResult ReplayFolder(std::string_view folder_id, std::string_view action,
                                          const processing::ReprocessSelectors& selectors,
                                          std::string_view model_ref,
                                          const filebatch::Reporter& reporter) override;
  void SetReprocessConfig(ProcessorPtr client, std::string default_prompt, std::string provider,
                          std::string model) override;
  void SetHistoryChangedFunc(std::function<void()> fn) override;
  base::Error Close() override;
  // Exposes the owned manager by reference; it lives exactly as long as this adapter.
  watchfolders::Manager& manager() { return *manager_; }

 private:
  std::unique_ptr<watchfolders::Manager> manager_;
};

class SettingsServerService final : public SettingsService {
 public:
  explicit SettingsServerService(std::unique_ptr<ui::SettingsServer> server);
  ~SettingsServerService() override;
  void SetDictationControlFunc(ui::DictationControlFunc fn) override;
  void SetModeControlFunc(ui::ModeControlFunc fn) override;
  void SetCleanupStateFuncs(std::function<bool()> get,
                            std::function<base::Error(bool)> set) override;
  void SetHistoryChangedFunc(std::function<void()> fn) override;
  void SetHotkeyCaptureFunc(std::function<void(bool)> fn) override;
  void SetModeResolutionFunc(std::function<appmode::Resolution()> fn) override;
  void SetReprocessConfig(ProcessorPtr client, std::string default_prompt, std::string provider,
                          std::string model) override;
  void SetTranscribeFunc(ui::TranscribeFunc fn) override;
  void SetWatchFolderReplayFunc(ui::WatchFolderReplayFunc fn) override;
  base::Error OpenWindow() override;
  base::Error OpenWindowSection(std::string_view section) override;
  void Stop() override;
  // The owned settings server, for callers that need members the interface does not offer.
  ui::SettingsServer& server() { return *server_; }

 private:
  std::unique_ptr<ui::SettingsServer> server_;
};

class OnboardingServerService final : public OnboardingService {
 public:
  explicit OnboardingServerService(std::unique_ptr<onboarding::Server> server);
  ~OnboardingServerService() override;
  void SetCapturerToggleFunc(std::function<base::Error()> fn) override;
  void SetHotkeyCaptureFunc(std::function<void(bool)> fn) override;
  std::string url() const override;
  base::Error OpenWindow() override;
  void Stop() override;
  // The owned onboarding server, valid for the adapter's lifetime.
  onboarding::Server& server() { return *server_; }

 private:
  std::unique_ptr<onboarding::Server> server_;
};

}  // namespace talvor::app
