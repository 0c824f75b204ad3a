/*
 * Installs this program as an MCP server entry in the configuration of several supported clients.
 * Client words are normalized and resolved against a fixed target table. The executable path comes
 * from /proc/self/exe and is made absolute. Each target either writes its entry to a JSON or Codex
 * TOML file at the best candidate path, or goes through the Claude Code CLI using a process
 * runner. installClients gathers home, command and runner, installInto runs the targets in order
 * and stops at the first failure, and the report is written to stdout even when an error is
 * returned.
 */
#include "mcp/install.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "base/filepath.h"
#include "base/oserror.h"
#include "base/quote.h"
#include "base/strings.h"
#include "base/user_dirs.h"
#include "proc/runner.h"
#include "store/private_files.h"

namespace talvor::mcp {
namespace {

namespace fp = base::filepath;

// Permission bits passed to MkdirAll when creating a config file's parent directory.
constexpr mode_t kConfigDirMode = 0755;

// Base entry for file-backed targets; install later overwrites "command", and "args" when
// non-empty, with the resolved executable.
base::json::Value EntryTemplate() {
  return base::json::Value{{"command", "talvor"}, {"args", base::json::Value::array({"mcp"})}};
}

installTarget Target(std::string id, std::string name, installBackend backend,
                     std::vector<std::string> candidates) {
  installTarget t;
  t.ID = std::move(id);
  t.DisplayName = std::move(name);
  t.Backend = backend;
  t.Candidates = std::move(candidates);
  // Claude CLI targets get no template, so install starts their entry from an empty object.
  if (backend != installBackend::kClaudeCLI) t.Entry = EntryTemplate();
  return t;
}

bool IsDir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

const std::vector<installTarget>& supportedInstallTargets() {
  // Built once on first call; this order is the order in which "all" installs and reports targets.
  static const std::vector<installTarget> targets = {
      Target("claude", "Claude Desktop", installBackend::kJSON,
             {"~/Library/Application Support/Claude/claude_desktop_config.json"}),
      Target("claude-code", "Claude Code", installBackend::kClaudeCLI, {}),
      Target("cursor", "Cursor", installBackend::kJSON, {"~/.cursor/mcp.json"}),
      Target("windsurf", "Windsurf", installBackend::kJSON,
             {"~/.codeium/windsurf/mcp_config.json", "~/.codeium/mcp_config.json"}),
      Target("codex", "Codex", installBackend::kCodexTOML,
             {"~/.codex/config.toml", "~/.config/codex/config.toml"}),
  };
  return targets;
}

std::string normalizeInstallTarget(std::string_view word) {
  std::string w = base::ToLower(base::TrimSpace(word));
  if (w == "claude-desktop" || w == "claude_desktop") return "claude";
  if (w == "claudecode") return "claude-code";
  return w;
}

base::Result<std::vector<installTarget>> resolveInstallTargets(
    std::span<const std::string> words) {
  const std::vector<installTarget>& all = supportedInstallTargets();
  if (words.empty()) return all;
  std::vector<installTarget> chosen;
  for (const std::string& word : words) {
    std::string id = normalizeInstallTarget(word);
    // An empty word or "all" anywhere returns every target, but only if no earlier word failed:
    // ["all","bogus"] yields all targets, while ["bogus","all"] errors on "bogus".
    if (id.empty() || id == "all") return all;
    const installTarget* found = nullptr;
    for (const installTarget& t : all) {
      if (t.ID == id) found = &t;
    }
    if (!found) {
      std::vector<std::string> ids;
      for (const installTarget& t : all) ids.push_back(t.ID);
      // The message quotes the word as typed, not its normalized form.
      return base::NewError("unsupported client " + base::Quote(word) +
                            " (supported: " + base::Join(ids, ", ") + ")");
    }
    bool seen = false;
    // Words that normalize to the same id, such as "claude" and "claude-desktop", produce one
    // target, kept in first-seen order.
    for (const installTarget& t : chosen) seen = seen || t.ID == id;
    if (!seen) chosen.push_back(*found);
  }
  return chosen;
}

base::Result<installCommand> installCommandFrom(std::string_view reported,
                                                std::string_view start_dir) {
  std::string path(reported);
  if (path.empty()) {
    return base::Errorf("resolve executable path: {}",
                        base::NewError("cannot find executable path"));
  }
  // A relative path is joined to the start directory: "./bin/talvor" with "/home/u" becomes
  // "/home/u/bin/talvor".
  if (!fp::IsAbs(path)) {
    if (base::HasPrefix(path, "./")) path.erase(0, 2);
    if (start_dir.empty()) {
      return base::Errorf("resolve executable path: {}",
                          base::NewError("cannot find executable path"));
    }
    path = fp::Join(start_dir, path);
  }
  return installCommand{.command = std::move(path), .args = {"mcp"}};
}

base::Result<installCommand> installCommandSpec() {
  std::string reported(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", reported.data(), reported.size());
  // A readlink failure (-1) or a result that fills the whole buffer and may be truncated both give
  // an empty path, which installCommandFrom rejects.
  reported.resize(n > 0 && static_cast<std::size_t>(n) < reported.size() ? n : 0);
  // The kernel marks an executable replaced since it started; the name is still the one to run.
  constexpr std::string_view kDeleted = " (deleted)";
  if (base::HasSuffix(reported, kDeleted)) reported.resize(reported.size() - kDeleted.size());
  std::string cwd(4096, '\0');
  // If getcwd fails, cwd is cleared; otherwise the resize below trims it to the NUL-terminated
  // directory name.
  if (::getcwd(cwd.data(), cwd.size()) == nullptr) cwd.clear();
  cwd.resize(std::char_traits<char>::length(cwd.c_str()));
  return installCommandFrom(reported, cwd);
}

std::string expandHomePath(std::string_view path, std::string_view home) {
  // Only a bare "~" or a leading "~/" is expanded; "~user/x" is returned unchanged.
  if (path == "~") return std::string(home);
  if (base::HasPrefix(path, "~/")) return fp::Join(home, path.substr(2));
  return std::string(path);
}

base::Result<std::string> chooseInstallPath(std::span<const std::string> candidates,
                                            std::string_view home) {
  if (candidates.empty()) return base::NewError("no candidate paths configured");
  std::vector<std::string> expanded;
  for (const std::string& c : candidates) expanded.push_back(expandHomePath(c, home));
  // Preference order: the first candidate that already exists, then the first whose parent
  // directory exists, then the first candidate. For Windsurf with only ~/.codeium present, this
  // picks ~/.codeium/mcp_config.json.
  for (const std::string& p : expanded) {
    if (Exists(p)) return p;
  }
  for (const std::string& p : expanded) {
    if (IsDir(fp::Dir(p))) return p;
  }
  return expanded.front();
}

base::Error installTargetConfig(const installTarget& target, std::string_view path,
                                const base::json::Value& entry) {
  // The parent directory is created before the backend is checked, so it is created even when the
  // backend is rejected.
  TALVOR_RETURN_IF_ERROR(store::MkdirAll(fp::Dir(path), kConfigDirMode));
  switch (target.Backend) {
    case installBackend::kJSON:
      return installJSONConfig(path, entry);
    case installBackend::kCodexTOML:
      return installCodexTOML(path, entry);
    case installBackend::kClaudeCLI:
      break;
  }
  return base::NewError("unsupported install backend");
}

base::Result<installOutcome> installTarget::install(std::string_view home,
                                                    const installCommand& cmd, bool named,
                                                    proc::Runner& runner) const {
  // A null Entry, as on Claude CLI targets, starts from an empty object; the command always
  // replaces the template's.
  base::json::Value entry = Entry.is_object() ? Entry : base::json::Value::object();
  entry["command"] = cmd.command;
  // Empty args leave the template's ["mcp"] in place.
  if (!cmd.args.empty()) entry["args"] = cmd.args;
  switch (Backend) {
    case installBackend::kJSON:
    case installBackend::kCodexTOML: {
      TALVOR_ASSIGN_OR_RETURN(std::string path, chooseInstallPath(Candidates, home));
      TALVOR_RETURN_IF_ERROR(installTargetConfig(*this, path, entry));
      return installOutcome{.detail = path};
    }
    case installBackend::kClaudeCLI:
      return installClaudeCodeCLI(cmd, named, runner);
  }
  return base::NewError("unsupported install backend");
}

base::Error installClientsWith(std::span<const std::string> words, const installEnv& env,
                               std::string& out) {
  TALVOR_ASSIGN_OR_RETURN(std::vector<installTarget> targets, resolveInstallTargets(words));
  // named is true exactly when the user listed clients explicitly.
  return installInto(targets, !words.empty(), env, out);
}

base::Error installInto(std::span<const installTarget> targets, bool named, const installEnv& env,
                        std::string& out) {
  std::vector<std::string> configured;
  std::vector<std::string> skipped;
  for (const installTarget& t : targets) {
    base::Result<installOutcome> r = t.install(env.home, env.command, named, *env.runner);
    // Returns on the first failure. Targets already installed stay changed, but nothing is
    // appended to out for them, because out is only written after the loop.
    if (!r.ok()) return base::Errorf("{}: {}", t.DisplayName, r.error());
    std::string line = t.DisplayName + ":\n  " + r->detail;
    (r->skipped ? skipped : configured).push_back(std::move(line));
  }
  if (!configured.empty()) {
    out += "Talvor MCP server added to:\n" + base::Join(configured, "\n") + "\n";
  }
  if (!skipped.empty()) {
    if (!configured.empty()) out += "\n";
    out += "Skipped:\n" + base::Join(skipped, "\n") + "\n";
  }
  // Fails only when every target was skipped; partial success returns no error.
  if (configured.empty() && !skipped.empty()) {
    return base::NewError("no client configuration was updated");
  }
  out += "\nRestart the affected client(s) to apply.\n";
  return {};
}

base::Error installClients(std::span<const std::string> words) {
  TALVOR_ASSIGN_OR_RETURN(std::string home, base::UserHomeDir());
  TALVOR_ASSIGN_OR_RETURN(installCommand cmd, installCommandSpec());
  installEnv env{
      .home = std::move(home), .command = std::move(cmd), .runner = &proc::SystemRunner()};
  std::string out;
  base::Error err = installClientsWith(words, env, out);
  // The report is printed even when err is set.
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  return err;
}

}  // namespace talvor::mcp
