#pragma once

// The two provider interfaces every LLM client implements. A client object is both, so whoever
// holds a Processor gets the Generator of the same client with GeneratorOf.

#include <string>
#include <string_view>

#include "base/result.h"

namespace talvor::llm {

// The clean-up call: the prompt goes out behind the guardrail preamble as the system text, the
// text labelled as a transcript as the user message. The reply comes back untrimmed.
class Processor {
 public:
  virtual ~Processor() = default;
  virtual base::Result<std::string> Process(std::string_view prompt,
                                            std::string_view text) const = 0;
};

// A plain completion: system and user text sent unchanged.
class Generator {
 public:
  virtual ~Generator() = default;
  virtual base::Result<std::string> Generate(std::string_view system,
                                             std::string_view user) const = 0;
};

// The Generator of the client behind `processor`, or nullptr (none given, or not a client).
inline const Generator* GeneratorOf(const Processor* processor) {
  return dynamic_cast<const Generator*>(processor);
}

}  // namespace talvor::llm
