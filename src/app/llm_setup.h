#pragma once

// The LLM set-up: the configured clean-up back-end turned into the processor (or none), the
// provider and model names recorded with results, and the default clean-up prompt. Nothing
// here fails; callers resolve it afresh whenever the settings may have changed. Any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "config/llm_config.h"
#include "llm/processor.h"

namespace talvor::config {
class Manager;
}

namespace talvor::app {

using ProcessorPtr = std::shared_ptr<const llm::Processor>;

struct LLMSetup {
  ProcessorPtr processor;  // none: no clean-up
  std::string provider;
  std::string model;
  std::string default_prompt;
};

// What a hosted client is made with.
struct HostedClientArgs {
  std::string api_key;
  std::string model;
  std::string base_url;
  std::string chat_path;
  std::int64_t timeout_seconds = 0;
  std::int64_t max_output_tokens = 0;

  bool operator==(const HostedClientArgs&) const = default;
};

struct OllamaClientArgs {
  std::string model;
  std::string host;
  std::int64_t timeout_seconds = 0;

  bool operator==(const OllamaClientArgs&) const = default;
};

// How the set-up makes clients: one constructor per kind. A member left empty makes none.
struct LLMClientFactory {
  std::function<ProcessorPtr(const config::ClaudeConfig&)> claude;
  std::function<ProcessorPtr(const config::OpenAIConfig&)> openai;
  std::function<ProcessorPtr(const HostedClientArgs&)> openai_compatible;
  std::function<ProcessorPtr(const HostedClientArgs&)> anthropic_compatible;
  std::function<ProcessorPtr(const OllamaClientArgs&)> ollama;
};

// The program's clients.
const LLMClientFactory& DefaultLLMClients();

// The xAI path every Grok request goes to.
inline constexpr std::string_view kGrokChatPath = "/v1/chat/completions";

LLMSetup resolveLLMSetup(const config::Manager& cfg,
                         const LLMClientFactory& clients = DefaultLLMClients());

// Provider and model only; a back-end that names no usable provider falls back to the first
// configured one (Ollama model, then the Claude, OpenAI and Grok keys).
std::pair<std::string, std::string> llmMetadata(const config::Manager& cfg);

// The client of the custom provider with this id, or none when there is no such provider or
// its selected model is blank.
ProcessorPtr customLLMClient(const config::Manager& cfg, std::string_view id,
                             const LLMClientFactory& clients = DefaultLLMClients());

}  // namespace talvor::app
