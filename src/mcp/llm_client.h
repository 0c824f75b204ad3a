#pragma once

// The clean-up client of the chosen LLM set-up, built once at server start and shared by every
// tool that runs the text pipeline.

#include <memory>

#include "llm/http.h"
#include "llm/processor.h"
#include "mcp/llm_setup.h"

namespace talvor::mcp {

using ProcessorPtr = std::shared_ptr<const llm::Processor>;

// The client the choice names, or none (no LLM set up, an unknown custom provider). `http`
// defaults to the shared libcurl client.
ProcessorPtr NewLLMProcessor(const LLMChoice& choice,
                             std::shared_ptr<llm::HTTPClient> http = nullptr);

}  // namespace talvor::mcp
