/*
 * Implements the rule-package and mode-package command families on top of config::Manager. Each
 * exec function calls Start, which checks the action word, parses that action's flags with
 * ParseAction and only then loads the configuration, so a usage or flag error never touches the
 * configuration. It then branches on the action: reads for list and show, a preview for preview
 * and import, a freshly built document for export, and an id-based change for remove, enable and
 * disable. The run* wrappers pass the resulting error to printFamilyError, which turns it into the
 * exit status.
 */
#include "cli/package_cmds.h"

#include <memory>

#include <fmt/format.h>

#include "base/quote.h"
#include "base/strings.h"
#include "base/time.h"
#include "cli/flags.h"
#include "cli/replacement_cmd.h"
#include "config/rule_packages.h"
#include "store/read_file.h"

namespace talvor::cli {
namespace {

// Gives the word used in list rows and in the success lines of import, enable and disable.
const char* EnabledWord(bool enabled) { return enabled ? "enabled" : "disabled"; }

// The words a family's action was given, after its flags.
struct ActionFlags {
  // The --config value, empty when the flag was not given; Start hands it to mustLoadConfig
  // unchanged.
  std::string config;
  // Positional words left after the flags; every action except list and export must leave exactly
  // one, which is why the exec functions can read args[0] without a size check.
  std::vector<std::string> args;
  // export only
  std::string name, mode, id, author, description, version, out;
};

// Which of the two families a shared step works for.
struct Family {
  std::string_view word;  // "rule-package"
  std::string_view noun;  // "rule package"
  // Chooses the mode-package export usage line and adds the --mode flag to export; nothing else in
  // this file depends on it.
  bool mode_family;
};

// The two shared instances that every step of each family receives.
constexpr Family kRule{"rule-package", "rule package", false};
constexpr Family kMode{"mode-package", "mode package", true};

std::string UsageLine(const Family& f, std::string_view action) {
  if (action == "export") {
    return f.mode_family
               ? "usage: talvor mode-package export --mode <name|id> --name <name> [--id <id> --author <name> "
                 "--description <text> --version <semver> --out <path> --config <path>]"
               : "usage: talvor rule-package export --name <name> [--id <id> --author <name> "
                 "--description <text> --version <semver> --out <path> --config <path>]";
  }
  const std::string_view arg = action == "preview" || action == "import" ? "<file>" : "<id>";
  return fmt::format("usage: talvor {} {} {} [--config <path>]", f.word, action, arg);
}

// Parses an action's flags (return-the-error kind) and checks its positional words.
base::Result<ActionFlags> ParseAction(const Family& f, std::string_view action, const std::vector<std::string>& words) {
  // Enable and disable share one flag set named "toggle"; every other action's set is named after
  // the action itself.
  const bool toggle = action == "enable" || action == "disable";
  FlagSet fs(fmt::format("{} {}", f.word, toggle ? "toggle" : action), ErrorHandling::kReturnError);
  ActionFlags out;
  // Registered for every action, so even list accepts --config, while an unknown flag such as
  // --bogus makes Parse fail.
  std::string* config_path = fs.String("config", "", std::string(kConfigHelp));
  // These stay null outside export, and mode also stays null for the rule family; the
  // missing-value check below tests mode for null before reading it.
  std::string *name = nullptr, *mode = nullptr, *id = nullptr, *author = nullptr, *description = nullptr,
              *version = nullptr, *path = nullptr;
  if (action == "export") {
    name = fs.String("name", "", "package name");
    if (f.mode_family) mode = fs.String("mode", "", "local mode name or id to export");
    id = fs.String("id", "", "package id (kebab-case; default: derived from name)");
    author = fs.String("author", "", "package author");
    description = fs.String("description", "", "package description");
    version = fs.String("version", "", "package version (default: 1.0.0)");
    path = fs.String("out", "", "write package JSON to a file instead of stdout");
  }
  // On a parse error the function returns before any flag pointer is read.
  if (base::Error err = fs.Parse(words)) return err;
  out.config = *config_path;
  out.args = fs.Args();
  if (action == "export") {
    // A whitespace-only --name, or --mode in the mode family, counts as missing and yields the
    // export usage line. Values are stored untrimmed here; the exec functions trim them when they
    // build the manifest.
    const bool missing = base::TrimSpace(*name).empty() || (mode && base::TrimSpace(*mode).empty());
    if (missing) return base::NewError(UsageLine(f, action));
    out.name = *name;
    if (mode) out.mode = *mode;
    out.id = *id;
    out.author = *author;
    out.description = *description;
    out.version = *version;
    out.out = *path;
  } else if (action != "list" && out.args.size() != 1) {
    return base::NewError(UsageLine(f, action));
  }
  return out;
}

// Writes the export document and a line end to --out, or to standard output.
base::Error WriteExportDocument(IO& io, const Family& f, const std::string& json, const std::string& out_path) {
  // Whitespace-only --out counts as absent and sends the document to standard output. A file is
  // written at the untrimmed path with permission bits 0644, and the confirmation goes to io.out
  // instead of the JSON.
  if (!base::TrimSpace(out_path).empty()) {
    if (base::Error err = WriteFileAt(out_path, json + "\n", 0644)) return err;
    Write(io.out, fmt::format("Exported {} to {}\n", f.noun, out_path));
    return {};
  }
  const std::string text = json + "\n";
  // The document is written with fwrite and fflush so that a short write or a failed flush becomes
  // an error instead of being lost.
  if (std::fwrite(text.data(), 1, text.size(), io.out) != text.size() || std::fflush(io.out) != 0) {
    return base::NewError("write package JSON to standard output failed");
  }
  return {};
}

// Matching is exact and case-sensitive, so "List" is reported as an unknown subcommand.
bool IsAction(std::string_view word) {
  for (std::string_view a : {"list", "show", "preview", "import", "export", "enable", "disable", "remove"}) {
    if (word == a) return true;
  }
  return false;
}

// The family's first steps: the action word, its flags, the configuration.
struct Started {
  std::string action;
  ActionFlags flags;
  std::unique_ptr<config::Manager> cfg;
};

// The order of checks is: no words gives the usage line that lists the actions, then an unknown
// action word, then flag errors, and only after these the configuration load. A null manager from
// mustLoadConfig is returned as kErrReported.
base::Result<Started> Start(const Family& f, const std::vector<std::string>& args, IO& io) {
  if (args.empty()) {
    return base::Errorf("usage: talvor {} <list|show|preview|import|export|enable|disable|remove>", f.word);
  }
  if (!IsAction(args[0])) return base::Errorf("unknown {} subcommand {}", f.word, base::Quote(args[0]));
  Started s;
  s.action = args[0];
  auto flags = ParseAction(f, s.action, std::vector<std::string>(args.begin() + 1, args.end()));
  if (!flags) return flags.error();
  s.flags = std::move(*flags);
  s.cfg = mustLoadConfig(io, s.flags.config);
  if (!s.cfg) return kErrReported;
  warnIfConfigFallback(io, *s.cfg);
  return s;
}

// Each entry is indented by two spaces and ends with a line end; an empty list prints a single
// "(none)" line, so every section has at least one line.
std::string EntryList(const std::vector<std::string>& lines) {
  if (lines.empty()) return "  (none)\n";
  std::string out;
  for (const std::string& l : lines) out += "  " + l + "\n";
  return out;
}

}  // namespace

// Blank input gives "". Only the first byte is upper-cased. It turns a preview action such as
// "install" into the "Install" that starts the import message.
std::string titleWord(std::string_view word) {
  std::string w(base::TrimSpace(word));
  if (!w.empty()) w = base::ToUpper(w.substr(0, 1)) + w.substr(1);
  return w;
}

// The reference is trimmed first. An exact id match wins even when another package's name also
// folds equal to the reference. Name matching ignores case, so " team TERMS " finds "Team Terms".
// A second name match returns the ambiguous error instead of picking one.
base::Result<config::RulePackage> resolveInstalledRulePackage(const std::vector<config::RulePackage>& packages,
                                                              std::string_view ref) {
  const std::string_view want = base::TrimSpace(ref);
  if (want.empty()) return base::NewError("rule package id is required");
  for (const config::RulePackage& p : packages) {
    if (p.id == want) return p;
  }
  const config::RulePackage* found = nullptr;
  for (const config::RulePackage& p : packages) {
    if (!base::EqualFold(p.name, want)) continue;
    if (found) return base::Errorf("rule package {} is ambiguous", base::Quote(want));
    found = &p;
  }
  if (!found) return base::Errorf("rule package {} not found", base::Quote(want));
  return *found;
}

// The reference is trimmed, but id and name are compared exactly, so "mail pack" does not find a
// package named "Mail Pack".
base::Result<config::CommunityModePackageState> resolveInstalledModePackage(
    const std::vector<config::CommunityModePackageState>& states, std::string_view ref) {
  const std::string_view want = base::TrimSpace(ref);
  if (want.empty()) return base::NewError("mode package id is required");
  for (const config::CommunityModePackageState& s : states) {
    if (s.package.id == want || s.package.name == want) return s;
  }
  return base::Errorf("mode package {} not found", base::Quote(want));
}

// Id, name, enabled and both counts are always printed, while author, description and version
// appear only when they are not blank. Entries are numbered from 1 and quoted, and a disabled
// replacement is marked "(off)".
std::string printRulePackageDetails(const config::RulePackage& p) {
  std::string out = fmt::format("id: {}\nname: {}\n", p.id, p.name);
  if (!base::TrimSpace(p.author).empty()) out += fmt::format("author: {}\n", p.author);
  if (!base::TrimSpace(p.description).empty()) out += fmt::format("description: {}\n", p.description);
  if (!base::TrimSpace(p.version).empty()) out += fmt::format("version: {}\n", p.version);
  out += fmt::format("enabled: {}\nvocabulary: {}\n", p.enabled, p.vocabulary.size());
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < p.vocabulary.size(); ++i) {
    lines.push_back(fmt::format("{}. {}", i + 1, base::Quote(p.vocabulary[i])));
  }
  out += EntryList(lines);
  out += fmt::format("replacements: {}\n", p.replacements.size());
  lines.clear();
  for (std::size_t i = 0; i < p.replacements.size(); ++i) {
    const mode::Replacement& r = p.replacements[i];
    lines.push_back(fmt::format("{}. {} -> {}{}", i + 1, base::Quote(r.from), base::Quote(r.to),
                                r.disabled ? " (off)" : ""));
  }
  out += EntryList(lines);
  return out;
}

