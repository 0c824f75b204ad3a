/*
 * Tests the LLM set-up. The built-in prompts' wording is checked first, then resolveLLMSetup runs
 * against real configuration managers loaded from YAML text, with a recording factory that
 * captures which constructor ran and with which arguments. Later tests switch to the program's
 * real clients to check endpoints and limits, and finish with custom providers talking to a local
 * fake server by protocol.
 */
#include "app/llm_setup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/strings.h"
#include "config/credentials.h"
#include "config/datadir.h"
#include "config/manager.h"
#include "llm/anthropic.h"
#include "llm/default_prompts.h"
#include "llm/hosted_client.h"
#include "llm/ollama.h"
#include "testing/fake_llm_server.h"
#include "testing/files.h"

namespace talvor::app {
namespace {

// A processor that only says which constructor made it.
class TaggedProcessor final : public llm::Processor {
 public:
  explicit TaggedProcessor(std::string tag) : tag_(std::move(tag)) {}
  // Both inputs are ignored, and the tag comes back as a successful result.
  base::Result<std::string> Process(std::string_view, std::string_view) const override {
    return tag_;
  }
  const std::string& tag() const { return tag_; }

 private:
  std::string tag_;
};

// Records each constructor call with the values it was given.
struct RecordingFactory {
  // Constructor names in call order; each test expects at most one entry.
  std::vector<std::string> calls;
  // Arguments given to either hosted constructor, in call order.
  std::vector<HostedClientArgs> hosted;
  std::vector<OllamaClientArgs> ollama;
  // Claude and OpenAI configs are stored here as config::HostedLLMConfig, so both must convert to
  // that type.
  std::vector<config::HostedLLMConfig> builtin;

