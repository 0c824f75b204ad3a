#pragma once

// The text pipeline every transcription passes: normalised text, the text after the
// replacements, the text after the optional LLM clean-up; and the history entry made from them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"
#include "history/entry.h"
#include "llm/processor.h"
#include "mode/mode.h"
#include "processing/replacements.h"

namespace talvor::processing {

using ProcessorPtr = std::shared_ptr<const llm::Processor>;

struct Options {
  mode::Mode mode;  // its language selects the normaliser; its rules are the mode layer
  std::vector<Replacement> global_replacements;
  std::optional<history::PackageRef> community_mode_package;  // recorded only
  std::vector<history::PackageRef> community_rule_packages;   // recorded only
  std::vector<std::size_t> boundary_offsets;  // seams of a stitched transcript, in bytes
  std::string default_prompt;                 // when the mode has no prompt
  ProcessorPtr llm_client;                    // may be none
  bool enable_llm = false;
  std::string llm_provider;
  std::string llm_model;
};

struct Result {
  std::string raw_text;          // normalised
  std::string replacement_text;  // raw_text after the global and mode rules
  std::string processed_text;    // after the clean-up; replacement_text when it did not run
  std::string prompt_used;       // empty unless the clean-up succeeded
  std::string cleanup_error;     // empty unless the clean-up ran and failed

  bool operator==(const Result&) const = default;
};

// Never fails. Blocks for the clean-up call when one is made.
Result ProcessText(std::string_view text, const Options& opts);

// The entry to store for a result. Fields the pipeline does not know stay zero: the store
// assigns the id, the snapshots and the processing version.
history::Entry BuildHistoryEntry(const base::Time& when, std::string_view source,
                                 std::int64_t duration_ms, const Result& result,
                                 const Options& opts);

}  // namespace talvor::processing
