#pragma once

// Running the text pipeline again over a stored entry, with the mode, the rules and the clean-up
// chosen independently. The stored entry is not touched; the caller stores the new one.

#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "base/time.h"
#include "config/mode_packages.h"
#include "config/settings.h"
#include "history/entry.h"
#include "mode/mode.h"
#include "processing/pipeline.h"

namespace talvor::processing {

// All texts; surrounding white space is ignored and empty means "original". Values compare
// exactly: "Current" is not "current".
struct ReprocessSelectors {
  std::string mode_source;         // "original", "current" or "explicit"
  std::string mode_ref;            // an id or name; only with "explicit"
  std::string replacement_source;  // "original" or "current"
  std::string llm_mode;            // "original", "on" or "off"
};

struct ReprocessRequest {
  base::Time now;  // zero: the clock's time
  history::Entry entry;
  history::ModeSnapshot mode_snapshot;
  history::ReplacementSnapshot replacement_snapshot;
  std::vector<mode::Mode> modes;  // empty: the built-in modes
  std::vector<Replacement> global_replacements;
  std::vector<config::CommunityModePackage> mode_packages;
  std::vector<config::RulePackage> rule_packages;
  std::string default_prompt;
  ProcessorPtr llm_client;
  std::string llm_provider;
  std::string llm_model;
  // The global transcription language now; a live mode that follows it ("global", "detect" or
  // empty) is resolved against it, as a dictation would be.
  std::string global_language;
  ReprocessSelectors selectors;
};

struct Reprocessed {
  history::Entry entry;       // no id, no ingestion
  std::string cleanup_error;  // empty unless the clean-up ran and failed
};

// The pipeline options the selectors call for. Checks fail in the order mode, replacement rules,
// clean-up; the first failure is returned.
base::Result<Options> ResolveReprocessProcessingOptions(const ReprocessRequest& req);

base::Result<Reprocessed> ReprocessEntry(const ReprocessRequest& req,
                                         const base::Clock& clock = base::SystemClock());

// The steps, open for their own tests.
base::Result<mode::Mode> resolveSelectedMode(const ReprocessRequest& req, std::string_view source,
                                             std::string_view ref);
std::optional<mode::Mode> resolveLiveModeByRef(const std::vector<mode::Mode>& modes,
                                               std::string_view ref);
base::Result<mode::Mode> resolveLiveModeBySnapshot(const ReprocessRequest& req);
struct SelectedReplacements {
  std::vector<Replacement> global;
  std::vector<Replacement> mode;
};
base::Result<SelectedReplacements> resolveSelectedReplacements(const ReprocessRequest& req,
                                                               std::string_view source,
                                                               const mode::Mode& selected);
base::Result<mode::Mode> resolveLiveModeForReplacementSource(const ReprocessRequest& req,
                                                             const mode::Mode& selected);
struct Provenance {
  std::optional<history::PackageRef> mode_package;
  std::vector<history::PackageRef> rule_packages;
};
Provenance resolveReprocessProvenance(const ReprocessRequest& req, std::string_view mode_source,
                                      std::string_view replacement_source,
                                      const mode::Mode& selected);
base::Result<bool> resolveLLMEnabled(const history::Entry& entry, std::string_view llm_mode);
base::Time resolveNow(const base::Time& now, const base::Clock& clock);

}  // namespace talvor::processing