// Every field is printed even when blank, for example "author: " with nothing after it. The two
// shadow lines appear only when shadowed is true. The mode's vocabulary, replacements and app
// bindings are printed as counts only.
std::string printModePackageDetails(const config::CommunityModePackage& p, bool shadowed,
                                    std::string_view shadow_reason) {
  std::string out = fmt::format("id: {}\nname: {}\nauthor: {}\nversion: {}\nenabled: {}\nmode_id: {}\nmode_name: {}\n",
                                p.id, p.name, p.author, p.version, p.enabled, p.mode.id, p.mode.name);
  if (shadowed) out += fmt::format("shadowed: true\nshadow_reason: {}\n", shadow_reason);
  out += fmt::format("language: {}\ntranslate: {}\nprompt: {}\nvocabulary: {} entries\nreplacements: {}\napp_bindings: {}\n",
                     p.mode.language, p.mode.translate, base::Quote(p.mode.prompt), p.mode.vocabulary.size(),
                     p.mode.replacements.size(), p.mode.apps.size());
  return out;
}

base::Error execRulePackage(const std::vector<std::string>& args, IO& io) {
  auto started = Start(kRule, args, io);
  if (!started) return started.error();
  const std::string& action = started->action;
  const ActionFlags& flags = started->flags;
  config::Manager& cfg = *started->cfg;

  // Prints one tab-separated row per package: id, name, enabled word, then both entry counts.
  if (action == "list") {
    const std::vector<config::RulePackage> packages = cfg.RulePackages();
    if (packages.empty()) {
      Write(io.out, "No installed rule packages.\n");
      return {};
    }
    std::string out;
    for (const config::RulePackage& p : packages) {
      out += fmt::format("{}\t{}\t{}\tvocabulary={}\treplacements={}\n", p.id, p.name, EnabledWord(p.enabled),
                         p.vocabulary.size(), p.replacements.size());
    }
    Write(io.out, out);
    return {};
  }
  if (action == "show") {
    auto p = resolveInstalledRulePackage(cfg.RulePackages(), flags.args[0]);
    if (!p) return p.error();
    Write(io.out, printRulePackageDetails(*p));
    return {};
  }
  // Both actions read the file and run the same preview against the installed list; the preview's
  // action field shows whether an import would install or update.
  if (action == "preview" || action == "import") {
    auto bytes = store::ReadFile(flags.args[0]);
    if (!bytes) return bytes.error();
    auto preview = config::PreviewRulePackageImport(*bytes, cfg.RulePackages());
    if (!preview) return preview.error();
    if (action == "preview") {
      Write(io.out, fmt::format("kind: {}\nschema_version: {}\naction: {}\ninstalled: {}\n", preview->kind,
                                preview->version, preview->action, preview->installed) +
                        printRulePackageDetails(preview->package));
      return {};
    }
    // The change applies to the list as it stands under the package lock, not as read above.
    const config::RulePackageManifest manifest = config::ManifestOf(preview->package);
    // The enabled state comes from the previewed package and is passed to InstallRulePackage
    // separately from the manifest.
    const bool enabled = preview->package.enabled;
    if (base::Error err = cfg.UpdateRulePackages([&](const std::vector<config::RulePackage>& list) {
          return config::InstallRulePackage(list, manifest, enabled);
        })) {
      return err;
    }
    Write(io.out, fmt::format("{} rule package {} ({}).\n", titleWord(preview->action), preview->package.id,
                              EnabledWord(enabled)));
    // The hint goes to the error stream, and only when an import replaced an already installed
    // package.
    if (preview->action == config::kPackageActionUpdate) {
      Write(io.err,
            "Use `talvor rule-package preview <file>` before import if you want to inspect package contents "
            "first.\n");
    }
    return {};
  }
  // The package is built from the configuration's current vocabulary and replacements. An empty id
  // or version is passed through as empty; per the tests, --name "Team Terms" still exports id
  // "team-terms" with version 1.0.0. The export is stamped with the current UTC time.
  if (action == "export") {
    const config::WebConfig view = cfg.WebConfig();
    config::RulePackageManifest m;
    m.id = std::string(base::TrimSpace(flags.id));
    m.name = std::string(base::TrimSpace(flags.name));
    m.author = std::string(base::TrimSpace(flags.author));
    m.description = std::string(base::TrimSpace(flags.description));
    m.version = std::string(base::TrimSpace(flags.version));
    m.vocabulary = view.vocabulary;
    m.replacements = view.replacements;
    auto doc = config::BuildRulePackageExport(m, base::Now().UTC());
    if (!doc) return doc.error();
    auto json = doc->JSON();
    if (!json) return json.error();
    return WriteExportDocument(io, kRule, *json, flags.out);
  }
  // Only remove, enable and disable reach this point. The id is used as given, without trimming or
  // the name lookup that show performs.
  const std::string& id = flags.args[0];
  if (action == "remove") {
    if (base::Error err = cfg.UpdateRulePackages([&](const std::vector<config::RulePackage>& list) {
          return config::DeleteRulePackage(list, id);
        })) {
      return err;
    }
    Write(io.out, fmt::format("Rule package {} removed.\n", id));
    return {};
  }
  // Any action reaching this point is enable or disable, so anything but "enable" means disable.
  const bool enable = action == "enable";
  if (base::Error err = cfg.UpdateRulePackages([&](const std::vector<config::RulePackage>& list) {
        return config::SetRulePackageEnabled(list, id, enable);
      })) {
    return err;
  }
  Write(io.out, fmt::format("Rule package {} {}.\n", id, EnabledWord(enable)));
  return {};
}

