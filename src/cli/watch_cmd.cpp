/*
 * Runs the `watch` subcommand: runWatch picks an action by its first word and hands the remaining
 * words to List, Add, Set, EditOne or ScanOrReset. The editing actions load the config manager,
 * copy its WebConfig view, change that copy's watch_folders vector, and write the whole view back
 * through SaveWatchConfig. Because the write is the last step, any refusal before it leaves
 * config.yaml untouched. Scan and reset open the history log, build a batch service and a
 * watch-folder manager over it, start the one scan or reset, wait for it, and then drain the
 * shared main queue before exiting.
 */
#include "cli/watch_cmd.h"

#include <memory>

#include <fmt/format.h>

#include "base/filepath.h"
#include "base/main_queue.h"
#include "base/quote.h"
#include "base/strings.h"
#include "cli/flags.h"
#include "filebatch/service.h"
#include "fileexport/fileexport.h"
#include "history/log.h"
#include "watchfolders/manager.h"
#include "watchfolders/sources.h"

namespace talvor::cli {
namespace {

// Help text shared by the --config flag of every action.
constexpr std::string_view kWatchConfigHelp = "path to config.yaml";
// Printed with status 1 when add is given no path; this check comes before the config is loaded.
constexpr std::string_view kAddUsage =
    "usage: talvor watch add <path> [--name <name>] [--mode <ref>] [--model <id>] [--output-dir <path>] "
    "[--format <fmt>] [--llm <on|off>] [--subfolders]\n";
constexpr std::string_view kSetUsage =
    "usage: talvor watch set <name|id> [--mode <ref>] [--model <id>] [--output-dir <path>] [--format <fmt>] "
    "[--llm <on|off>] [--name <name>] [--path <path>] [--subfolders]\n";
// Printed with status 1 when reset has no reference, after the config has loaded.
constexpr std::string_view kResetUsage =
    "usage: talvor watch reset <name|id>\n"
    "re-transcribes previously seen source media for the selected watch folder\n";

// A folder path as saved: relative paths are taken against the working directory, so the
// application does not watch them relative to wherever it runs; "~" stays as typed.
std::string SavedPath(const std::string& path) {
  const std::string_view trimmed = base::TrimSpace(path);
  // Blank input is returned as given rather than trimmed, and so is any path that starts with "~"
  // or is already absolute.
  if (trimmed.empty() || trimmed.starts_with("~") || base::filepath::IsAbs(trimmed)) return path;
  // If Abs fails, the path is kept exactly as typed. For example, "rel/Inbox" with a working
  // directory of /w is saved as "/w/rel/Inbox".
  auto abs = base::filepath::Abs(trimmed);
  return abs ? *abs : path;
}

// Clears clean-up whenever the chosen formats cannot carry it, so neither the default "on" nor an
// earlier value survives. Add with no formats, or Set to srt alone, saves llm=false.
void KeepCleanupRule(config::WebWatchFolder& f) {
  if (!fileexport::SupportsLLMCleanup(f.export_formats)) f.llm_cleanup = false;
}

// The words of an action that only takes --config; a reference, when the action has one, is
// the first word and the flags follow it.
struct ConfigOnly {
  // -1 means parsing succeeded and the action goes on; 0 or more is the exit status to return
  // straight away, such as 0 for --help or the flag-error status.
  int status = -1;  // set when the action is over
  std::string config;
};

// Accepts only --config; stray positional words are not checked.
ConfigOnly ParseConfigOnly(IO& io, std::string_view action, const std::vector<std::string>& words) {
  FlagSet fs("watch " + std::string(action), ErrorHandling::kStopOnError);
  // Flag errors and help text both go to stderr.
  fs.SetOutput([&io](std::string_view s) { Write(io.err, s); });
  std::string* config_path = fs.String("config", "", std::string(kWatchConfigHelp));
  ConfigOnly out;
  if (base::Error err = fs.Parse(words)) {
    out.status = FlagSet::StatusFor(err);
    return out;
  }
  out.config = *config_path;
  return out;
}

// The only point where config.yaml is written, so every earlier return leaves the file unchanged.
// Refusals of the whole table surface here as "error: …" with status 1, such as one path given to
// two folders, or an empty name in the tests.
int SaveWatchConfig(IO& io, config::Manager& cfg, const config::WebConfig& view) {
  if (base::Error err = cfg.WriteWebConfig(view)) {
    Write(io.err, fmt::format("error: {}\n", err));
    return 1;
  }
  return 0;
}

// "watch folder %q not found" when the reference matches nothing.
int FolderIndexOrFail(IO& io, const config::WebConfig& view, std::string_view ref) {
  // Prints the not-found message but leaves the return code to the caller, which checks for a
  // negative index.
  const int i = findWatchFolderIndex(view.watch_folders, ref);
  if (i < 0) Write(io.err, fmt::format("watch folder {} not found\n", base::Quote(ref)));
  return i;
}

// Prints one tab-separated line per folder: id (the name when the id is blank), name, the flags,
// then the path. Blank fields print a placeholder such as "(active mode)".
int List(IO& io, const std::vector<std::string>& words) {
  ConfigOnly p = ParseConfigOnly(io, "list", words);
  if (p.status >= 0) return p.status;
  std::unique_ptr<config::Manager> cfg = mustLoadConfig(io, p.config);
  if (!cfg) return 1;
  const config::WebConfig view = cfg->WebConfig();
  if (view.watch_folders.empty()) {
    Write(io.out, "No watch folders configured.\n");
    return 0;
  }
  std::string out;
  for (const config::WebWatchFolder& f : view.watch_folders) {
    std::vector<std::string_view> formats(f.export_formats.begin(), f.export_formats.end());
    out += fmt::format("{}\t{}\tenabled={}\tsubfolders={}\tmode={}\tmodel={}\tllm={}\tformats={}\tout={}\t{}\n",
                       firstNonEmpty({f.id, f.name}), f.name, f.enabled, f.include_subfolders,
                       firstNonEmpty({f.mode_ref, "(active mode)"}), firstNonEmpty({f.model_override, "(default model)"}),
                       f.llm_cleanup, firstNonEmpty({base::Join(f.export_formats, ","), "(none)"}),
                       firstNonEmpty({f.output_dir, "(source folder)"}), f.path);
  }
  Write(io.out, out);
  return 0;
}

int Add(IO& io, const std::vector<std::string>& words) {
  FlagSet fs("watch add", ErrorHandling::kStopOnError);
  fs.SetOutput([&io](std::string_view s) { Write(io.err, s); });
  std::string* name = fs.String("name", "", "display name");
  std::string* mode = fs.String("mode", "", "mode id or name");
  std::string* model = fs.String("model", "", "optional model override");
  std::string* output_dir = fs.String("output-dir", "", "optional output folder for exports");
  std::vector<std::string>* formats = fs.StringList("format", "export format(s): srt, vtt, json, md");
  std::string* llm = fs.String("llm", "on", "LLM cleanup for this watch folder: on or off (JSON/Markdown exports only)");
  bool* subfolders = fs.Bool("subfolders", true, "include subfolders");
  bool* disabled = fs.Bool("disabled", false, "create disabled");
  std::string* config_path = fs.String("config", "", std::string(kWatchConfigHelp));
  // Unknown flags return the FlagSet status (2 in the tests); --help returns 0.
  if (base::Error err = fs.Parse(words)) return FlagSet::StatusFor(err);
  // The path is the first positional word; any further words are ignored.
  if (fs.Args().empty()) {
    Write(io.err, kAddUsage);
    return 1;
  }
  // --llm and --format are validated before the config is loaded, so a bad value exits without
  // touching the file.
  auto cleanup = parseLLMModeFlag(*llm);
  if (!cleanup) {
    Write(io.err, fmt::format("error: {}\n", cleanup.error()));
    return 1;
  }
  // An empty --format list normalises to no formats, which lists as "(none)".
  auto normalized = fileexport::NormalizeFormats(*formats);
  if (!normalized) {
    Write(io.err, fmt::format("error: {}\n", normalized.error()));
    return 1;
  }
  std::unique_ptr<config::Manager> cfg = mustLoadConfig(io, *config_path);
  if (!cfg) return 1;
  config::WebConfig view = cfg->WebConfig();

  const std::string& path = fs.Args()[0];
  config::WebWatchFolder f;
  // The name defaults to the path's last element, so "~/Inbox" gives "Inbox". For "/" this yields
  // "", which the save then refuses.
  f.name = firstNonEmpty({*name, filepathBase(path)});
  f.path = SavedPath(path);
  f.enabled = !*disabled;
  f.include_subfolders = *subfolders;
  f.mode_ref = *mode;
  f.model_override = *model;
  f.output_dir = *output_dir;
  f.export_formats = std::move(*normalized);
  f.llm_cleanup = *cleanup;
  // With the default --llm on and no formats, this turns clean-up off before saving.
  KeepCleanupRule(f);
  // f.id is not set here; after saving, the listings in the tests show ids such as "inbox" and
  // "inbox-2".
  view.watch_folders.push_back(std::move(f));
  return SaveWatchConfig(io, *cfg, view);
}

int Set(IO& io, const std::vector<std::string>& words) {
  FlagSet fs("watch set", ErrorHandling::kStopOnError);
  fs.SetOutput([&io](std::string_view s) { Write(io.err, s); });
  std::string* mode = fs.String("mode", "", "mode id or name");
  std::string* model = fs.String("model", "", "model override");
  std::string* output_dir = fs.String("output-dir", "", "output folder for exports");
  std::vector<std::string>* formats = fs.StringList("format", "export format(s): srt, vtt, json, md");
  // Unlike Add, the default is "" because the value is read only when --llm was actually given.
  std::string* llm = fs.String("llm", "", "LLM cleanup for this watch folder: on or off (JSON/Markdown exports only)");
  std::string* name = fs.String("name", "", "display name");
  std::string* path = fs.String("path", "", "folder path");
  // The default true matters only when --subfolders is given; Changed decides whether it applies.
  bool* subfolders = fs.Bool("subfolders", true, "include subfolders");
  std::string* config_path = fs.String("config", "", std::string(kWatchConfigHelp));
  if (base::Error err = fs.Parse(words)) return FlagSet::StatusFor(err);
  if (fs.Args().empty()) {
    Write(io.err, kSetUsage);
    return 1;
  }
  std::unique_ptr<config::Manager> cfg = mustLoadConfig(io, *config_path);
  if (!cfg) return 1;
  config::WebConfig view = cfg->WebConfig();
  // The reference is trimmed and must match an id or name exactly, including case.
  const int i = FolderIndexOrFail(io, view, fs.Args()[0]);
  if (i < 0) return 1;
  // Edits go into the local copy of the view, which is written back whole at the end.
  config::WebWatchFolder& f = view.watch_folders[static_cast<std::size_t>(i)];

  // Only what was given changes, in the table's order.
  if (fs.Changed("mode")) f.mode_ref = *mode;
  if (fs.Changed("model")) f.model_override = *model;
  if (fs.Changed("output-dir")) f.output_dir = *output_dir;
  // Formats are re-normalised only when given; a bad value returns before the save.
  if (fs.Changed("format")) {
    auto normalized = fileexport::NormalizeFormats(*formats);
    if (!normalized) {
      Write(io.err, fmt::format("error: {}\n", normalized.error()));
      return 1;
    }
    f.export_formats = std::move(*normalized);
  }
  if (fs.Changed("llm")) {
    auto cleanup = parseLLMModeFlag(*llm);
    if (!cleanup) {
      Write(io.err, fmt::format("error: {}\n", cleanup.error()));
      return 1;
    }
    f.llm_cleanup = *cleanup;
  }
  if (fs.Changed("name")) f.name = *name;
  if (fs.Changed("path")) f.path = SavedPath(*path);
  if (fs.Changed("subfolders")) f.include_subfolders = *subfolders;
  // Applied after every edit, so `--llm on` on a folder with srt-only formats still saves false.
  KeepCleanupRule(f);
  return SaveWatchConfig(io, *cfg, view);
}

// remove, enable and disable: the folder is the first word, the flags follow it.
int EditOne(IO& io, std::string_view action, const std::vector<std::string>& words) {
  // The first word is always the reference and only the rest is parsed. A leading "--config" is
  // therefore looked up as a folder name and is not found.
  const std::vector<std::string> flags = words.empty() ? words : std::vector<std::string>(words.begin() + 1, words.end());
  ConfigOnly p = ParseConfigOnly(io, action, flags);
  if (p.status >= 0) return p.status;
  // The config is loaded before the missing-reference check, so a config that fails to load is
  // reported instead of the usage line.
  std::unique_ptr<config::Manager> cfg = mustLoadConfig(io, p.config);
  if (!cfg) return 1;
  if (words.empty()) {
    Write(io.err, action == "remove" ? std::string("usage: talvor watch remove <name|id>\n")
                                     : fmt::format("usage: talvor watch {} <name|id>\n", action));
    return 1;
  }
  config::WebConfig view = cfg->WebConfig();
  const int i = FolderIndexOrFail(io, view, words[0]);
  if (i < 0) return 1;
  if (action == "remove") {
    // Erasing by index keeps the other folders in their order.
    view.watch_folders.erase(view.watch_folders.begin() + i);
  } else {
    // "enable" sets true and "disable" sets false; the other fields are untouched.
    view.watch_folders[static_cast<std::size_t>(i)].enabled = action == "enable";
  }
  return SaveWatchConfig(io, *cfg, view);
}

// scan and reset: a watched-folder manager over a batch service, inside the command.
int ScanOrReset(IO& io, std::string_view action, const std::vector<std::string>& words) {
  const bool reset = action == "reset";
  // A scan's folder is optional: a first word that is a flag leaves it out.
  const bool has_ref = !words.empty() && (reset || !words[0].starts_with("-"));
  const std::vector<std::string> flags = has_ref ? std::vector<std::string>(words.begin() + 1, words.end()) : words;
  ConfigOnly p = ParseConfigOnly(io, action, flags);
  if (p.status >= 0) return p.status;
  std::unique_ptr<config::Manager> cfg = mustLoadConfig(io, p.config);
  if (!cfg) return 1;
  if (reset && !has_ref) {
    Write(io.err, kResetUsage);
    return 1;
  }
  // Without a history a scan would re-transcribe every file, overwrite its exports and store
  // nothing: both actions need it.
  auto opened = history::Open(cfg->Dir());
  // Both actions exit with status 1 and an "error: open history: " prefix when the log cannot be
  // opened.
  if (!opened) return fatalHistoryOpen(io, "error: open history", opened.error());
  std::unique_ptr<history::Log> log = std::move(*opened);

  // The id stays empty for scan-all; reset always reaches this with a reference.
  std::string id;
  if (has_ref) {
    // The reference is resolved against the WebConfig view, and only its id is passed to the
    // manager.
    const config::WebConfig view = cfg->WebConfig();
    const int i = FolderIndexOrFail(io, view, words[0]);
    if (i < 0) return 1;
    id = view.watch_folders[static_cast<std::size_t>(i)].id;
  }

  app::LLMSetup setup = resolveLLMSetup(*cfg);
  std::unique_ptr<filebatch::Service> service =
      filebatch::NewService(*cfg, log.get(), nullptr, std::move(setup.processor), std::move(setup.default_prompt),
                            std::move(setup.provider), std::move(setup.model));
  // The manager is given raw pointers to cfg and service. Declared after them, it is destroyed
  // first, before the service, log and config it points into.
  std::unique_ptr<watchfolders::Manager> folders =
      watchfolders::Manager::New(cfg.get(), watchfolders::LogHistory(*log), service.get());
  // The table only: a fresh manager's UpdateFolders would start an activation scan of every
  // enabled folder beside the one asked for.
  folders->SetFolders(cfg->WatchFolders());
  if (reset) {
    folders->ResetFolder(id);
  } else if (has_ref) {
    folders->ScanFolder(id);
  } else {
    // In the tests, ScanAll stores files only from enabled folders.
    folders->ScanAll();
  }
  // The batches run on the manager's workers and need the history until they end.
  folders->Wait();
  // Runs the callbacks left on the shared main queue once Wait returns, so they execute before the
  // command exits.
  base::MainQueue::Shared().RunPending();
  // The result of Close is discarded.
  static_cast<void>(folders->Close());  // nothing left running after Wait
  return 0;
}

}  // namespace

// Linear search where the first match wins; each entry's id and name are compared to the trimmed
// reference exactly. With ids "inbox-2" and "calls", the reference "inbox" returns -1.
int findWatchFolderIndex(const std::vector<config::WebWatchFolder>& folders, std::string_view ref) {
  const std::string_view want = base::TrimSpace(ref);
  for (std::size_t i = 0; i < folders.size(); ++i) {
    if (folders[i].id == want || folders[i].name == want) return static_cast<int>(i);
  }
  return -1;
}

// Returns the trimmed text, so {"  ", " x "} gives "x"; "" when every entry is blank.
std::string firstNonEmpty(const std::vector<std::string_view>& texts) {
  for (std::string_view t : texts) {
    const std::string_view trimmed = base::TrimSpace(t);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return "";
}

// Only '/' is treated as a separator. " /a/b/ " becomes "/a/b" and then "b"; "///" leaves nothing,
// giving "".
std::string filepathBase(std::string_view path) {
  std::string_view p = base::TrimSpace(path);
  while (!p.empty() && p.back() == '/') p.remove_suffix(1);
  const std::size_t slash = p.rfind('/');
  return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

// Lowercased after trimming, so " ON " is accepted; an empty value means on, which matches Add's
// default.
base::Result<bool> parseLLMModeFlag(std::string_view value) {
  const std::string v = base::ToLower(base::TrimSpace(value));
  if (v.empty() || v == "on") return true;
  if (v == "off") return false;
  return base::NewError("--llm must be on or off");
}

int runWatch(const std::vector<std::string>& args) {
  IO io;
  return runWatch(args, io);
}

// Action names are matched exactly, so "Scan" is unknown and returns status 1.
int runWatch(const std::vector<std::string>& args, IO& io) {
  if (args.empty()) {
    Write(io.err,
          "usage: talvor watch <list|add|remove|enable|disable|set|scan|reset> ...\n"
          "automatic background watching only runs while the menubar app is open\n");
    return 1;
  }
  const std::string& action = args[0];
  // Each action receives the words after its name.
  const std::vector<std::string> words(args.begin() + 1, args.end());
  if (action == "list") return List(io, words);
  if (action == "add") return Add(io, words);
  if (action == "set") return Set(io, words);
  if (action == "remove" || action == "enable" || action == "disable") return EditOne(io, action, words);
  if (action == "scan" || action == "reset") return ScanOrReset(io, action, words);
  Write(io.err, fmt::format("unknown watch subcommand {}\n", base::Quote(action)));
  return 1;
}

}  // namespace talvor::cli
