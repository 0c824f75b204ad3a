/*
 * Shared helpers for the CLI commands: flushed writes to the IO streams, finding and loading the
 * config, and choosing where command text comes from. They also resolve the mode, the clean-up
 * switch and processing options from the config plus state.json. Helpers that fail report to
 * io.err themselves and return nullopt, nullptr or 1, so callers only need to return 1.
 * resolveLLMSetup and stdinIsTerminal are assignable globals that the functions here call.
 */
#include "cli/common.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "base/filepath.h"
#include "base/oserror.h"
#include "base/quote.h"
#include "base/strings.h"
#include "config/datadir.h"
#include "config/state.h"
#include "history/open_db.h"
#include "mode/manager.h"
#include "processing/packages.h"

namespace talvor::cli {

// Marks errors whose message was already printed; printFamilyError matches it with base::Is so
// they are not printed twice.
const base::Error kErrReported = base::NewError("error already reported");

int printFamilyError(IO& io, const base::Error& err) {
  if (!err) return 0;
  if (!base::Is(err, kErrReported)) Write(io.err, fmt::format("error: {}\n", err));
  return 1;
}

void Write(std::FILE* f, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), f);
  std::fflush(f);
}

// Creates or truncates path; perm applies only when the file is created. The loop retries on EINTR
// and resumes after short writes until every byte is written. close is checked too, but an earlier
// write error takes precedence.
base::Error WriteFileAt(const std::string& path, std::string_view data, unsigned perm) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, perm);
  if (fd < 0) return base::PathError("open", path, errno);
  base::Error err;
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      err = base::PathError("write", path, errno);
      break;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0 && !err) err = base::PathError("close", path, errno);
  return err;
}

std::optional<std::string> defaultConfigPath(IO& io) {
  auto path = config::PrepareDefaultStorage();
  if (!path) {
    Write(io.err, fmt::format("error: cannot prepare app storage: {}\n", path.error()));
    return std::nullopt;
  }
  return std::move(*path);
}

// An explicit path's directory is taken without touching disk; only the default path prepares
// storage.
std::optional<std::string> configDir(IO& io, const std::string& config_path) {
  if (!config_path.empty()) return base::filepath::Dir(config_path);
  auto def = defaultConfigPath(io);
  if (!def) return std::nullopt;
  return base::filepath::Dir(*def);
}

std::unique_ptr<config::Manager> mustLoadConfig(IO& io, std::string_view path) {
  std::string p(path);
  if (p.empty()) {
    auto def = defaultConfigPath(io);
    if (!def) return nullptr;
    p = std::move(*def);
  }
  auto cfg = config::Manager::Load(p);
  if (!cfg) {
    Write(io.err, fmt::format("error: load config: {}\n", cfg.error()));
    return nullptr;
  }
  return std::move(*cfg);
}

void warnIfConfigFallback(IO& io, const config::Manager& cfg) {
  const std::string msg = cfg.Status().message;
  if (!msg.empty()) Write(io.err, msg + "\n");
}

int fatalHistoryOpen(IO& io, std::string_view prefix, const base::Error& err) {
  Write(io.err, fmt::format("{}: {}\n", prefix, history::FormatOpenError(err)));
  return 1;
}

std::optional<std::string> defaultModelsDir(IO& io) {
  auto dir = config::DefaultModelsDir();
  if (!dir) {
    Write(io.err, fmt::format("error: cannot resolve models dir: {}\n", dir.error()));
    return std::nullopt;
  }
  return std::move(*dir);
}

std::function<bool()> stdinIsTerminal = [] {
  struct stat st {};
  // A failed fstat counts as a terminal, and so does any character device, /dev/null included.
  // Input from one therefore gives "no input provided" instead of being read.
  if (::fstat(STDIN_FILENO, &st) != 0) return true;
  return S_ISCHR(st.st_mode);
};

// --stdin must stand alone, and --file (blank counts as absent) excludes inline words. With
// neither, stdin is read only when it is not a terminal. The result is true when stdin should be
// read.
base::Result<bool> resolveCLITextInputUseStdin(bool use_stdin, std::string_view file,
                                               const std::vector<std::string>& inline_words) {
  const bool has_file = !base::TrimSpace(file).empty();
  const bool has_inline = !inline_words.empty();
  if (use_stdin) {
    if (has_file || has_inline) {
      return base::NewError("--stdin cannot be combined with inline text or --file");
    }
    return true;
  }
  if (has_file) {
    if (has_inline) return base::NewError("--file cannot be combined with inline text");
    return false;
  }
  if (has_inline) return false;
  if (!stdinIsTerminal()) return true;
  return base::NewError("no input provided");
}

base::Result<mode::Mode> resolveCLIMode(const config::Manager& cfg, std::string_view ref) {
  mode::Manager modes(cfg.Modes());  // built-in modes when the list is empty
  // The remembered mode is applied first. A failure to load state or to find that mode is ignored.
  // A non-blank ref then overrides it and must exist.
  if (auto state = config::LoadState(cfg.Dir()); state && !state->last_mode.empty()) {
    modes.SetByRef(state->last_mode);
  }
  const std::string_view trimmed = base::TrimSpace(ref);
  if (!trimmed.empty() && !modes.SetByRef(trimmed)) {
    return base::Errorf("mode {} not found", base::Quote(trimmed));
  }
  return modes.Current();
}

// Blank gives def; "On" or " OFF " also work, since the value is trimmed and lower-cased.
base::Result<bool> ParseLLMSwitch(std::string_view value, bool def) {
  const std::string v = base::ToLower(base::TrimSpace(value));
  if (v.empty()) return def;
  if (v == "on") return true;
  if (v == "off") return false;
  return base::NewError("--llm must be on or off");
}

base::Result<bool> resolveCLICleanupEnabled(const config::Manager& cfg, std::string_view llm) {
  bool def = true;
  // If state can't be loaded, the default stays on.
  if (auto state = config::LoadState(cfg.Dir())) def = !state->cleanup_disabled;
  return ParseLLMSwitch(llm, def);
}

LLMSetupFunc resolveLLMSetup = [](const config::Manager& cfg) { return app::resolveLLMSetup(cfg); };

processing::Options buildCLIProcessingOptions(const config::Manager& cfg, bool cleanup_enabled,
                                              const mode::Mode& m) {
  processing::Options opts;
  opts.mode = m;
  opts.global_replacements = cfg.Replacements();
  opts.community_mode_package = processing::CommunityModePackageRef(cfg.ModePackages(), m);
  opts.community_rule_packages = processing::CommunityRulePackageRefs(cfg.RulePackages());
  // The LLM setup is resolved even when cleanup_enabled is false; only enable_llm carries the
  // switch.
  app::LLMSetup llm = resolveLLMSetup(cfg);
  opts.llm_client = std::move(llm.processor);
  opts.llm_provider = std::move(llm.provider);
  opts.llm_model = std::move(llm.model);
  opts.default_prompt = std::move(llm.default_prompt);
  opts.enable_llm = cleanup_enabled;
  return opts;
}

}  // namespace talvor::cli
