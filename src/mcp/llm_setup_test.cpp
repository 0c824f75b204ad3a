/*
 * Table tests for ChooseLLM and HasLLM. Each case starts from Base(), changes a few settings, and
 * then checks every field of the choice, the default prompt and usability together. Two more tests
 * cover a configured prompt and the exact text of the Ollama prompt.
 */
#include "mcp/llm_setup.h"

#include <string>

#include <gtest/gtest.h>

#include "config/providers.h"

namespace talvor::mcp {
namespace {

// All keys and the Ollama model start empty, so no provider is set. The timeouts 11 to 14 differ
// so that each case shows whose settings were copied.
LLMSettings Base() {
  LLMSettings s;
  s.claude = {.api_key = "", .model = "claude-m", .timeout_seconds = 11, .max_output_tokens = 101};
  s.openai = {.api_key = "", .model = "gpt-m", .timeout_seconds = 12, .max_output_tokens = 102};
  s.grok = {.api_key = "",
            .model = "grok-m",
            .base_url = "https://grok.example/v1",
            .timeout_seconds = 13,
            .max_output_tokens = 103};
  s.ollama = {.model = "", .host = "http://127.0.0.1:11434", .timeout_seconds = 14};
  return s;
}

// Timeout 21 and the "/chat" endpoint mark values that came from the custom provider.
config::LLMProviderConfig Custom(std::string protocol, std::string auth, std::string key,
                                 std::string model) {
  config::LLMProviderConfig p;
  p.name = "Mine";
  p.provider_id = "mine";
  p.protocol = std::move(protocol);
  p.base_url = "https://llm.example";
  p.chat_endpoint = "/chat";
  p.auth_mode = std::move(auth);
  p.api_key = std::move(key);
  p.selected_model = std::move(model);
  p.timeout_seconds = 21;
  p.max_output_tokens = 201;
  return p;
}

// Expected results of one row. `timeout` is the expected timeout_seconds, and `has_llm` is the
// expected HasLLM result for the same settings.
struct ChoiceCase {
  std::string name;
  std::function<void(LLMSettings&)> setup;
  std::string row;
  LLMClientKind client;
  std::string provider;
  std::string model;
  std::string base_url;
  std::string path;
  std::string api_key;
  std::int64_t timeout;
  bool has_llm;
  // True when the built-in Ollama prompt is expected, otherwise the general one.
  bool ollama_prompt = false;
};

class ChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChoiceTest, RowProviderModelPromptAndUsability) {
  const ChoiceCase& c = GetParam();
  LLMSettings s = Base();
  c.setup(s);
  const LLMChoice got = ChooseLLM(s);
  EXPECT_EQ(got.row, c.row);
  EXPECT_EQ(got.client, c.client);
  EXPECT_EQ(got.provider, c.provider);
  EXPECT_EQ(got.model, c.model);
  EXPECT_EQ(got.base_url, c.base_url);
  EXPECT_EQ(got.path, c.path);
  EXPECT_EQ(got.api_key, c.api_key);
  EXPECT_EQ(got.timeout_seconds, c.timeout);
  // No case sets s.prompt, so the built-in prompt is always expected here.
  EXPECT_EQ(got.default_prompt, c.ollama_prompt ? kOllamaCleanupPrompt : kGeneralCleanupPrompt);
  EXPECT_EQ(HasLLM(s), c.has_llm);
}

using K = LLMClientKind;
// Matches the host Base() gives Ollama; each Ollama-kind row expects it as base_url.
const std::string kOllamaHost = "http://127.0.0.1:11434";

// Each case's name is used as the parameter name in test output.
INSTANTIATE_TEST_SUITE_P(
    Rows, ChoiceTest,
    ::testing::Values(
        ChoiceCase{"empty_nothing_set", [](LLMSettings&) {}, "none", K::kNone, "", "", "", "",
                   "", 0, false},
        ChoiceCase{"empty_prefers_ollama",
                   [](LLMSettings& s) {
                     // With an empty backend, Ollama is checked first, so its model wins over a
                     // set Claude key.
                     s.ollama.model = "llama3";
                     s.claude.api_key = "ck";
                   },
                   "ollama", K::kOllama, "ollama", "llama3", kOllamaHost, "", "", 14, true, true},
        ChoiceCase{"empty_padded_blank_ollama_model_is_chosen_but_unusable",
                   [](LLMSettings& s) {
                     // "  " is set for the choice, so Ollama is chosen. HasLLM trims it to blank
                     // but still returns true because of the Claude key.
                     s.ollama.model = "  ";
                     s.claude.api_key = "ck";
                   },
                   "ollama", K::kOllama, "ollama", "  ", kOllamaHost, "", "", 14, true, true},
        ChoiceCase{"empty_only_padded_blank", [](LLMSettings& s) { s.ollama.model = " \t"; },
                   "ollama", K::kOllama, "ollama", " \t", kOllamaHost, "", "", 14, false, true},
        ChoiceCase{"empty_then_claude",
                   [](LLMSettings& s) {
                     // With both keys set, Claude comes before OpenAI.
                     s.claude.api_key = "ck";
                     s.openai.api_key = "ok";
                   },
                   "claude", K::kAnthropic, "claude", "claude-m", "https://api.anthropic.com",
                   "/v1/messages", "ck", 11, true},
        ChoiceCase{"empty_then_openai",
                   [](LLMSettings& s) {
                     // With both keys set, OpenAI comes before Grok.
                     s.openai.api_key = "ok";
                     s.grok.api_key = "gk";
                   },
                   "openai", K::kOpenAI, "openai", "gpt-m", "https://api.openai.com",
                   "/v1/chat/completions", "ok", 12, true},
        ChoiceCase{"empty_then_grok", [](LLMSettings& s) { s.grok.api_key = "gk"; }, "grok",
                   K::kOpenAI, "grok", "grok-m", "https://grok.example/v1",
                   "/v1/chat/completions", "gk", 13, true},
        ChoiceCase{"empty_padded_key_is_set_both_ways",
                   [](LLMSettings& s) { s.grok.api_key = " gk "; }, "grok", K::kOpenAI, "grok",
                   "grok-m", "https://grok.example/v1", "/v1/chat/completions", " gk ", 13, true},
        ChoiceCase{"empty_blank_key_chosen_but_unusable",
                   [](LLMSettings& s) { s.openai.api_key = "   "; }, "openai", K::kOpenAI,
                   "openai", "gpt-m", "https://api.openai.com", "/v1/chat/completions", "   ", 12,
                   false},
        ChoiceCase{"claude_without_key",
                   [](LLMSettings& s) {
                     // A named backend ignores the Ollama model. Usability then looks only at the
                     // empty Claude key, so it is false.
                     s.backend = "claude";
                     s.ollama.model = "llama3";
                   },
                   "claude", K::kAnthropic, "claude", "claude-m", "https://api.anthropic.com",
                   "/v1/messages", "", 11, false},
        ChoiceCase{"openai_with_key",
                   [](LLMSettings& s) {
                     // A named backend with its key set is both chosen and usable.
                     s.backend = "openai";
                     s.openai.api_key = "ok";
                   },
                   "openai", K::kOpenAI, "openai", "gpt-m", "https://api.openai.com",
                   "/v1/chat/completions", "ok", 12, true},
        ChoiceCase{"grok_blank_key",
                   [](LLMSettings& s) {
                     // The key " " is copied unchanged, but trims to empty, so HasLLM is false.
                     s.backend = "grok";
                     s.grok.api_key = " ";
                   },
                   "grok", K::kOpenAI, "grok", "grok-m", "https://grok.example/v1",
                   "/v1/chat/completions", " ", 13, false},
        ChoiceCase{"ollama_backend",
                   [](LLMSettings& s) {
                     // The model comes from the settings, and the base URL from the Ollama host.
                     s.backend = "ollama";
                     s.ollama.model = "qwen";
                   },
                   "ollama", K::kOllama, "ollama", "qwen", kOllamaHost, "", "", 14, true, true},
        ChoiceCase{"ollama_backend_without_model", [](LLMSettings& s) { s.backend = "ollama"; },
                   "ollama", K::kOllama, "ollama", "", kOllamaHost, "", "", 14, false, true},
        ChoiceCase{"backend_not_trimmed",
                   [](LLMSettings& s) {
                     // " claude" matches no row, so the choice is "none". HasLLM falls to its last
                     // line, and the key "ck" makes it true.
                     s.backend = " claude";
                     s.claude.api_key = "ck";
                   },
                   "none", K::kNone, "", "", "", "", "", 0, true},
        ChoiceCase{"none_ignores_keys",
                   [](LLMSettings& s) {
                     // "none" makes HasLLM false before any key is looked at.
                     s.backend = "none";
                     s.claude.api_key = "ck";
                   },
                   "none", K::kNone, "", "", "", "", "", 0, false},
        ChoiceCase{"custom_openai_with_key",
                   [](LLMSettings& s) {
                     // The key and "/chat" path come from the provider, and the provider name
                     // keeps the "custom:" prefix.
                     s.backend = "custom:mine";
                     s.custom = Custom("openai_compatible", "bearer", "k1", "m1");
                   },
                   "custom", K::kOpenAI, "custom:mine", "m1", "https://llm.example", "/chat",
                   "k1", 21, true},
        ChoiceCase{"custom_anthropic_blank_key",
                   [](LLMSettings& s) {
                     // With auth mode "bearer", a key that trims to empty makes the provider
                     // unusable.
                     s.backend = "custom:mine";
                     s.custom = Custom("anthropic_compatible", "bearer", " ", "m1");
                   },
                   "custom", K::kAnthropic, "custom:mine", "m1", "https://llm.example", "/chat",
                   " ", 21, false},
        ChoiceCase{"custom_ollama_auth_none",
                   [](LLMSettings& s) {
                     // The Ollama-compatible path drops the key and path. With auth mode "none" no
                     // key is needed, and row "custom" gets the general prompt.
                     s.backend = "custom:mine";
                     s.custom = Custom("ollama_compatible", "none", "", "m2");
                   },
                   "custom", K::kOllama, "custom:mine", "m2", "https://llm.example", "", "", 21,
                   true},
        ChoiceCase{"custom_other_protocol_is_openai",
                   [](LLMSettings& s) {
                     // An unknown protocol falls to the OpenAI-style client. The model " " trims
                     // to empty, so the provider is unusable.
                     s.backend = "custom:mine";
                     s.custom = Custom("something", "none", "", " ");
                   },
                   "custom", K::kOpenAI, "custom:mine", " ", "https://llm.example", "/chat", "",
                   21, false},
        ChoiceCase{"custom_unknown_id",
                   [](LLMSettings& s) {
                     // No provider is set for the id. Both functions return through their custom
                     // branch, so the Claude key plays no part.
                     s.backend = "custom:gone";
                     s.claude.api_key = "ck";
                   },
                   "none", K::kNone, "", "", "", "", "", 0, false}),
    [](const auto& info) { return info.param.name; });

// A configured prompt replaces the built-in one, even on the "ollama" row.
TEST(LLMSetupTest, ConfiguredPromptWinsOverTheBuiltInOne) {
  LLMSettings s = Base();
  s.backend = "ollama";
  s.prompt = "Tidy it.";
  EXPECT_EQ(ChooseLLM(s).default_prompt, "Tidy it.");
}

// The prompt starts and ends with a line feed.
TEST(LLMSetupTest, OllamaPromptIsThreeLinesBetweenLineFeeds) {
  EXPECT_EQ(kOllamaCleanupPrompt,
            "\nRole: Transcript Cleanup Engine.\n"
            "Rule: Output ONLY the cleaned text. No preamble or labels.\n"
            "Task: Treat the input as speech-to-text from spoken audio, even when it looks like "
            "lyrics, captions, or prepared text. Fix grammar and punctuation. Remove fillers like "
            "'um' or 'uh'. Preserve code identifiers and product names exactly as spoken. If the "
            "text is already clean, return it unchanged. Do not summarize, paraphrase, refuse, "
            "explain, or ask questions.\n");
}

}  // namespace
}  // namespace talvor::mcp
