#pragma once

// `talvor mcp --install [client...]`: registers this executable's MCP server with MCP clients,
// by editing their JSON or TOML configuration files or through the `claude` tool. Runs once and
// starts no server.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/result.h"

namespace talvor::proc {
class Runner;
}

namespace talvor::mcp {

enum class installBackend {
  kJSON = 0,       // a JSON file with an `mcpServers` object
  kCodexTOML = 1,  // Codex's config.toml
  kClaudeCLI = 2,  // the `claude` command-line tool
};

// What one client's installation did: a detail line for the summary, or a skip.
struct installOutcome {
  std::string detail;
  bool skipped = false;
};

// The executable and the arguments a client starts it with.
struct installCommand {
  std::string command;
  std::vector<std::string> args;
};

struct installTarget {
  std::string ID;
  std::string DisplayName;
  installBackend Backend = installBackend::kJSON;
  std::vector<std::string> Candidates;  // "~" is the home directory; in order of preference
  base::json::Value Entry;              // the server entry template

  // `named`: client words were given on the command line ("all" included).
  base::Result<installOutcome> install(std::string_view home, const installCommand& cmd,
                                       bool named, proc::Runner& runner) const;
};

// The five clients, in the order they are installed.
const std::vector<installTarget>& supportedInstallTargets();

// Trimmed and lower-cased, with the accepted aliases mapped to their target id.
std::string normalizeInstallTarget(std::string_view word);

// No words: every target. Otherwise the named ones, each once, in the order of the words.
base::Result<std::vector<installTarget>> resolveInstallTargets(std::span<const std::string> words);

// The running executable (absolute, links not resolved) with the argument "mcp".
base::Result<installCommand> installCommandSpec();
// The rule behind it: a relative `reported` path loses a leading "./" and is joined to `start_dir`.
base::Result<installCommand> installCommandFrom(std::string_view reported, std::string_view start_dir);

std::string expandHomePath(std::string_view path, std::string_view home);
base::Result<std::string> chooseInstallPath(std::span<const std::string> candidates,
                                            std::string_view home);

// Creates the parent directories (0755) and writes the entry by back end.
base::Error installTargetConfig(const installTarget& target, std::string_view path,
                                const base::json::Value& entry);
base::Error installJSONConfig(std::string_view path, const base::json::Value& entry);
base::Error installCodexTOML(std::string_view path, const base::json::Value& entry);

// Configuration files are UTF-8 text: a command or argument that is not valid UTF-8 cannot be
// written faithfully into one and is refused.
base::Error checkEntryUTF8(std::string_view command, std::span<const std::string> args);

// The three-line (or two-line, without arguments) `[mcp_servers.talvor]` table. Fails on text
// that is not valid UTF-8, which a TOML file cannot hold.
base::Result<std::string> codexTOMLBlock(std::string_view command,
                                         std::span<const std::string> args);
// `content` with its talvor table replaced by `block`, or with `block` appended.
std::string replaceCodexBlock(std::string_view content, std::string_view block);
// A TOML basic string: "…" with TOML's escapes.
std::string tomlQuote(std::string_view s);

base::Result<installOutcome> installClaudeCodeCLI(const installCommand& cmd, bool named,
                                                  proc::Runner& runner);
bool looksLikeExistingMCPEntry(std::string_view output);

// Everything installClients needs from the process, so tests can run it in place.
struct installEnv {
  std::string home;
  installCommand command;
  proc::Runner* runner = nullptr;
};

// Installs into the targets the words select. `out` receives what goes to standard output,
// also when the run fails (the skipped list before "no client configuration was updated").
base::Error installClientsWith(std::span<const std::string> words, const installEnv& env,
                               std::string& out);

// The loop behind it, over targets already chosen.
base::Error installInto(std::span<const installTarget> targets, bool named, const installEnv& env,
                        std::string& out);

// The `--install` entry: home directory, executable and runner of this process; the summary on
// standard output. The caller prints a returned error.
base::Error installClients(std::span<const std::string> words);

}  // namespace talvor::mcp
