/*
 * Runs the optional clean-up of a transcript through an LLM and decides whether the reply may
 * replace it. Apply picks the mode's prompt or the default and calls the processor. It keeps the
 * raw text with a reason when the call fails, when the trimmed reply is empty, or when
 * IsMetaCleanupResponse finds one of the fixed phrases. WithCleanupGuardrails builds the system
 * text: the preamble, then the prompt.
 */
#include "llm/cleanup.h"

#include <array>

#include "base/log.h"
#include "base/strings.h"
#include "logsafe/logsafe.h"

namespace talvor::llm {
namespace {

// Straight apostrophes only: a reply written with typographic ones is taken.
constexpr std::array<std::string_view, 10> kMetaPhrases = {
    "i need to clarify my role",
    "i'm designed to clean up",
    "i am designed to clean up",
    "this appears to be",
    "which would be most helpful",
    "please provide the speech-to-text output",
    "if you'd like me to",
    "if you would like me to",
    "format these lyrics",
    "translate and clean these lyrics",
};

}  // namespace

// "  \n Fix the grammar. \t\n" gives the preamble followed by "Fix the grammar.". A blank prompt
// gives the preamble without its two trailing newlines.
std::string WithCleanupGuardrails(std::string_view prompt) {
  const std::string_view trimmed = base::TrimSpace(prompt);
  if (trimmed.empty()) return std::string(base::TrimSpace(kCleanupGuardrails));
  std::string out(kCleanupGuardrails);
  out += trimmed;
  return std::string(base::TrimSpace(out));
}

// A plain substring search, so a transcript that itself says "this appears to be" is refused as
// well.
bool IsMetaCleanupResponse(std::string_view reply) {
  const std::string lower = base::ToLower(base::TrimSpace(reply));
  for (std::string_view phrase : kMetaPhrases) {
    if (lower.find(phrase) != std::string::npos) return true;
  }
  return false;
}

CleanupResult Apply(std::string_view text, const Processor* client, std::string_view default_prompt,
                    bool enabled, const mode::Mode& mode) {
  // Skipping returns the input with no prompt and no reason, and logs nothing.
  if (client == nullptr || !enabled) return {std::string(text), {}, {}};
  // Tested untrimmed, so a mode prompt of " " still wins and the request carries the preamble
  // alone.
  const std::string_view prompt = mode.prompt.empty() ? default_prompt : mode.prompt;
  auto reply = client->Process(prompt, text);
  if (!reply.ok()) {
    // The reason is the log-safe text of the error; for a wrapped safe error that is only its safe
    // message. User words therefore stay out of both the log and the result.
    std::string reason = logsafe::Error(reply.error());
    base::Logf("llm: cleanup failed, using raw transcript: {}", reason);
    return {std::string(text), {}, std::move(reason)};
  }
  // The phrase check and the returned text both use the trimmed reply.
  const std::string_view cleaned = base::TrimSpace(*reply);
  if (cleaned.empty()) {
    base::LogLine("llm: cleanup returned empty text, using raw transcript");
    return {std::string(text), {}, "cleanup returned empty text"};
  }
  if (IsMetaCleanupResponse(cleaned)) {
    base::LogLine("llm: cleanup returned meta/refusal response, using raw transcript");
    return {std::string(text), {}, "cleanup returned a meta/refusal response"};
  }
  // prompt_used is the chosen prompt as given, untrimmed.
  return {std::string(cleaned), std::string(prompt), {}};
}

}  // namespace talvor::llm
