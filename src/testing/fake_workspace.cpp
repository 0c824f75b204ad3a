/*
 * Headless workspace and script-runner fakes whose state a test sets and inspects, each guarded by
 * its own mutex. FakeWorkspace answers Frontmost with the stored front app and runs a one-shot
 * hook after reading it, while Activate replaces the front app and then calls the registered
 * observer. Hooks and observers run after the lock is released, so they may call back into the
 * fake. FakeScriptRunner logs every script it runs and answers with the reply stored under the
 * first quoted text in that script.
 */
#include "testing/fake_workspace.h"

namespace talvor::testing {

std::optional<appactivation::RunningApp> FakeWorkspace::Frontmost() {
  std::optional<appactivation::RunningApp> answer;
  std::function<void()> hook;
  {
    std::lock_guard lock(mu_);
    ++frontmost_calls_;
    answer = front_;
    // Clearing the slot after the move makes the hook run for one Frontmost call only, however
    // many calls follow.
    hook = std::move(next_hook_);
    next_hook_ = nullptr;
  }
  // Runs after the answer was read and outside the lock, so the hook may call SetFront or
  // OnNextFrontmost without deadlocking on mu_.
  if (hook) hook();
  return answer;
}

void FakeWorkspace::OnNextFrontmost(std::function<void()> hook) {
  std::lock_guard lock(mu_);
  next_hook_ = std::move(hook);
}

base::Error FakeWorkspace::ObserveActivations(std::function<void(const appactivation::RunningApp&)> on_activate) {
  std::lock_guard lock(mu_);
  ++observe_calls_;
  // With an error set, the call still counts but any earlier observer is kept and the new one is
  // dropped.
  if (observe_err_) return observe_err_;
  observer_ = std::move(on_activate);
  return {};
}

void FakeWorkspace::SetFront(std::optional<appactivation::RunningApp> app) {
  std::lock_guard lock(mu_);
  front_ = std::move(app);
}

void FakeWorkspace::Activate(const appactivation::RunningApp& app) {
  std::function<void(const appactivation::RunningApp&)> observer;
  {
    std::lock_guard lock(mu_);
    front_ = app;
    // A copy is called outside the lock, so the observer may call Frontmost or Activate from
    // inside the callback.
    observer = observer_;
  }
  if (observer) observer(app);
}

void FakeWorkspace::FailObserve(base::Error err) {
  std::lock_guard lock(mu_);
  observe_err_ = std::move(err);
}

int FakeWorkspace::observe_calls() const {
  std::lock_guard lock(mu_);
  return observe_calls_;
}

int FakeWorkspace::frontmost_calls() const {
  std::lock_guard lock(mu_);
  return frontmost_calls_;
}

void FakeScriptRunner::SetReply(const std::string& bundle_id, appactivation::ScriptReply reply) {
  std::lock_guard lock(mu_);
  replies_[bundle_id] = std::move(reply);
}

void FakeScriptRunner::SetTab(const std::string& bundle_id, const std::string& url, const std::string& title) {
  appactivation::ScriptReply reply;
  reply.has_result = true;
  reply.items = {url, title};
  SetReply(bundle_id, std::move(reply));
}

void FakeScriptRunner::Deny(const std::string& bundle_id, const std::string& message) {
  appactivation::ScriptReply reply;
  reply.failed = true;
  reply.brief_message = message;
  reply.full_message = message;
  reply.error_number = -1743;
  SetReply(bundle_id, std::move(reply));
}

appactivation::ScriptReply FakeScriptRunner::Run(std::string_view script) {
  std::lock_guard lock(mu_);
  // Recorded before matching, so scripts with no quoted id or no stored reply appear in scripts()
  // too.
  scripts_.emplace_back(script);
  // The bundle id is the first quoted text: tell application id "<id>"
  const auto open = script.find('"');
  // Without an opening quote, close stays npos and the next line returns the empty reply.
  const auto close = open == std::string_view::npos ? open : script.find('"', open + 1);
  if (close == std::string_view::npos) return {};
  // For tell application id "a.b" the text between the two quotes, a.b, is the key; a
  // default-constructed reply comes back when no reply is stored under it.
  auto it = replies_.find(std::string(script.substr(open + 1, close - open - 1)));
  if (it == replies_.end()) return {};
  return it->second;
}

std::vector<std::string> FakeScriptRunner::scripts() const {
  std::lock_guard lock(mu_);
  return scripts_;
}

}  // namespace talvor::testing
