#pragma once

// Headless layers for frontmost-application tracking: a workspace whose front application the
// test sets and whose activations it fires, and a script runner with a reply per browser.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "appactivation/workspace.h"

namespace talvor::testing {

class FakeWorkspace final : public appactivation::Workspace {
 public:
  std::optional<appactivation::RunningApp> Frontmost() override;
  base::Error ObserveActivations(std::function<void(const appactivation::RunningApp&)> on_activate) override;

  void SetFront(std::optional<appactivation::RunningApp> app);
  // Makes `app` the front application and calls the observer on this thread.
  void Activate(const appactivation::RunningApp& app);
  // Runs once, inside the next Frontmost call, after the answer was read (for races).
  void OnNextFrontmost(std::function<void()> hook);
  // ObserveActivations fails with this error.
  void FailObserve(base::Error err);
  int observe_calls() const;
  int frontmost_calls() const;

 private:
  mutable std::mutex mu_;
  std::optional<appactivation::RunningApp> front_;
  std::function<void(const appactivation::RunningApp&)> observer_;
  std::function<void()> next_hook_;
  base::Error observe_err_;
  int observe_calls_ = 0;
  int frontmost_calls_ = 0;
};

class FakeScriptRunner final : public appactivation::ScriptRunner {
 public:
  // The reply to the tab script of `bundle_id`; without one, a reply with no result.
  void SetReply(const std::string& bundle_id, appactivation::ScriptReply reply);
  // A tab: success with the URL and the title.
  void SetTab(const std::string& bundle_id, const std::string& url, const std::string& title);
  // The system's refusal without Automation permission (-1743) and its message.
  void Deny(const std::string& bundle_id, const std::string& message);

  appactivation::ScriptReply Run(std::string_view script) override;
  std::vector<std::string> scripts() const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, appactivation::ScriptReply> replies_;
  std::vector<std::string> scripts_;
};

}  // namespace talvor::testing
