// The Claude Code client, configured through its own `claude` tool at user scope.

#include <string>
#include <vector>

#include "base/strings.h"
#include "mcp/install.h"
#include "proc/proc.h"
#include "proc/runner.h"

namespace talvor::mcp {
namespace {

// Reported as a skip when the client was not named, and as an error when it was.
constexpr std::string_view kNotFound = "claude CLI not found in PATH";
constexpr std::string_view kExisting = "existing user-scope MCP entry detected; left unchanged";

}  // namespace

// Case and surrounding space are ignored, so output such as "Entry Already Exists\n" counts as an
// existing entry.
bool looksLikeExistingMCPEntry(std::string_view output) {
  const std::string text = base::ToLower(base::TrimSpace(output));
  return base::Contains(text, "already exists") || base::Contains(text, "already configured");
}

base::Result<installOutcome> installClaudeCodeCLI(const installCommand& cmd, bool named,
                                                  proc::Runner& runner) {
  if (!runner.LookPath("claude").ok()) {
    if (named) return base::NewError(std::string(kNotFound));
    return installOutcome{.detail = std::string(kNotFound), .skipped = true};
  }
  // Run quietly; a failure or empty output only means no entry was found, and the install goes on
  // to `add`.
  proc::Completion get = proc::QuietCombinedOutput("claude", {"mcp", "get", "talvor"}, runner);
  if (!get.err && !base::TrimSpace(get.output).empty()) {
    return installOutcome{.detail = std::string(kExisting)};
  }
  // The command and its arguments follow `--`, the usual end-of-options marker, so they are not
  // read as options of `add`.
  std::vector<std::string> add = {"mcp", "add", "--scope", "user", "talvor", "--", cmd.command};
  add.insert(add.end(), cmd.args.begin(), cmd.args.end());
  proc::Completion added = proc::CombinedOutput("claude", add, runner);
  if (!added.err) return installOutcome{.detail = "user scope via claude CLI"};
  const std::string_view output = base::TrimSpace(added.output);
  // A failed `add` that reports an existing entry counts as success with the entry left unchanged.
  if (looksLikeExistingMCPEntry(output)) return installOutcome{.detail = std::string(kExisting)};
  // With no output to explain the failure, the runner's own error is returned; otherwise the
  // trimmed output becomes the message.
  if (output.empty()) return added.err;
  return base::NewError(std::string(output));
}

}  // namespace talvor::mcp
