#pragma once

// Which LLM clean-up the server's tools use, chosen from the configuration: the client to build,
// the provider and model names recorded with new entries, and the default clean-up prompt.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/llm_config.h"

namespace talvor::config {
class Manager;
}

namespace talvor::mcp {

// The settings the choice reads, as the configuration hands them out.
struct LLMSettings {
  std::string backend;  // as stored, not trimmed
  std::string prompt;   // the configured global prompt
  config::ClaudeConfig claude;
  config::OpenAIConfig openai;
  config::GrokConfig grok;
  config::OllamaConfig ollama;
  // For a "custom:<id>" backend: the provider with that id, when there is one.
  std::optional<config::LLMProviderConfig> custom;
};

LLMSettings ReadLLMSettings(const config::Manager& manager);

enum class LLMClientKind { kNone, kAnthropic, kOpenAI, kOllama };

inline constexpr std::string_view kAnthropicAPIBase = "https://api.anthropic.com";
inline constexpr std::string_view kOpenAIAPIBase = "https://api.openai.com";
inline constexpr std::string_view kMessagesPath = "/v1/messages";
inline constexpr std::string_view kChatCompletionsPath = "/v1/chat/completions";

extern const std::string_view kGeneralCleanupPrompt;
extern const std::string_view kOllamaCleanupPrompt;

struct LLMChoice {
  std::string row;  // the table row taken: "claude", "openai", "grok", "ollama", "custom", "none"
  LLMClientKind client = LLMClientKind::kNone;
  std::string provider;        // recorded with entries; empty without an LLM
  std::string model;           // likewise
  std::string default_prompt;  // the configured prompt, else the backend's built-in one

  // What the client is built with.
  std::string api_key;
  std::string base_url;  // the Ollama host for Ollama clients
  std::string path;
  std::int64_t timeout_seconds = 0;
  std::int64_t max_output_tokens = 0;
};

// The choice; pure. An empty backend takes the first provider that is set (values as stored,
// not trimmed): Ollama, then Claude, OpenAI, Grok.
LLMChoice ChooseLLM(const LLMSettings& settings);

// Whether an LLM provider is usable according to the settings (values trimmed).
bool HasLLM(const LLMSettings& settings);
bool configHasLLM(const config::Manager& manager);

}  // namespace talvor::mcp
