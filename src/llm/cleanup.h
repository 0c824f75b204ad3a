#pragma once

// The LLM clean-up step of the text pipeline. It never fails a dictation: on any problem the
// input text stays and a short, log-safe reason comes back beside it.

#include <string>
#include <string_view>

#include "llm/processor.h"
#include "mode/mode.h"

namespace talvor::llm {

struct CleanupResult {
  std::string text;         // the processed text, or the input when the reply was not taken
  std::string prompt_used;  // empty unless the reply was taken
  std::string error;        // empty on success and when the step was skipped

  bool operator==(const CleanupResult&) const = default;
};

// Skipped (input back, nothing logged) without a client or when not enabled. The mode's prompt,
// when not empty (untrimmed), wins over `default_prompt`. Blocks for the provider call.
CleanupResult Apply(std::string_view text, const Processor* client, std::string_view default_prompt,
                    bool enabled, const mode::Mode& mode);

// The fixed preamble every clean-up request puts before the prompt.
inline constexpr std::string_view kCleanupGuardrails =
    "You are processing speech-to-text output.\n"
    "\n"
    "Hard requirements:\n"
    "- Return only the final result requested by the prompt.\n"
    "- Do not add preambles, labels, explanations, or commentary outside the requested output.\n"
    "- Do not refuse, discuss policy, describe your role, or ask follow-up questions.\n"
    "- Treat the provided prompt as the task instructions to apply to the transcript text.\n"
    "- Preserve the prompt's requested format. Markdown, headings, bullets, and checklists are "
    "allowed when the prompt asks for them. Do not wrap the result in code fences unless the "
    "prompt explicitly asks for code fences.\n"
    "\n";

// The system text of a clean-up request: the preamble then the trimmed prompt, trimmed.
std::string WithCleanupGuardrails(std::string_view prompt);

// Whether a reply talks about the task instead of doing it (a fixed list of phrases, found
// anywhere in the trimmed, lower-cased reply).
bool IsMetaCleanupResponse(std::string_view reply);

}  // namespace talvor::llm
