#pragma once

// Windows as browser tabs, where no web view exists. Each opening asks the service for a
// one-time launch URL, writes it into a small private launch file and has the system open that
// file, so only the file's path ever appears on a command line. A browser cannot be told to
// raise a tab, so every opening opens a new one; closing and the activation policy do nothing.

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "base/duration.h"
#include "base/result.h"
#include "proc/runner.h"
#include "windowing/windows.h"

namespace talvor::windowing {

// Gives a one-time URL that opens the page ("http://127.0.0.1:<port>/?launch=<code>").
using LaunchIssuer = std::function<base::Result<std::string>()>;

inline constexpr base::Duration kLaunchFileLifetime{120 * base::kSecond.ns};

// The launch file: no referrer, a refresh to the URL and a plain link to it.
std::string LaunchFileHTML(std::string_view launch_url);

// Removes settings-*.html and onboarding-*.html files in `dir` last changed more than 120 s ago.
void SweepLaunchFiles(const std::string& dir);

class BrowserWindowBackend final : public WindowBackend {
 public:
  // Launch files go to "<data_dir>/launch" (0700, files 0600); stale ones are swept at once.
  explicit BrowserWindowBackend(std::string data_dir, proc::Runner& runner = proc::SystemRunner());

  // Registered by the services when they start. Thread-safe.
  void SetLaunchIssuer(WindowKind kind, LaunchIssuer issuer);

  std::string launch_dir() const { return launch_dir_; }

  void SetActivationPolicy(ActivationPolicy) override {}
  void ActivateIgnoringOtherApps() override {}
  bool AppIsActive() override { return false; }
  void HideApp() override {}
  void CreateWindow(WindowKind, const WindowParams&) override {}
  // A tab cannot be seen from here: every opening loads.
  bool IsVisible(WindowKind) override { return false; }
  std::string CurrentURL(WindowKind) override { return {}; }
  void Load(WindowKind kind, const LoadRequest& request) override;
  void Present(WindowKind) override {}
  void Close(WindowKind) override {}

 private:
  base::Error OpenTab(WindowKind kind, std::string_view section);

  std::string launch_dir_;
  proc::Runner& runner_;
  std::mutex mu_;
  std::map<WindowKind, LaunchIssuer> issuers_;
};

}  // namespace talvor::windowing