// Follows the same branch order as execRulePackage. The differences are that list marks shadowed
// packages, import installs through InstallModePackage instead of an update callback, and an
// update prints no hint.
base::Error execModePackage(const std::vector<std::string>& args, IO& io) {
  auto started = Start(kMode, args, io);
  if (!started) return started.error();
  const std::string& action = started->action;
  const ActionFlags& flags = started->flags;
  config::Manager& cfg = *started->cfg;

  if (action == "list") {
    const std::vector<config::CommunityModePackageState> states = cfg.CommunityModePackageStates();
    if (states.empty()) {
      Write(io.out, "No installed mode packages.\n");
      return {};
    }
    std::string out;
    for (const config::CommunityModePackageState& s : states) {
      out += fmt::format("{}\t{}\t{}{}\tmode={}\n", s.package.id, s.package.name, EnabledWord(s.package.enabled),
                         s.shadowed ? "/shadowed" : "", s.package.mode.name);
    }
    Write(io.out, out);
    return {};
  }
  if (action == "show") {
    auto s = resolveInstalledModePackage(cfg.CommunityModePackageStates(), flags.args[0]);
    if (!s) return s.error();
    Write(io.out, printModePackageDetails(s->package, s->shadowed, s->shadow_reason));
    return {};
  }
  if (action == "preview" || action == "import") {
    auto bytes = store::ReadFile(flags.args[0]);
    if (!bytes) return bytes.error();
    // The preview is checked against both the installed packages and the local modes, and it
    // reports shadowing from that check.
    auto preview = config::PreviewCommunityModeImportWithOptions(*bytes, cfg.ModePackages(), cfg.LocalModes(), false);
    if (!preview) return preview.error();
    if (action == "preview") {
      std::string out = fmt::format("kind: {}\nschema_version: {}\naction: {}\ninstalled: {}\n", preview->kind,
                                    preview->version, preview->action, preview->installed);
      // A shadowed preview therefore prints its reason twice: here as "reason" and again as
      // "shadow_reason" in the details below.
      if (preview->shadowed) out += fmt::format("shadowed: true\nreason: {}\n", preview->shadow_reason);
      out += printModePackageDetails(preview->package, preview->shadowed, preview->shadow_reason);
      Write(io.out, out);
      return {};
    }
    if (base::Error err = cfg.InstallModePackage(preview->package, false)) return err;
    Write(io.out, fmt::format("{} mode package {} ({}).\n", titleWord(preview->action), preview->package.id,
                              EnabledWord(preview->package.enabled)));
    return {};
  }
  if (action == "export") {
    config::WebConfig view = cfg.WebConfig();
    // Per the tests, "MAIL" finds the configured mode named Mail, while the built-in "standard" is
    // not found. The found mode is copied into the manifest.
    auto m = resolveWebMode(flags.mode, view);
    if (!m) return m.error();
    config::CommunityModeManifest manifest;
    manifest.id = std::string(base::TrimSpace(flags.id));
    manifest.name = std::string(base::TrimSpace(flags.name));
    manifest.author = std::string(base::TrimSpace(flags.author));
    manifest.description = std::string(base::TrimSpace(flags.description));
    manifest.version = std::string(base::TrimSpace(flags.version));
    manifest.mode = **m;
    auto doc = config::BuildCommunityModeExport(base::Now().UTC(), manifest);
    if (!doc) return doc.error();
    auto json = doc->JSON();
    if (!json) return json.error();
    return WriteExportDocument(io, kMode, *json, flags.out);
  }
  // As in the rule family, remove, enable and disable match the id exactly as given.
  const std::string& id = flags.args[0];
  if (action == "remove") {
    if (base::Error err = cfg.UpdateModePackages([&](const std::vector<config::CommunityModePackage>& list) {
          return config::DeleteCommunityModePackage(list, id);
        })) {
      return err;
    }
    Write(io.out, fmt::format("Mode package {} removed.\n", id));
    return {};
  }
  const bool enable = action == "enable";
  if (base::Error err = cfg.UpdateModePackages([&](const std::vector<config::CommunityModePackage>& list) {
        return config::SetCommunityModePackageEnabled(list, id, enable);
      })) {
    return err;
  }
  Write(io.out, fmt::format("Mode package {} {}.\n", id, EnabledWord(enable)));
  return {};
}

// These overloads supply a default IO. On failure, the tests see exit status 1 and an "error: "
// line on the error stream.
int runRulePackage(const std::vector<std::string>& args) {
  IO io;
  return runRulePackage(args, io);
}
int runRulePackage(const std::vector<std::string>& args, IO& io) {
  return printFamilyError(io, execRulePackage(args, io));
}
int runModePackage(const std::vector<std::string>& args) {
  IO io;
  return runModePackage(args, io);
}
int runModePackage(const std::vector<std::string>& args, IO& io) {
  return printFamilyError(io, execModePackage(args, io));
}

}  // namespace talvor::cli
