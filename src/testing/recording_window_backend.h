#pragma once

// A window layer that shows nothing: it keeps each window's visibility and page, records every
// call (loads with their headers), and records the URLs handed to the system.

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "windowing/web_policy.h"
#include "windowing/windows.h"

namespace talvor::testing {

class RecordingWindowBackend final : public windowing::WindowBackend {
 public:
  struct LoadCall {
    windowing::WindowKind kind;
    windowing::LoadRequest request;
  };

  // Close notices go to `windows` (set it before closing anything).
  void Attach(windowing::Windows* windows) { windows_ = windows; }
  // The user closes the window with its close button.
  void UserCloses(windowing::WindowKind kind);

  void SetActivationPolicy(windowing::ActivationPolicy policy) override;
  void ActivateIgnoringOtherApps() override;
  bool AppIsActive() override { return active_; }
  void HideApp() override;
  void CreateWindow(windowing::WindowKind kind, const windowing::WindowParams& params) override;
  bool IsVisible(windowing::WindowKind kind) override { return visible_[kind]; }
  std::string CurrentURL(windowing::WindowKind kind) override { return url_[kind]; }
  void Load(windowing::WindowKind kind, const windowing::LoadRequest& request) override;
  void Present(windowing::WindowKind kind) override;
  void Close(windowing::WindowKind kind) override;

  windowing::ActivationPolicy policy() const { return policy_; }
  const std::vector<LoadCall>& loads() const { return loads_; }
  int creates() const { return creates_; }
  int hides() const { return hides_; }
  const std::map<windowing::WindowKind, windowing::WindowParams>& params() const { return params_; }

  // An opener that records what it is handed and answers `opens`.
  windowing::URLOpener Opener(bool opens = true);
  std::vector<std::string> handed_out() const;

 private:
  windowing::Windows* windows_ = nullptr;
  windowing::ActivationPolicy policy_ = windowing::ActivationPolicy::kAccessory;
  bool active_ = false;
  int creates_ = 0;
  int hides_ = 0;
  std::map<windowing::WindowKind, bool> visible_;
  std::map<windowing::WindowKind, std::string> url_;
  std::map<windowing::WindowKind, windowing::WindowParams> params_;
  std::vector<LoadCall> loads_;
  mutable std::mutex handed_mu_;
  std::vector<std::string> handed_;
};

}  // namespace talvor::testing