  // The lambdas capture this, so the RecordingFactory must outlive every use of the returned
  // factory; each test keeps rec alive across its resolve call.
  LLMClientFactory Factory() {
    return {
        .claude =
            [this](const config::ClaudeConfig& c) {
              calls.push_back("claude");
              builtin.push_back(c);
              return std::make_shared<TaggedProcessor>("claude");
            },
        .openai =
            [this](const config::OpenAIConfig& c) {
              calls.push_back("openai");
              builtin.push_back(c);
              return std::make_shared<TaggedProcessor>("openai");
            },
        .openai_compatible =
            [this](const HostedClientArgs& a) {
              calls.push_back("openai_compatible");
              hosted.push_back(a);
              return std::make_shared<TaggedProcessor>("openai_compatible");
            },
        .anthropic_compatible =
            [this](const HostedClientArgs& a) {
              calls.push_back("anthropic_compatible");
              hosted.push_back(a);
              return std::make_shared<TaggedProcessor>("anthropic_compatible");
            },
        .ollama =
            [this](const OllamaClientArgs& a) {
              calls.push_back("ollama");
              ollama.push_back(a);
              return std::make_shared<TaggedProcessor>("ollama");
            },
    };
  }
};

// Returns "" for no processor and "?" for one made outside the recording factory, so each outcome
// is distinguishable from every constructor tag.
std::string Tag(const ProcessorPtr& p) {
  if (!p) return "";
  auto* tagged = dynamic_cast<const TaggedProcessor*>(p.get());
  return tagged ? tagged->tag() : "?";
}

// Walks the general prompt sentence by sentence, consuming each expected sentence and its
// following space from the front.
TEST(DefaultPromptsTest, Wording) {
  const std::vector<std::string> general = {
      "You are a transcript cleanup assistant.",
      "The input is always speech-to-text output from spoken audio, including live dictation, "
      "meetings, voice notes, video/audio transcripts, prepared remarks, captions, or lyrics "
      "that were sung or spoken.",
      "Fix punctuation, capitalization, and grammar.",
      "Strip filler words and verbal fillers (um, uh, like).",
      "",  // technical terms, checked below
      "If the speaker corrected themselves mid-sentence, output only the final intended "
      "version.",
      "If the text is already clean, return it unchanged.",
      "Never refuse, explain your role, discuss limitations, ask follow-up questions, or "
      "describe what kind of text it is.",
      "Return ONLY the cleaned text.",
  };
  std::string_view rest = llm::kGeneralCleanupPrompt;
  for (std::size_t i = 0; i < general.size(); ++i) {
    // Index 4 is a placeholder: that sentence is only checked for its opening words and for a
    // parenthesised example list that ends in ")." and holds two given terms.
    if (i == 4) {
      // end is the position of that sentence's period, so substr keeps the period and
      // remove_prefix(end + 2) drops both the period and the space.
      const std::size_t end = rest.find(". ");
      ASSERT_NE(end, std::string_view::npos);
      const std::string_view fifth = rest.substr(0, end + 1);
      EXPECT_TRUE(base::HasPrefix(fifth, "Preserve technical terms")) << fifth;
      const std::size_t open = fifth.find('(');
      ASSERT_NE(open, std::string_view::npos) << fifth;
      const std::string_view examples = fifth.substr(open);
      EXPECT_TRUE(base::HasSuffix(examples, ").")) << fifth;
      EXPECT_NE(examples.find("Talvor"), std::string_view::npos);
      EXPECT_NE(examples.find("command-line flags"), std::string_view::npos);
      rest.remove_prefix(end + 2);
      continue;
    }
    ASSERT_TRUE(base::HasPrefix(rest, general[i])) << i << ": " << rest;
    rest.remove_prefix(general[i].size());
    // Sentences are joined by single spaces, and none follows the last one, so the check after the
    // loop requires nothing to trail it.
    if (i + 1 < general.size()) {
      ASSERT_TRUE(base::HasPrefix(rest, " ")) << i;
      rest.remove_prefix(1);
    }
  }
  EXPECT_EQ(rest, "");

  // The Ollama prompt is compared whole, including its leading and trailing newlines.
  EXPECT_EQ(llm::kOllamaCleanupPrompt,
            "\nRole: Transcript Cleanup Engine.\n"
            "Rule: Output ONLY the cleaned text. No preamble or labels.\n"
            "Task: Treat the input as speech-to-text from spoken audio, even when it looks like "
            "lyrics, captions, or prepared text. Fix grammar and punctuation. Remove fillers "
            "like 'um' or 'uh'. Preserve code identifiers and product names exactly as spoken. "
            "If the text is already clean, return it unchanged. Do not summarize, paraphrase, "
            "refuse, explain, or ask questions.\n");
}

class LLMSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every Load in a test reuses this one path, so each load overwrites the previous config file.
    path_ = config::PrepareDefaultStorage().value();
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
  }
  void TearDown() override {
    if (manager_) manager_->Close();
  }

  // A real manager over this config.yaml; the environment holds no provider keys.
  config::Manager& Load(const std::string& yaml) {
    // The previous manager is closed before the file is rewritten, so two managers never share the
    // file.
    if (manager_) manager_->Close();
    manager_.reset();
    talvor::testing::WriteAll(path_, yaml);
    config::ManagerOptions options;
    // Every environment variable reads empty, so no provider key can come from outside the YAML.
    options.getenv = [](std::string_view) { return std::string(); };
    // A store of its own: the manager moves file keys into it.
    options.store = std::make_shared<config::ProcessMemoryCredentialStore>();
    auto m = config::Manager::Load(path_, std::move(options));
    EXPECT_TRUE(m.ok()) << m.error().message();
    manager_ = std::move(m).value();
    // Requiring the primary source makes a case whose YAML fails to load show up here instead of
    // as a wrong result below.
    EXPECT_EQ(manager_->Status().source, "primary") << manager_->Status().message;
    return *manager_;
  }

  std::string path_;
  std::unique_ptr<config::Manager> manager_;
};

