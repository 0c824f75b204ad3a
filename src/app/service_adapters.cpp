/*
 * Adapters that put the concrete batch, watch-folder, settings and onboarding servers behind the
 * runtime's service interfaces. Each constructor takes ownership of its server through a
 * unique_ptr. Each method forwards its arguments unchanged, moving strings and functions taken by
 * value, and returns the server's result as is. No method checks for null, so every adapter must
 * be built with a non-null service. The destructors are defined here, where the owned types are
 * complete, which unique_ptr needs at the point it deletes.
 */
#include "app/service_adapters.h"

#include <utility>

#include "onboarding/server.h"

namespace talvor::app {

// Takes ownership; every later call dereferences service_, so the pointer given must not be null.
FileBatchService::FileBatchService(std::unique_ptr<filebatch::Service> service)
    : service_(std::move(service)) {}
// Defined out of line so that filebatch::Service is a complete type where unique_ptr deletes it.
FileBatchService::~FileBatchService() = default;

// All four values are moved through, so the adapter keeps no copy of the LLM settings.
void FileBatchService::SetLLMConfig(ProcessorPtr client, std::string default_prompt,
                                    std::string provider, std::string model) {
  service_->SetLLMConfig(std::move(client), std::move(default_prompt), std::move(provider),
                         std::move(model));
}
void FileBatchService::SetHistoryChangedFunc(std::function<void()> fn) {
  service_->SetHistoryChangedFunc(std::move(fn));
}

// Takes ownership of the manager; manager() and every override dereference it without checking.
WatchFoldersManager::WatchFoldersManager(std::unique_ptr<watchfolders::Manager> manager)
    : manager_(std::move(manager)) {}
WatchFoldersManager::~WatchFoldersManager() = default;

// The manager's errors reach the caller as they are. In the run tests, a failed Start is only
// logged and start-up carries on.
base::Error WatchFoldersManager::Start() { return manager_->Start(); }
base::Error WatchFoldersManager::UpdateFolders(const std::vector<config::WatchFolder>& folders) {
  return manager_->UpdateFolders(folders);
}
// The reporter and selectors are passed by reference, so the manager sees the caller's objects for
// the duration of the call.
watchfolders::ReplayResult WatchFoldersManager::ReplayFolder(
    std::string_view folder_id, std::string_view action,
    const processing::ReprocessSelectors& selectors, std::string_view model_ref,
    const filebatch::Reporter& reporter) {
  return manager_->ReplayFolder(folder_id, action, selectors, model_ref, reporter);
}
void WatchFoldersManager::SetReprocessConfig(ProcessorPtr client, std::string default_prompt,
                                             std::string provider, std::string model) {
  manager_->SetReprocessConfig(std::move(client), std::move(default_prompt), std::move(provider),
                               std::move(model));
}
void WatchFoldersManager::SetHistoryChangedFunc(std::function<void()> fn) {
  manager_->SetHistoryChangedFunc(std::move(fn));
}
// Close is passed through once per call; the adapter keeps no closed flag of its own.
base::Error WatchFoldersManager::Close() { return manager_->Close(); }

// Takes ownership of the settings server; every method below dereferences it.
SettingsServerService::SettingsServerService(std::unique_ptr<ui::SettingsServer> server)
    : server_(std::move(server)) {}
SettingsServerService::~SettingsServerService() = default;

void SettingsServerService::SetDictationControlFunc(ui::DictationControlFunc fn) {
  server_->SetDictationControlFunc(std::move(fn));
}
void SettingsServerService::SetModeControlFunc(ui::ModeControlFunc fn) {
  server_->SetModeControlFunc(std::move(fn));
}
// The getter and setter are forwarded as a pair, and the server stores both.
void SettingsServerService::SetCleanupStateFuncs(std::function<bool()> get,
                                                 std::function<base::Error(bool)> set) {
  server_->SetCleanupStateFuncs(std::move(get), std::move(set));
}
void SettingsServerService::SetHistoryChangedFunc(std::function<void()> fn) {
  server_->SetHistoryChangedFunc(std::move(fn));
}
void SettingsServerService::SetHotkeyCaptureFunc(std::function<void(bool)> fn) {
  server_->SetHotkeyCaptureFunc(std::move(fn));
}
void SettingsServerService::SetModeResolutionFunc(std::function<appmode::Resolution()> fn) {
  server_->SetModeResolutionFunc(std::move(fn));
}
void SettingsServerService::SetReprocessConfig(ProcessorPtr client, std::string default_prompt,
                                               std::string provider, std::string model) {
  server_->SetReprocessConfig(std::move(client), std::move(default_prompt), std::move(provider),
                              std::move(model));
}
void SettingsServerService::SetTranscribeFunc(ui::TranscribeFunc fn) {
  server_->SetTranscribeFunc(std::move(fn));
}
void SettingsServerService::SetWatchFolderReplayFunc(ui::WatchFolderReplayFunc fn) {
  server_->SetWatchFolderReplayFunc(std::move(fn));
}
// Opens the window at the server's own address. The adapter test checks that the window receives
// that URL.
base::Error SettingsServerService::OpenWindow() { return server_->OpenWindow(); }
// The section is passed through untouched; per the adapter test, the server stores it trimmed as
// its pending section.
base::Error SettingsServerService::OpenWindowSection(std::string_view section) {
  return server_->OpenWindowSection(section);
}
// Stop returns nothing. In the adapter test it closes the window the server opened.
void SettingsServerService::Stop() { server_->Stop(); }

// onboarding::Server is only forward-declared in the header; this file includes its definition,
// which the forwarding calls and the destructor need.
OnboardingServerService::OnboardingServerService(std::unique_ptr<onboarding::Server> server)
    : server_(std::move(server)) {}
OnboardingServerService::~OnboardingServerService() = default;

void OnboardingServerService::SetCapturerToggleFunc(std::function<base::Error()> fn) {
  server_->SetCapturerToggleFunc(std::move(fn));
}
void OnboardingServerService::SetHotkeyCaptureFunc(std::function<void(bool)> fn) {
  server_->SetHotkeyCaptureFunc(std::move(fn));
}
// The interface's url() maps onto the server's URL().
std::string OnboardingServerService::url() const { return server_->URL(); }
base::Error OnboardingServerService::OpenWindow() { return server_->OpenWindow(); }
void OnboardingServerService::Stop() { server_->Stop(); }

}  // namespace talvor::app
