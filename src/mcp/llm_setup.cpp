/*
 * Turns the configuration into a choice of LLM client. ReadLLMSettings copies the backend, global
 * prompt, the four fixed providers and, for a "custom:<id>" backend, that provider into an
 * LLMSettings. ChooseLLM then picks a row, falling back to the first set provider when the backend
 * is empty, and adds the default prompt. HasLLM applies a stricter test with trimmed values to say
 * whether the set-up is usable.
 */
#include "mcp/llm_setup.h"

#include "base/strings.h"
#include "config/manager.h"
#include "config/providers.h"
#include "llm/default_prompts.h"

namespace talvor::mcp {

// One home for the built-in prompts: the runtime's set-up uses the same ones.
const std::string_view kGeneralCleanupPrompt = llm::kGeneralCleanupPrompt;
const std::string_view kOllamaCleanupPrompt = llm::kOllamaCleanupPrompt;

namespace {

constexpr std::string_view kCustomPrefix = "custom:";

// Set and SetTrimmed split the two tests. ChooseLLM counts "  " as set, while HasLLM trims it to
// empty and counts it as unset.
bool Set(std::string_view v) { return !v.empty(); }
bool SetTrimmed(std::string_view v) { return !base::TrimSpace(v).empty(); }

// Fills a choice for a hosted row whose base URL and path are fixed constants rather than
// configured.
LLMChoice Hosted(std::string row, LLMClientKind client, const config::HostedLLMConfig& c,
                 std::string_view base, std::string_view path) {
  LLMChoice out;
  out.provider = row;
  // `provider` is copied from `row` before `row` is moved from, so both end up holding the row
  // name.
  out.row = std::move(row);
  out.client = client;
  out.model = c.model;
  out.api_key = c.api_key;
  out.base_url = std::string(base);
  out.path = std::string(path);
  out.timeout_seconds = c.timeout_seconds;
  out.max_output_tokens = c.max_output_tokens;
  return out;
}

LLMChoice Row(std::string_view backend, const LLMSettings& s) {
  if (backend == "claude") {
    return Hosted("claude", LLMClientKind::kAnthropic, s.claude, kAnthropicAPIBase, kMessagesPath);
  }
  if (backend == "openai") {
    return Hosted("openai", LLMClientKind::kOpenAI, s.openai, kOpenAIAPIBase,
                  kChatCompletionsPath);
  }
  // Grok uses the OpenAI-style client, but its base URL comes from the settings, not a constant.
  if (backend == "grok") {
    LLMChoice out;
    out.row = out.provider = "grok";
    out.client = LLMClientKind::kOpenAI;
    out.model = s.grok.model;
    out.api_key = s.grok.api_key;
    out.base_url = s.grok.base_url;
    out.path = std::string(kChatCompletionsPath);
    out.timeout_seconds = s.grok.timeout_seconds;
    out.max_output_tokens = s.grok.max_output_tokens;
    return out;
  }
  // Ollama choices carry no API key, path or output-token cap, and the host doubles as base_url.
  if (backend == "ollama") {
    LLMChoice out;
    out.row = out.provider = "ollama";
    out.client = LLMClientKind::kOllama;
    out.model = s.ollama.model;
    out.base_url = s.ollama.host;
    out.timeout_seconds = s.ollama.timeout_seconds;
    return out;
  }
  // The fallback row: kind kNone, with empty provider and model.
  LLMChoice none;
  none.row = "none";
  // For custom rows, `provider` keeps the whole backend string, e.g. "custom:mine", while `row` is
  // just "custom".
  if (base::HasPrefix(backend, kCustomPrefix)) {
    // No provider was found for the id, so the choice is the same as for an unknown backend.
    if (!s.custom) return none;
    const config::LLMProviderConfig& p = *s.custom;
    LLMChoice out;
    out.row = "custom";
    out.provider = std::string(backend);
    out.model = p.selected_model;
    out.base_url = p.base_url;
    out.timeout_seconds = p.timeout_seconds;
    // The Ollama-compatible protocol returns before the key, path and token cap are copied,
    // matching the built-in Ollama row.
    if (p.protocol == config::kProtocolOllamaCompatible) {
      out.client = LLMClientKind::kOllama;
      return out;
    }
    // Any protocol other than the two named ones, including an unknown string, gets the
    // OpenAI-style client.
    out.client = p.protocol == config::kProtocolAnthropicCompatible ? LLMClientKind::kAnthropic
                                                                     : LLMClientKind::kOpenAI;
    out.api_key = p.api_key;
    out.path = p.chat_endpoint;
    out.max_output_tokens = p.max_output_tokens;
    return out;
  }
  return none;
}

}  // namespace

LLMSettings ReadLLMSettings(const config::Manager& manager) {
  LLMSettings s;
  s.backend = manager.LLMBackend();
  s.prompt = manager.Prompt();
  s.claude = manager.ClaudeConfig();
  s.openai = manager.OpenAIConfig();
  s.grok = manager.GrokConfig();
  s.ollama = manager.OllamaConfig();
  // The provider is looked up by the id after the prefix: "custom:mine" looks up "mine".
  if (base::HasPrefix(s.backend, kCustomPrefix)) {
    s.custom = manager.CustomLLMProvider(s.backend.substr(kCustomPrefix.size()));
  }
  return s;
}

LLMChoice ChooseLLM(const LLMSettings& s) {
  std::string_view backend = s.backend;
  // The fallback order is Ollama model, then Claude, OpenAI and Grok keys, all untrimmed. If none
  // is set, the backend stays empty and Row returns "none".
  if (backend.empty()) {
    if (Set(s.ollama.model)) {
      backend = "ollama";
    } else if (Set(s.claude.api_key)) {
      backend = "claude";
    } else if (Set(s.openai.api_key)) {
      backend = "openai";
    } else if (Set(s.grok.api_key)) {
      backend = "grok";
    }
  }
  LLMChoice out = Row(backend, s);
  // The built-in Ollama prompt goes only to the "ollama" row. A custom Ollama-compatible provider
  // has row "custom" and gets the general prompt.
  if (!s.prompt.empty()) {
    out.default_prompt = s.prompt;
  } else if (out.row == "ollama") {
    out.default_prompt = std::string(kOllamaCleanupPrompt);
  } else {
    out.default_prompt = std::string(kGeneralCleanupPrompt);
  }
  return out;
}

// The backend is compared untrimmed. A value such as " claude" matches no name and reaches the
// last line.
bool HasLLM(const LLMSettings& s) {
  const std::string_view b = s.backend;
  if (b == "claude") return SetTrimmed(s.claude.api_key);
  if (b == "openai") return SetTrimmed(s.openai.api_key);
  if (b == "grok") return SetTrimmed(s.grok.api_key);
  if (b == "ollama") return SetTrimmed(s.ollama.model);
  if (b == "none") return false;
  if (base::HasPrefix(b, kCustomPrefix)) {
    if (!s.custom) return false;
    const config::LLMProviderConfig& p = *s.custom;
    // The model must be non-blank. A key is needed unless the provider's auth mode is kAuthNone.
    return SetTrimmed(p.selected_model) &&
           (p.auth_mode == config::kAuthNone || SetTrimmed(p.api_key));
  }
  // An empty or unrecognised backend is usable when any fixed provider has a non-blank model or
  // key, even if ChooseLLM picks "none" for it.
  return SetTrimmed(s.ollama.model) || SetTrimmed(s.claude.api_key) ||
         SetTrimmed(s.openai.api_key) || SetTrimmed(s.grok.api_key);
}

// Reads the settings fresh from the manager on each call.
bool configHasLLM(const config::Manager& manager) { return HasLLM(ReadLLMSettings(manager)); }

}  // namespace talvor::mcp