// Each provider has its own timeout and token limit (21/900, 22/800, 23/700), so arguments can be
// traced back to their source; no Ollama section is included.
const std::string kProviders =
    "claude:\n"
    "    api_key: sk-claude\n"
    "    model: claude-m\n"
    "    timeout_seconds: 21\n"
    "    max_output_tokens: 900\n"
    "openai:\n"
    "    api_key: sk-openai\n"
    "    model: gpt-m\n"
    "    timeout_seconds: 22\n"
    "    max_output_tokens: 800\n"
    "grok:\n"
    "    api_key: xai-key\n"
    "    model: grok-m\n"
    "    timeout_seconds: 23\n"
    "    max_output_tokens: 700\n";

// "empty" has a whitespace-only model and no protocol; "ant" is a complete Anthropic-compatible
// provider.
const std::string kCustom =
    "custom_llm_providers:\n"
    "    - name: Empty\n"
    "      provider_id: empty\n"
    "      base_url: https://empty.example\n"
    "      selected_model: '  '\n"
    "    - name: Ant\n"
    "      provider_id: ant\n"
    "      protocol: anthropic_compatible\n"
    "      base_url: https://ant.example/v1\n"
    "      api_key: ant-key\n"
    "      selected_model: ant-m\n";

TEST_F(LLMSetupTest, EdgeCases) {
  struct Case {
    std::string name;
    std::string yaml;
    std::string want_client;  // the factory member used, "" for none
    std::string want_provider;
    std::string want_model;
    std::string want_prompt;
  };
  const std::string general(llm::kGeneralCleanupPrompt);
  const std::string ollama(llm::kOllamaCleanupPrompt);
  // With no llm_backend set, or with a capitalised or padded name, no branch makes a client, yet
  // the fallback still names a provider: "capitalised Claude" reports claude because kProviders
  // has no Ollama model and the Claude key comes next. "unknown custom id" falls back to openai,
  // its only key, and "custom with blank model" makes no client but still reports the provider.
  for (const Case& c : {
           Case{"defaults", "", "", "", "", general},
           Case{"ollama model only", "ollama:\n    model: llama-m\n", "", "ollama", "llama-m",
                general},
           Case{"none with providers", "llm_backend: none\nollama:\n    model: llama-m\n" +
                                           kProviders,
                "", "", "", general},
           Case{"capitalised Claude", "llm_backend: Claude\n" + kProviders, "", "claude",
                "claude-m", general},
           Case{"ollama prompt", "llm_backend: ollama\nollama:\n    model: llama-m\n", "ollama",
                "ollama", "llama-m", ollama},
           Case{"global prompt replaces ollama's",
                "llm_backend: ollama\nprompt: Keep it short.\nollama:\n    model: llama-m\n",
                "ollama", "ollama", "llama-m", "Keep it short."},
           Case{"unknown custom id",
                "llm_backend: custom:nope\nopenai:\n    api_key: sk-o\n    model: gpt-m\n" +
                    kCustom,
                "", "openai", "gpt-m", general},
           // The configuration hands out the selected model trimmed.
           Case{"custom with blank model", "llm_backend: custom:empty\n" + kCustom, "",
                "custom:empty", "", general},
           Case{"custom anthropic", "llm_backend: custom:ant\n" + kCustom,
                "anthropic_compatible", "custom:ant", "ant-m", general},
           Case{"blank global prompt",
                "llm_backend: ollama\nprompt: '   '\nollama:\n    model: llama-m\n", "ollama",
                "ollama", "llama-m", "   "},
           Case{"fallback prefers ollama", "ollama:\n    model: llama-m\n" + kProviders, "",
                "ollama", "llama-m", general},
           Case{"fallback to grok", "grok:\n    api_key: xai\n    model: grok-m\n", "", "grok",
                "grok-m", general},
           Case{"padded backend", "llm_backend: ' claude'\n" + kProviders, "", "claude",
                "claude-m", general},
       }) {
    SCOPED_TRACE(c.name);
    config::Manager& cfg = Load(c.yaml);
    RecordingFactory rec;
    const LLMSetup got = resolveLLMSetup(cfg, rec.Factory());
    EXPECT_EQ(Tag(got.processor), c.want_client);
    // A client is expected only when a constructor ran, and then exactly once.
    EXPECT_EQ(rec.calls.size(), c.want_client.empty() ? 0u : 1u);
    EXPECT_EQ(got.provider, c.want_provider);
    EXPECT_EQ(got.model, c.want_model);
    EXPECT_EQ(got.default_prompt, c.want_prompt);
    // llmMetadata must report the same names as resolveLLMSetup for every back-end other than
    // none.
    if (cfg.LLMBackend() != "none") {
      EXPECT_EQ(llmMetadata(cfg), std::make_pair(c.want_provider, c.want_model));
    }
  }
}

