/*
 * Implements `talvor replacement list|add|remove` over a copy of the loaded configuration's
 * settings view. runReplacement parses the flags and loads the configuration, then takes that
 * view. It either prints replacement blocks or edits one list in the copy, chosen through
 * requireReplacementTarget and resolveWebMode. After an edit it writes the whole view back with
 * WriteWebConfig. Until that write, edits touch only the copy, so any earlier failure leaves the
 * stored configuration unchanged.
 */
#include "cli/replacement_cmd.h"

#include <fmt/format.h>

#include "base/quote.h"
#include "base/strings.h"
#include "cli/flags.h"

namespace talvor::cli {
namespace {

// Block heading for a mode: id "formal-email" with name "Formal Email" gives `mode formal-email
// (Formal Email)`.
std::string ModeTitle(const config::WebMode& m) { return "mode " + m.id + " (" + m.name + ")"; }

}  // namespace

// Matches in two passes over the trimmed reference. The first pass takes the first mode in list
// order whose id or name matches exactly. Only when nothing matches exactly does the second pass
// run, and its case-insensitive name match must be unique. The returned pointer points into
// view.modes and stays valid only while that vector is not resized.
base::Result<config::WebMode*> resolveWebMode(std::string_view ref, config::WebConfig& view) {
  const std::string_view want = base::TrimSpace(ref);
  if (want.empty()) return base::NewError("mode is required");
  for (config::WebMode& m : view.modes) {
    if (m.id == want || m.name == want) return &m;
  }
  config::WebMode* found = nullptr;
  for (config::WebMode& m : view.modes) {
    if (!base::EqualFold(m.name, want)) continue;
    // Two case-folded name matches, such as modes "Email" and "EMAIL" for reference "email", are
    // refused rather than picking one.
    if (found) return base::Errorf("mode {} is ambiguous", base::Quote(want));
    found = &m;
  }
  if (!found) return base::Errorf("mode {} not found", base::Quote(want));
  return found;
}

void printReplacementBlock(IO& io, std::string_view title, const std::vector<mode::Replacement>& list) {
  std::string out = fmt::format("{}:\n", title);
  // An empty list still prints its title and a (none) line.
  if (list.empty()) out += "  (none)\n";
  for (size_t i = 0; i < list.size(); ++i) {
    out += fmt::format("  {}. {} -> {}{}\n", i + 1, base::Quote(list[i].from), base::Quote(list[i].to),
                       list[i].disabled ? " (off)" : "");
  }
  Write(io.out, out);
}

std::pair<std::vector<mode::Replacement>, bool> removeReplacement(const std::vector<mode::Replacement>& list,
                                                                  std::string_view from, std::string_view to) {
  const std::string_view f = base::TrimSpace(from);
  const std::string_view t = base::TrimSpace(to);
  std::vector<mode::Replacement> out;
  out.reserve(list.size());
  bool removed = false;
  for (const mode::Replacement& r : list) {
    // Only the first entry whose from equals the trimmed text is dropped, and later duplicates are
    // kept. A blank `to` matches any replacement text.
    if (!removed && r.from == f && (t.empty() || r.to == t)) {
      removed = true;
      continue;
    }
    out.push_back(r);
  }
  return {std::move(out), removed};
}

base::Error requireReplacementTarget(bool global, std::string_view mode) {
  const bool has_mode = !base::TrimSpace(mode).empty();
  // Exactly one target is accepted; a --mode of only spaces counts as absent.
  if (global && has_mode) return base::NewError("choose either --global or --mode");
  if (!global && !has_mode) return base::NewError("choose one target with --global or --mode");
  return {};
}

int runReplacement(const std::vector<std::string>& args) {
  IO io;
  return runReplacement(args, io);
}

int runReplacement(const std::vector<std::string>& args, IO& io) {
  if (args.empty()) {
    Write(io.err, "usage: talvor replacement <list|add|remove>\n");
    return 1;
  }
  const std::string& action = args[0];
  if (action != "list" && action != "add" && action != "remove") {
    Write(io.err, fmt::format("unknown replacement subcommand {}\n", base::Quote(action)));
    return 1;
  }
  const bool list = action == "list";
  FlagSet fs("replacement " + action, ErrorHandling::kStopOnError);
  fs.SetOutput([&io](std::string_view s) { Write(io.err, s); });
  bool* global = fs.Bool("global", false, list ? "show only global replacements" : "target the global replacement list");
  std::string* mode = fs.String("mode", "", list ? "show only replacements for one mode" : "target one mode's replacement list");
  // Stay null for list, whose flag set never registers --from or --to; they are dereferenced only
  // on the add/remove path.
  std::string* from = nullptr;
  std::string* to = nullptr;
  if (!list) {
    from = fs.String("from", "", "text to match");
    to = fs.String("to", "", action == "add" ? "replacement text" : "optional replacement text to disambiguate");
  }
  std::string* config_path = fs.String("config", "", std::string(kConfigHelp));
  if (base::Error err = fs.Parse(std::vector<std::string>(args.begin() + 1, args.end()))) {
    return FlagSet::StatusFor(err);
  }

  std::unique_ptr<config::Manager> cfg = mustLoadConfig(io, *config_path);
  if (!cfg) return 1;
  warnIfConfigFallback(io, *cfg);
  auto fail = [&io](const base::Error& err) {
    Write(io.err, fmt::format("error: {}\n", err));
    return 1;
  };
  config::WebConfig view = cfg->WebConfig();

  if (list) {
    // A non-blank --mode without --global shows just that mode. Otherwise the global block prints,
    // and every mode follows only when neither flag was given. So --global overrides --mode, and a
    // blank --mode shows the global block alone.
    if (!*global && !base::TrimSpace(*mode).empty()) {
      auto m = resolveWebMode(*mode, view);
      if (!m) return fail(m.error());
      printReplacementBlock(io, ModeTitle(**m), (*m)->replacements);
      return 0;
    }
    printReplacementBlock(io, "global", view.replacements);
    if (!*global && !fs.Changed("mode")) {
      for (const config::WebMode& m : view.modes) printReplacementBlock(io, ModeTitle(m), m.replacements);
    }
    return 0;
  }

  if (base::Error err = requireReplacementTarget(*global, *mode)) return fail(err);
  // Points into the copied view, so nothing reaches disk until WriteWebConfig below.
  std::vector<mode::Replacement>* target = &view.replacements;
  if (!*global) {
    auto m = resolveWebMode(*mode, view);
    if (!m) return fail(m.error());
    target = &(*m)->replacements;
  }
  if (action == "add") {
    // New entries are appended and start enabled.
    target->push_back(mode::Replacement{*from, *to, false});
  } else {
    // For remove, --to may be blank but --from may not.
    if (base::TrimSpace(*from).empty()) return fail(base::NewError("--from is required"));
    auto [rest, removed] = removeReplacement(*target, *from, *to);
    if (!removed) return fail(base::NewError("replacement not found"));
    *target = std::move(rest);
  }
  if (base::Error err = cfg->WriteWebConfig(view)) return fail(err);
  return 0;
}

}  // namespace talvor::cli
