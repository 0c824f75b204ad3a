/*
 * Turns the selectors of a reprocess request into pipeline Options, and ReprocessEntry then runs
 * the pipeline again over a stored entry's raw text. The mode can be the recorded snapshot, the
 * live mode matching that recording, or a live mode named explicitly. The rules are either the
 * recorded ones or the current ones. Package provenance and whether clean-up runs follow their own
 * selectors. Live lookups go through a mode::Manager built from the request's mode list. Checks
 * run mode, then rules, then LLM, and return the first failure. The stored entry is only read; a
 * new entry is built from the result.
 */
#include "processing/reprocess.h"

#include "base/quote.h"
#include "base/strings.h"
#include "mode/manager.h"
#include "processing/packages.h"
#include "transcriptionlang/transcriptionlang.h"

namespace talvor::processing {
namespace {

// Both the value an empty selector stands for and a valid value of every selector.
constexpr std::string_view kOriginal = "original";

// Trims surrounding white space; a blank selector means kOriginal. The result is not lowercased,
// so "Current" stays invalid.
std::string_view Selector(std::string_view value) {
  value = base::TrimSpace(value);
  return value.empty() ? kOriginal : value;
}

// Gives messages such as: mode "notes" not found in current config.
base::Error NotFound(std::string_view ref) {
  return base::Error::New(fmt::format("mode {} not found in current config", base::Quote(ref)));
}

// The first of the texts that is not blank, trimmed.
std::string_view FirstNonBlank(std::initializer_list<std::string_view> texts) {
  for (std::string_view t : texts) {
    t = base::TrimSpace(t);
    if (!t.empty()) return t;
  }
  // When every text is blank the result is empty, and the error then quotes an empty reference.
  return {};
}

// Copies only the recorded fields. Replacements and apps keep their defaults; the replacements are
// overwritten later by whatever rule source is selected.
mode::Mode ModeFromSnapshot(const history::ModeSnapshot& s) {
  mode::Mode m;
  m.id = s.mode_id;
  m.name = s.mode_name;
  m.language = s.language;
  m.translate = s.translate;
  m.prompt = s.prompt;
  m.vocabulary = s.vocabulary;
  return m;
}

}  // namespace

std::optional<mode::Mode> resolveLiveModeByRef(const std::vector<mode::Mode>& modes,
                                               std::string_view ref) {
  // The manager substitutes the built-in modes for an empty list.
  mode::Manager manager(modes);
  // A reference that matches no mode yields nullopt, not an error; callers decide which reference
  // the message names.
  if (!manager.SetByRef(ref)) return std::nullopt;
  return manager.Current();
}

// Tries the recorded id first, then the recorded name. The error names the id, or the name when
// the id is blank; for a deleted "notes" mode it reads mode "notes".
base::Result<mode::Mode> resolveLiveModeBySnapshot(const ReprocessRequest& req) {
  const auto& snap = req.mode_snapshot;
  if (auto m = resolveLiveModeByRef(req.modes, snap.mode_id)) return *std::move(m);
  if (auto m = resolveLiveModeByRef(req.modes, snap.mode_name)) return *std::move(m);
  return NotFound(FirstNonBlank({snap.mode_id, snap.mode_name}));
}

base::Result<mode::Mode> resolveSelectedMode(const ReprocessRequest& req, std::string_view source,
                                             std::string_view ref) {
  // Starts holding an empty mode so each branch only assigns. "original" returns before the
  // language step, so a recorded "en" stays "en" even when the global language is "de".
  base::Result<mode::Mode> live = mode::Mode{};
  if (source == kOriginal) {
    return ModeFromSnapshot(req.mode_snapshot);
  } else if (source == "current") {
    live = resolveLiveModeBySnapshot(req);
  } else if (source == "explicit") {
    // The caller trims the reference, so one of only spaces also fails here, before any rule or
    // LLM selector is examined.
    if (ref.empty()) return base::Error::New("explicit mode source requires a target mode");
    auto m = resolveLiveModeByRef(req.modes, ref);
    if (!m) return NotFound(ref);
    live = *std::move(m);
  } else {
    // Compared exactly, so "Current" or "EXPLICIT" ends up here.
    return base::Error::New(fmt::format("invalid mode source {}", base::Quote(source)));
  }
  // Passes on the not-found error from resolveLiveModeBySnapshot unchanged.
  if (!live.ok()) return live;
  // A live mode's selection is resolved as a dictation resolves it, so that "global" gives the
  // language engine the global language stands for; the recorded mode keeps its language.
  live->language = transcriptionlang::ResolveModeLanguage(live->language, req.global_language);
  return live;
}

// Finds the live counterpart of the selected mode, so current rules follow it. It tries the
// selected mode's id, then its name, then the recorded snapshot. With mode source "original" and
// "notes" deleted, all of these miss, and the error names "notes".
base::Result<mode::Mode> resolveLiveModeForReplacementSource(const ReprocessRequest& req,
                                                             const mode::Mode& selected) {
  if (auto m = resolveLiveModeByRef(req.modes, selected.id)) return *std::move(m);
  if (auto m = resolveLiveModeByRef(req.modes, selected.name)) return *std::move(m);
  if (auto m = resolveLiveModeBySnapshot(req); m.ok()) return m;
  return NotFound(FirstNonBlank(
      {selected.id, selected.name, req.mode_snapshot.mode_id, req.mode_snapshot.mode_name}));
}

base::Result<SelectedReplacements> resolveSelectedReplacements(const ReprocessRequest& req,
                                                               std::string_view source,
                                                               const mode::Mode& selected) {
  // Recorded rules are passed on as stored, disabled entries included.
  if (source == kOriginal) {
    return SelectedReplacements{req.replacement_snapshot.global_replacements,
                                req.replacement_snapshot.mode_replacements};
  }
  if (source == "current") {
    auto live = resolveLiveModeForReplacementSource(req, selected);
    if (!live.ok()) return live.error();
    // Takes the live mode's whole rule list, disabled entries included, together with the current
    // global rules.
    return SelectedReplacements{req.global_replacements, std::move(live->replacements)};
  }
  // "explicit" is a mode source only; it is not a rule source.
  return base::Error::New(fmt::format("invalid replacement source {}", base::Quote(source)));
}

// Each half follows its own selector. The recorded mode package is used only with mode source
// "original"; otherwise it is looked up for the selected mode. Rule packages come from the
// snapshot only with rule source "original"; otherwise they come from the current rule packages.
Provenance resolveReprocessProvenance(const ReprocessRequest& req, std::string_view mode_source,
                                      std::string_view replacement_source,
                                      const mode::Mode& selected) {
  Provenance p;
  p.mode_package = mode_source == kOriginal
                       ? req.mode_snapshot.community_mode_package
                       : CommunityModePackageRef(req.mode_packages, selected);
  p.rule_packages = replacement_source == kOriginal
                        ? req.replacement_snapshot.community_rule_packages
                        : CommunityRulePackageRefs(req.rule_packages);
  return p;
}

// "on" and "off" force clean-up on or off, and "original" repeats the stored entry's flag; the
// comparison is case-sensitive.
base::Result<bool> resolveLLMEnabled(const history::Entry& entry, std::string_view llm_mode) {
  if (llm_mode == "on") return true;
  if (llm_mode == "off") return false;
  if (llm_mode == kOriginal) return entry.llm_enabled;
  return base::Error::New(fmt::format("invalid llm mode {}", base::Quote(llm_mode)));
}

base::Result<Options> ResolveReprocessProcessingOptions(const ReprocessRequest& req) {
  const std::string_view mode_source = Selector(req.selectors.mode_source);
  // Trimmed but not defaulted: a blank reference stays empty, so "explicit" can detect that no
  // target was given.
  const std::string_view mode_ref = base::TrimSpace(req.selectors.mode_ref);
  const std::string_view replacement_source = Selector(req.selectors.replacement_source);
  const std::string_view llm_mode = Selector(req.selectors.llm_mode);

  // The mode is resolved first because the current rules and the provenance both depend on it.
  auto selected = resolveSelectedMode(req, mode_source, mode_ref);
  if (!selected.ok()) return selected.error();
  auto rules = resolveSelectedReplacements(req, replacement_source, *selected);
  if (!rules.ok()) return rules.error();
  Provenance provenance =
      resolveReprocessProvenance(req, mode_source, replacement_source, *selected);
  // Checked last; provenance cannot fail, so an invalid LLM selector is reported only when mode
  // and rules are valid.
  auto llm_enabled = resolveLLMEnabled(req.entry, llm_mode);
  if (!llm_enabled.ok()) return llm_enabled.error();

  Options opts;
  opts.mode = *std::move(selected);
  // Overwrites the selected mode's own rules, so a live mode combined with rule source "original"
  // carries the recorded mode rules.
  opts.mode.replacements = std::move(rules->mode);
  opts.global_replacements = std::move(rules->global);
  opts.community_mode_package = std::move(provenance.mode_package);
  opts.community_rule_packages = std::move(provenance.rule_packages);
  opts.default_prompt = req.default_prompt;
  opts.llm_client = req.llm_client;
  opts.enable_llm = *llm_enabled;
  // The provider and model are stored trimmed; " claude " becomes "claude".
  opts.llm_provider = std::string(base::TrimSpace(req.llm_provider));
  opts.llm_model = std::string(base::TrimSpace(req.llm_model));
  return opts;
}

base::Time resolveNow(const base::Time& now, const base::Clock& clock) {
  // A zero time means "use the clock"; either way the result is converted to UTC.
  return (now.IsZero() ? clock.Now() : now).UTC();
}

base::Result<Reprocessed> ReprocessEntry(const ReprocessRequest& req, const base::Clock& clock) {
  auto opts = ResolveReprocessProcessingOptions(req);
  if (!opts.ok()) return opts.error();
  // Runs on the stored raw text, not on its earlier replacement or processed text.
  const Result result = ProcessText(req.entry.raw_text, *opts);
  Reprocessed out;
  out.entry = BuildHistoryEntry(resolveNow(req.now, clock), req.entry.source,
                                req.entry.duration_ms, result, *opts);
  // Links the new entry back to the entry it was reprocessed from.
  out.entry.reprocessed_from_entry_id = req.entry.id;
  // An empty prompt_used means no prompt reached a clean-up. The tests show this with no client
  // and with a failing one. In that case the entry must not claim an LLM provider, model or flag.
  if (result.prompt_used.empty()) {
    out.entry.llm_provider.clear();
    out.entry.llm_model.clear();
    out.entry.llm_enabled = false;
  }
  // A clean-up failure does not fail the reprocess; it is returned beside the entry.
  out.cleanup_error = result.cleanup_error;
  return out;
}

}  // namespace talvor::processing