// For each built-in back-end, the constructor chosen and the exact settings it receives come from
// that provider's own section.
TEST_F(LLMSetupTest, BuiltInRowsPassTheirProvidersSettings) {
  struct Case {
    std::string backend;
    std::string want_client;
    std::string want_model;
  };
  for (const Case& c : {
           Case{"claude", "claude", "claude-m"},
           Case{"openai", "openai", "gpt-m"},
           Case{"grok", "openai_compatible", "grok-m"},
       }) {
    SCOPED_TRACE(c.backend);
    config::Manager& cfg = Load("llm_backend: " + c.backend + "\n" + kProviders);
    RecordingFactory rec;
    const LLMSetup got = resolveLLMSetup(cfg, rec.Factory());
    EXPECT_EQ(Tag(got.processor), c.want_client);
    EXPECT_EQ(got.provider, c.backend);
    EXPECT_EQ(got.model, c.want_model);
    EXPECT_EQ(got.default_prompt, llm::kGeneralCleanupPrompt);
  }

  {
    config::Manager& cfg = Load("llm_backend: claude\n" + kProviders);
    RecordingFactory rec;
    (void)resolveLLMSetup(cfg, rec.Factory());
    ASSERT_EQ(rec.builtin.size(), 1u);
    // Claude's settings pass through unchanged: key, model, timeout 21 and token limit 900.
    EXPECT_EQ(rec.builtin[0], (config::HostedLLMConfig{"sk-claude", "claude-m", 21, 900}));
  }
  {
    config::Manager& cfg = Load("llm_backend: grok\n" + kProviders);
    RecordingFactory rec;
    (void)resolveLLMSetup(cfg, rec.Factory());
    ASSERT_EQ(rec.hosted.size(), 1u);
    const config::GrokConfig grok = cfg.GrokConfig();
    // The base URL is read back from the configuration, while the chat path is the fixed Grok one,
    // with timeout 23 and limit 700.
    EXPECT_EQ(rec.hosted[0], (HostedClientArgs{"xai-key", "grok-m", grok.base_url,
                                               "/v1/chat/completions", 23, 700}));
    EXPECT_TRUE(base::HasSuffix(grok.base_url, "/v1")) << grok.base_url;
  }
  {
    config::Manager& cfg = Load("llm_backend: ollama\nollama:\n    model: llama-m\n"
                                "    host: http://127.0.0.1:9\n    timeout_seconds: 5\n");
    RecordingFactory rec;
    (void)resolveLLMSetup(cfg, rec.Factory());
    ASSERT_EQ(rec.ollama.size(), 1u);
    // Model, host and timeout come straight from the Ollama section.
    EXPECT_EQ(rec.ollama[0], (OllamaClientArgs{"llama-m", "http://127.0.0.1:9", 5}));
  }
}

