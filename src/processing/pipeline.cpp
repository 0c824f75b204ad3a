/*
 * Runs a transcript through three stages: normalisation for the mode's language, then the global
 * and mode replacements, then the optional LLM clean-up. Each stage's text is kept in Result.
 * BuildHistoryEntry then copies the result, the mode's settings and the filtered rule lists into a
 * history::Entry.
 */
#include "processing/pipeline.h"

#include <span>

#include "base/strings.h"
#include "llm/cleanup.h"
#include "normalize/normalize.h"

namespace talvor::processing {

Result ProcessText(std::string_view text, const Options& opts) {
  Result res;
  // The stitching offsets are passed as a span over the vector, so they are not copied.
  res.raw_text = normalize::DefaultRegistry().NormalizeWithBoundaries(
      text, opts.mode.language, std::span<const std::size_t>(opts.boundary_offsets));
  // Global rules are applied before the mode's rules, and only the ones that enabledReplacements
  // and activeModeReplacements keep.
  res.replacement_text = ApplyReplacements(res.raw_text, enabledReplacements(opts.global_replacements),
                                           activeModeReplacements(opts.mode));
  // The client is passed as a raw pointer, which is null when no client is set; whether the
  // clean-up runs also depends on enable_llm.
  llm::CleanupResult cleaned = llm::Apply(res.replacement_text, opts.llm_client.get(),
                                          opts.default_prompt, opts.enable_llm, opts.mode);
  res.processed_text = std::move(cleaned.text);
  res.prompt_used = std::move(cleaned.prompt_used);
  res.cleanup_error = std::move(cleaned.error);
  return res;
}

history::Entry BuildHistoryEntry(const base::Time& when, std::string_view source,
                                 std::int64_t duration_ms, const Result& result,
                                 const Options& opts) {
  history::Entry e;
  e.timestamp = when.UTC();
  e.mode_id = opts.mode.id;
  e.mode_name = opts.mode.name;
  e.mode_prompt = opts.mode.prompt;
  e.mode_translate = opts.mode.translate;
  e.mode_vocabulary = opts.mode.vocabulary;
  // The source kind comes only from whether a package reference was given.
  e.mode_source_kind = opts.community_mode_package ? "community" : "local";
  e.community_mode_package = opts.community_mode_package;
  e.community_rule_packages = opts.community_rule_packages;
  e.source = std::string(source);
  e.prompt_used = result.prompt_used;
  e.raw_text = result.raw_text;
  e.replacement_text = result.replacement_text;
  e.processed_text = result.processed_text;
  e.duration_ms = duration_ms;
  e.language = opts.mode.language;
  e.llm_provider = std::string(base::TrimSpace(opts.llm_provider));
  e.llm_model = std::string(base::TrimSpace(opts.llm_model));
  // Derived from prompt_used rather than enable_llm, so a clean-up that failed or was skipped is
  // recorded as not enabled.
  e.llm_enabled = !result.prompt_used.empty();
  // The same filters as in ProcessText, so the entry records the rules that were actually applied.
  e.global_replacements = enabledReplacements(opts.global_replacements);
  e.mode_replacements = activeModeReplacements(opts.mode);
  return e;
}

}  // namespace talvor::processing
