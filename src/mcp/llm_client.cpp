/*
 * Builds the text clean-up client that an LLMChoice names. Anthropic and OpenAI kinds get the key,
 * model, base URL, path, timeout and output-token cap. Ollama gets only the model, host and
 * timeout. Kind kNone, or a kind outside the switch, gives nullptr.
 */
#include "mcp/llm_client.h"

#include <utility>

#include "llm/anthropic.h"
#include "llm/ollama.h"
#include "llm/openai.h"

namespace talvor::mcp {

// `http` is moved into whichever client is built, so each call hands it on once.
ProcessorPtr NewLLMProcessor(const LLMChoice& c, std::shared_ptr<llm::HTTPClient> http) {
  switch (c.client) {
    case LLMClientKind::kAnthropic:
      return std::make_shared<llm::Client>(
          llm::NewAnthropicCompatible(c.api_key, c.model, c.base_url, c.path, c.timeout_seconds,
                                      c.max_output_tokens, std::move(http)));
    case LLMClientKind::kOpenAI:
      return std::make_shared<llm::OpenAIClient>(
          llm::NewOpenAICompatible(c.api_key, c.model, c.base_url, c.path, c.timeout_seconds,
                                   c.max_output_tokens, std::move(http)));
    case LLMClientKind::kOllama:
      return std::make_shared<llm::OllamaClient>(
          llm::NewOllama(c.model, c.base_url, c.timeout_seconds, std::move(http)));
    case LLMClientKind::kNone:
      break;
  }
  return nullptr;
}

}  // namespace talvor::mcp