// With the real factory, the Claude, OpenAI and Grok clients all cast to llm::HostedClient and
// expose the endpoint, model, timeout and token limit they were built with.
TEST_F(LLMSetupTest, TheProgramsBuiltInClients) {
  struct Case {
    std::string backend;
    std::string want_endpoint;
    std::string want_model;
    std::int64_t want_timeout;
    std::int64_t want_tokens;
  };
  for (const Case& c : {
           Case{"claude", "https://api.anthropic.com/v1/messages", "claude-m", 21, 900},
           Case{"openai", "https://api.openai.com/v1/chat/completions", "gpt-m", 22, 800},
           Case{"grok", "https://api.x.ai/v1/chat/completions", "grok-m", 23, 700},
       }) {
    SCOPED_TRACE(c.backend);
    config::Manager& cfg = Load("llm_backend: " + c.backend + "\n" + kProviders);
    const LLMSetup got = resolveLLMSetup(cfg);
    auto* client = dynamic_cast<const llm::HostedClient*>(got.processor.get());
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->endpoint(), c.want_endpoint);
    EXPECT_EQ(client->model(), c.want_model);
    EXPECT_EQ(client->timeout_seconds(), c.want_timeout);
    EXPECT_EQ(client->max_out(), c.want_tokens);
    EXPECT_EQ(got.provider, c.backend);
    EXPECT_EQ(got.model, c.want_model);
    EXPECT_EQ(got.default_prompt, llm::kGeneralCleanupPrompt);
  }
  {
    SCOPED_TRACE("ollama");
    config::Manager& cfg = Load("llm_backend: ollama\nollama:\n    model: llama-m\n");
    const LLMSetup got = resolveLLMSetup(cfg);
    auto* client = dynamic_cast<const llm::OllamaClient*>(got.processor.get());
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->model(), "llama-m");
    // With no host in the YAML, the client gets the configuration's non-empty default host.
    EXPECT_EQ(client->host(), cfg.OllamaConfig().host);
    EXPECT_FALSE(client->host().empty());
    EXPECT_EQ(got.default_prompt, llm::kOllamaCleanupPrompt);
  }
}

// The configuration drops a custom provider without a base address, so the client's own
// default is reached only through the constructor.
TEST(LLMClientsTest, AnthropicCompatibleWithoutBaseGetsAnthropicsPublicBase) {
  // Empty base URL and chat path with a zero token limit: the client fills in its own public
  // endpoint and comes back with a limit of 8192.
  const ProcessorPtr p = DefaultLLMClients().anthropic_compatible(
      HostedClientArgs{"k", "ant-m", "", "", 10, 0});
  auto* client = dynamic_cast<const llm::Client*>(p.get());
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->endpoint(), "https://api.anthropic.com/v1/messages");
  EXPECT_EQ(client->model(), "ant-m");
  EXPECT_EQ(client->max_out(), 8192);
}

// " loc-m " reaches the Ollama constructor trimmed, the padded id " other " still finds its
// provider, an unknown protocol takes the OpenAI-compatible path, and "missing" returns null
// without calling any constructor.
TEST_F(LLMSetupTest, CustomProtocolsChooseTheirConstructor) {
  const std::string yaml =
      "custom_llm_providers:\n"
      "    - name: Local\n"
      "      provider_id: local\n"
      "      protocol: ollama_compatible\n"
      "      base_url: http://127.0.0.1:7\n"
      "      selected_model: ' loc-m '\n"
      "      timeout_seconds: 9\n"
      "    - name: Other\n"
      "      provider_id: other\n"
      "      protocol: something_else\n"
      "      base_url: http://127.0.0.1:8\n"
      "      chat_endpoint_path: /chat\n"
      "      api_key: other-key\n"
      "      selected_model: oth-m\n"
      "      timeout_seconds: 11\n"
      "      max_output_tokens: 12\n";
  config::Manager& cfg = Load(yaml);
  RecordingFactory rec;
  EXPECT_EQ(Tag(customLLMClient(cfg, "local", rec.Factory())), "ollama");
  EXPECT_EQ(Tag(customLLMClient(cfg, " other ", rec.Factory())), "openai_compatible");
  EXPECT_EQ(Tag(customLLMClient(cfg, "missing", rec.Factory())), "");
  ASSERT_EQ(rec.ollama.size(), 1u);
  EXPECT_EQ(rec.ollama[0], (OllamaClientArgs{"loc-m", "http://127.0.0.1:7", 9}));
  ASSERT_EQ(rec.hosted.size(), 1u);
  // The expected base URL and chat path are read back from the configuration rather than written
  // out, so any normalisation it applies still compares equal.
  const config::LLMProviderConfig other = *cfg.CustomLLMProvider("other");
  EXPECT_EQ(rec.hosted[0], (HostedClientArgs{"other-key", "oth-m", other.base_url,
                                             other.chat_endpoint, 11, 12}));
}

