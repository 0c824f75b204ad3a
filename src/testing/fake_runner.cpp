/*
 * Start and Run each append a Call to one list under the mutex before answering: Start with the
 * configured error, Run through the handler. LookPath resolves names from the executable map, and
 * the setters may change any of this state at any time.
 */
#include "testing/fake_runner.h"

#include "base/quote.h"

namespace talvor::testing {

void FakeRunner::SetHandler(Handler handler) {
  std::lock_guard lock(mu_);
  handler_ = std::move(handler);
}

void FakeRunner::SetStartError(base::Error err) {
  std::lock_guard lock(mu_);
  start_error_ = std::move(err);
}

void FakeRunner::AddExecutable(const std::string& name, const std::string& path) {
  std::lock_guard lock(mu_);
  executables_[name] = path;
}

std::vector<FakeRunner::Call> FakeRunner::calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

base::Result<std::string> FakeRunner::LookPath(std::string_view name) const {
  std::lock_guard lock(mu_);
  // A bare name is a key lookup. A name containing '/' must equal a registered path exactly, so
  // "/usr/bin/xclip" is found after AddExecutable("xclip", "/usr/bin/xclip").
  if (name.find('/') == std::string_view::npos) {
    if (auto it = executables_.find(name); it != executables_.end()) return it->second;
  } else {
    for (const auto& [n, path] : executables_) {
      if (path == name) return path;
    }
  }
  return base::NewError("exec: " + base::Quote(name) + ": executable file not found in $PATH");
}

// Both Start and Run call this with mu_ held.
void FakeRunner::Record(const proc::Invocation& inv, bool started) {
  Call call;
  call.argv.reserve(inv.args.size() + 1);
  call.argv.push_back(inv.command);
  call.argv.insert(call.argv.end(), inv.args.begin(), inv.args.end());
  call.input = inv.input;
  call.capture = inv.capture;
  call.started = started;
  calls_.push_back(std::move(call));
}

base::Error FakeRunner::Start(const proc::Invocation& inv) {
  std::lock_guard lock(mu_);
  Record(inv, true);
  return start_error_;
}

proc::Completion FakeRunner::Run(const proc::Invocation& inv) {
  Handler handler;
  {
    std::lock_guard lock(mu_);
    Record(inv, false);
    handler = handler_;
  }
  // The handler is copied under the lock and called outside it, so it may call calls() or the
  // setters; with no handler, a default Completion is returned.
  if (!handler) return {};
  return handler(inv);
}

}  // namespace talvor::testing
