/*
 * Turns the configuration into the LLM clean-up set-up. resolveLLMSetup reads the back-end name
 * once, calls the one factory constructor that back-end maps to, then derives provider and model
 * names from that same name through Metadata, and finally picks the prompt. Metadata falls back to
 * the first configured provider when the name matches nothing usable, so names can be filled in
 * even when no processor is made. customLLMClient chooses a constructor by the custom provider's
 * protocol, and DefaultLLMClients supplies the program's real constructors.
 */
#include "app/llm_setup.h"

#include "base/strings.h"
#include "config/manager.h"
#include "config/providers.h"
#include "llm/anthropic.h"
#include "llm/default_prompts.h"
#include "llm/ollama.h"
#include "llm/openai.h"

namespace talvor::app {
namespace {

constexpr std::string_view kCustomPrefix = "custom:";

// An empty std::function yields a null processor, so a factory with a member left empty turns that
// back-end off instead of failing.
ProcessorPtr Make(const auto& constructor, const auto& args) {
  if (!constructor) return nullptr;
  return constructor(args);
}

// The aggregate is filled by position, so this order must match HostedClientArgs: key, model, base
// URL, chat path, timeout, token limit.
HostedClientArgs ProviderArgs(const config::LLMProviderConfig& p) {
  return {p.api_key, p.selected_model, p.base_url, p.chat_endpoint, p.timeout_seconds,
          p.max_output_tokens};
}

}  // namespace

const LLMClientFactory& DefaultLLMClients() {
  // Built once, on the first call, as a function-local static; every caller gets the same factory,
  // and its lambdas capture nothing.
  static const LLMClientFactory factory{
      .claude =
          [](const config::ClaudeConfig& c) -> ProcessorPtr {
            return std::make_shared<llm::Client>(
                llm::New(c.api_key, c.model, c.timeout_seconds, c.max_output_tokens));
          },
      .openai =
          [](const config::OpenAIConfig& c) -> ProcessorPtr {
            return std::make_shared<llm::OpenAIClient>(
                llm::NewOpenAI(c.api_key, c.model, c.timeout_seconds, c.max_output_tokens));
          },
      .openai_compatible =
          [](const HostedClientArgs& a) -> ProcessorPtr {
            return std::make_shared<llm::OpenAIClient>(llm::NewOpenAICompatible(
                a.api_key, a.model, a.base_url, a.chat_path, a.timeout_seconds,
                a.max_output_tokens));
          },
      .anthropic_compatible =
          [](const HostedClientArgs& a) -> ProcessorPtr {
            return std::make_shared<llm::Client>(llm::NewAnthropicCompatible(
                a.api_key, a.model, a.base_url, a.chat_path, a.timeout_seconds,
                a.max_output_tokens));
          },
      .ollama =
          [](const OllamaClientArgs& a) -> ProcessorPtr {
            return std::make_shared<llm::OllamaClient>(llm::NewOllama(a.model, a.host, a.timeout_seconds));
          },
  };
  return factory;
}

namespace {

// The back-end is read once by the caller, so a reload in between cannot mix two settings.
std::pair<std::string, std::string> Metadata(const config::Manager& cfg,
                                             const std::string& backend) {
  // "none" names nothing even when providers are configured.
  if (backend == "none") return {};
  if (backend == "claude") return {backend, cfg.ClaudeConfig().model};
  if (backend == "openai") return {backend, cfg.OpenAIConfig().model};
  if (backend == "grok") return {backend, cfg.GrokConfig().model};
  if (backend == "ollama") return {backend, cfg.OllamaConfig().model};
  // The id is whatever follows the prefix: "custom:ant" looks up "ant". An unknown id falls
  // through to the fallback below.
  if (base::HasPrefix(backend, kCustomPrefix)) {
    auto provider = cfg.CustomLLMProvider(std::string_view(backend).substr(kCustomPrefix.size()));
    if (provider) return {backend, provider->selected_model};
  }
  // Names the configured provider for display and records; clean-up stays off.
  if (auto ollama = cfg.OllamaConfig(); !ollama.model.empty()) return {"ollama", ollama.model};
  if (auto claude = cfg.ClaudeConfig(); !claude.api_key.empty()) return {"claude", claude.model};
  if (auto openai = cfg.OpenAIConfig(); !openai.api_key.empty()) return {"openai", openai.model};
  if (auto grok = cfg.GrokConfig(); !grok.api_key.empty()) return {"grok", grok.model};
  return {};
}

}  // namespace

std::pair<std::string, std::string> llmMetadata(const config::Manager& cfg) {
  return Metadata(cfg, cfg.LLMBackend());
}

ProcessorPtr customLLMClient(const config::Manager& cfg, std::string_view id,
                             const LLMClientFactory& clients) {
  auto provider = cfg.CustomLLMProvider(id);
  // A whitespace-only model makes no client, though Metadata still reports the provider with its
  // model.
  if (!provider || base::TrimSpace(provider->selected_model).empty()) return nullptr;
  if (provider->protocol == config::kProtocolOllamaCompatible) {
    return Make(clients.ollama, OllamaClientArgs{provider->selected_model, provider->base_url,
                                                 provider->timeout_seconds});
  }
  if (provider->protocol == config::kProtocolAnthropicCompatible) {
    return Make(clients.anthropic_compatible, ProviderArgs(*provider));
  }
  // Any protocol other than the two checked above, including an unknown one, is treated as
  // OpenAI-compatible.
  return Make(clients.openai_compatible, ProviderArgs(*provider));
}

LLMSetup resolveLLMSetup(const config::Manager& cfg, const LLMClientFactory& clients) {
  const std::string backend = cfg.LLMBackend();
  LLMSetup setup;
  // The general prompt is the default; only the Ollama branch swaps in its own.
  std::string_view builtin = llm::kGeneralCleanupPrompt;
  if (backend == "none") {
    // No processor and no names, whatever is configured.
  } else if (backend == "claude") {
    setup.processor = Make(clients.claude, cfg.ClaudeConfig());
  } else if (backend == "openai") {
    setup.processor = Make(clients.openai, cfg.OpenAIConfig());
  } else if (backend == "grok") {
    // Grok goes through the OpenAI-compatible constructor with its configured base URL and the
    // fixed kGrokChatPath.
    const config::GrokConfig g = cfg.GrokConfig();
    setup.processor =
        Make(clients.openai_compatible,
             HostedClientArgs{g.api_key, g.model, g.base_url, std::string(kGrokChatPath),
                              g.timeout_seconds, g.max_output_tokens});
  } else if (backend == "ollama") {
    const config::OllamaConfig o = cfg.OllamaConfig();
    setup.processor =
        Make(clients.ollama, OllamaClientArgs{o.model, o.host, o.timeout_seconds});
    builtin = llm::kOllamaCleanupPrompt;
  } else if (base::HasPrefix(backend, kCustomPrefix)) {
    setup.processor =
        customLLMClient(cfg, std::string_view(backend).substr(kCustomPrefix.size()), clients);
  }
  // Passing the back-end read above, rather than reading it again, keeps the names consistent with
  // the processor chosen.
  if (backend != "none") std::tie(setup.provider, setup.model) = Metadata(cfg, backend);

  std::string prompt = cfg.Prompt();
  // Only an empty prompt falls back to the built-in; a prompt of spaces is kept verbatim.
  setup.default_prompt = prompt.empty() ? std::string(builtin) : std::move(prompt);
  return setup;
}

}  // namespace talvor::app