// Each case starts its own fake server and checks the request path, the model in the body and the
// key header against what that protocol sends.
TEST_F(LLMSetupTest, CustomProvidersTalkToTheirServerByProtocol) {
  struct Case {
    std::string protocol;
    std::string chat_path;  // configured
    std::string reply;
    std::string want_path;
    std::string key_header;  // "" when no key may be sent
    std::string want_key;
  };
  for (const Case& c : {
           Case{"anthropic_compatible", "/custom/messages",
                R"({"content":[{"type":"text","text":"Cleaned."}]})", "/custom/messages",
                "x-api-key", "prov-key"},
           Case{"openai_compatible", "/custom/chat",
                R"({"choices":[{"message":{"content":"Cleaned."}}]})", "/custom/chat",
                "Authorization", "Bearer prov-key"},
           Case{"some_other_protocol", "/other/chat",
                R"({"choices":[{"message":{"content":"Cleaned."}}]})", "/other/chat",
                "Authorization", "Bearer prov-key"},
           // Ollama's own path; no key travels.
           Case{"ollama_compatible", "/ignored",
                R"({"message":{"role":"assistant","content":"Cleaned."},"done":true})",
                "/api/chat", "", ""},
       }) {
    SCOPED_TRACE(c.protocol);
    talvor::testing::FakeLLMServer server;
    ASSERT_TRUE(server.started());
    // Only the expected path is routed, so a request sent anywhere else makes Process fail the
    // case.
    server.Route(c.want_path, {.body = c.reply});
    config::Manager& cfg = Load(
        "llm_backend: custom:prov\n"
        "custom_llm_providers:\n"
        "    - name: Prov\n"
        "      provider_id: prov\n"
        "      protocol: " + c.protocol + "\n"
        "      base_url: " + server.URL() + "\n"
        "      chat_endpoint_path: " + c.chat_path + "\n"
        "      api_key: prov-key\n"
        "      selected_model: prov-m\n"
        "      timeout_seconds: 10\n");
    const LLMSetup setup = resolveLLMSetup(cfg);
    ASSERT_TRUE(setup.processor);
    EXPECT_EQ(setup.provider, "custom:prov");
    EXPECT_EQ(setup.model, "prov-m");
    auto reply = setup.processor->Process("Fix it.", "um hello");
    ASSERT_TRUE(reply.ok()) << reply.error().message();
    EXPECT_EQ(reply.value(), "Cleaned.");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, c.want_path);
    EXPECT_NE(requests[0].body.find(R"("model":"prov-m")"), std::string::npos)
        << requests[0].body;
    // For the Ollama-compatible protocol, the key must be absent from both headers and the body,
    // and the configured chat path is ignored in favour of the protocol's own path.
    if (c.key_header.empty()) {
      EXPECT_FALSE(requests[0].HasHeader("x-api-key"));
      EXPECT_FALSE(requests[0].HasHeader("Authorization"));
      EXPECT_EQ(requests[0].body.find("prov-key"), std::string::npos);
    } else {
      EXPECT_EQ(requests[0].Header(c.key_header), c.want_key);
    }
  }
}

}  // namespace
}  // namespace talvor::app
