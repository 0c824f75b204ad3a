/*
 * Implements the platform layer for builds without a display. The workspace reports no frontmost
 * application and accepts an activation callback without ever calling it, and every script run
 * fails with a fixed message. Each accessor returns one function-local static.
 */
#include "appactivation/workspace.h"

namespace talvor::appactivation {
namespace {

class HeadlessWorkspace final : public Workspace {
 public:
  std::optional<RunningApp> Frontmost() override { return std::nullopt; }
  base::Error ObserveActivations(std::function<void(const RunningApp&)>) override { return {}; }
};

class NoScripts final : public ScriptRunner {
 public:
  ScriptReply Run(std::string_view) override {
    ScriptReply reply;
    reply.failed = true;
    reply.brief_message = "AppleScript is not available on this platform";
    // The full message repeats the brief one, so callers reading either field see the same text.
    reply.full_message = reply.brief_message;
    return reply;
  }
};

}  // namespace

Workspace& SystemWorkspace() {
  static HeadlessWorkspace workspace;
  return workspace;
}

ScriptRunner& SystemScriptRunner() {
  static NoScripts runner;
  return runner;
}

}  // namespace talvor::appactivation
