/*
 * Unit tests that pin the provider normalisers, the base-URL rule and the loopback check with
 * table cases and whole-list runs. Named builds an entry with an HTTPS base URL, so unless a test
 * changes that URL the entry passes validation and only its name and id matter. IDs reduces a
 * result to its ids in order.
 */
#include "config/providers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace talvor::config {
namespace {

std::vector<std::string> IDs(const std::vector<LLMProviderRaw>& providers) {
  std::vector<std::string> ids;
  for (const LLMProviderRaw& p : providers) ids.push_back(p.provider_id);
  return ids;
}

LLMProviderRaw Named(std::string name, std::string id = "",
                     std::string base_url = "https://llm.example.com") {
  return {.name = std::move(name), .provider_id = std::move(id), .base_url = std::move(base_url)};
}

TEST(NormalizeProviderIDTest, Table) {
  struct Case {
    const char* in;
    const char* want;
  };
  // Non-ASCII runes are separators, so "Café" loses its last letter and "é-é" is one run that
  // trimming removes entirely.
  const Case cases[] = {
      {" Open Router! ", "open-router"}, {"My LLM", "my-llm"}, {"a--b", "a-b"},
      {"!!!", ""},                       {"", ""},             {"Café", "caf"},
      {"x_y.z", "x-y-z"},                {"GPT 4o", "gpt-4o"}, {"é-é", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizeProviderID(c.in), c.want) << c.in;
}

TEST(UniqueProviderIDTest, SuffixesFromTwo) {
  std::set<std::string, std::less<>> taken = {"my-llm", "my-llm-2"};
  EXPECT_EQ(UniqueProviderID("My LLM", taken), "my-llm-3");
  EXPECT_EQ(UniqueProviderID("other", taken), "other");
  // An id that normalises to empty is returned empty, never suffixed.
  EXPECT_EQ(UniqueProviderID("??", taken), "");
}

TEST(NormalizeProviderProtocolTest, Table) {
  EXPECT_EQ(NormalizeProviderProtocol("Anthropic_Compatible"), "anthropic_compatible");
  EXPECT_EQ(NormalizeProviderProtocol(" ollama_compatible "), "ollama_compatible");
  EXPECT_EQ(NormalizeProviderProtocol("gemini"), "openai_compatible");
  EXPECT_EQ(NormalizeProviderProtocol(""), "openai_compatible");
}

TEST(NormalizeAuthModeTest, Table) {
  struct Case {
    const char* mode;
    const char* protocol;
    const char* want;
  };
  // A mode outside the three falls back by protocol, and both fields ignore case; an explicit mode
  // wins, as the last case shows.
  const Case cases[] = {
      {"API_KEY_HEADER", "", "api_key_header"},
      {"basic", "openai_compatible", "bearer"},
      {"", "ollama_compatible", "none"},
      {"", "Ollama_Compatible", "none"},
      {"", "anthropic_compatible", "bearer"},
      {" None ", "openai_compatible", "none"},
      {"bearer", "ollama_compatible", "bearer"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NormalizeAuthMode(c.mode, c.protocol), c.want) << c.mode << " " << c.protocol;
  }
}

TEST(NormalizeEndpointPathTest, Table) {
  // The fallback is used only for blank input; a given relative path gets a leading "/" instead.
  EXPECT_EQ(NormalizeEndpointPath("models", "/v1/models"), "/models");
  EXPECT_EQ(NormalizeEndpointPath(" /api/x ", "/d"), "/api/x");
  EXPECT_EQ(NormalizeEndpointPath("  ", "/d"), "/d");
}

TEST(NormalizeLLMProvidersTest, FillsEveryField) {
  // The second entry uses HTTP, which is accepted because its host is localhost.
  auto got = NormalizeLLMProviders({
      {.name = " Claude Proxy ", .protocol = "Anthropic_Compatible",
       .base_url = " https://proxy.example.com// ", .api_key = " k ", .selected_model = " m "},
      {.name = "Local", .protocol = "ollama_compatible", .base_url = "http://localhost:11434",
       .timeout_seconds = -1, .max_output_tokens = 5},
  });
  ASSERT_EQ(got.size(), 2u);
  // Name, key and model are trimmed, both trailing slashes go, and 15 and 8192 are the defaults
  // for a zero timeout and token limit.
  EXPECT_EQ(got[0], (LLMProviderRaw{.name = "Claude Proxy",
                                    .provider_id = "claude-proxy",
                                    .protocol = "anthropic_compatible",
                                    .base_url = "https://proxy.example.com",
                                    .model_endpoint_path = "/v1/models",
                                    .chat_endpoint_path = "/v1/messages",
                                    .auth_mode = "bearer",
                                    .api_key = "k",
                                    .selected_model = "m",
                                    .timeout_seconds = 15,
                                    .max_output_tokens = 8192}));
  EXPECT_EQ(got[1].model_endpoint_path, "/api/tags");
  EXPECT_EQ(got[1].chat_endpoint_path, "/api/chat");
  EXPECT_EQ(got[1].auth_mode, "none");
  // Only zero is replaced by a default, so -1 survives.
  EXPECT_EQ(got[1].timeout_seconds, -1);
  EXPECT_EQ(got[1].max_output_tokens, 5);

  auto openai = NormalizeLLMProviders({Named("X")});
  ASSERT_EQ(openai.size(), 1u);
  EXPECT_EQ(openai[0].protocol, "openai_compatible");
  EXPECT_EQ(openai[0].model_endpoint_path, "/v1/models");
  EXPECT_EQ(openai[0].chat_endpoint_path, "/v1/chat/completions");
}

TEST(NormalizeLLMProvidersTest, UniqueIdsAndDroppedEntries) {
  // The second "My LLM" becomes "my-llm-2", so the third entry's explicit "my-llm-2" is already
  // taken and becomes "my-llm-2-2".
  EXPECT_THAT(IDs(NormalizeLLMProviders({Named("My LLM"), Named("My LLM"), Named("x", "my-llm-2")})),
              ::testing::ElementsAre("my-llm", "my-llm-2", "my-llm-2-2"));
  // A dropped entry leaves its id free.
  EXPECT_THAT(IDs(NormalizeLLMProviders({Named("My LLM", "", ""), Named("My LLM")})),
              ::testing::ElementsAre("my-llm"));
  EXPECT_TRUE(NormalizeLLMProviders({Named("...")}).empty());           // no id
  EXPECT_TRUE(NormalizeLLMProviders({Named(" ", "id")}).empty());       // no name
  // " // " is empty once spaces and trailing slashes are removed.
  EXPECT_TRUE(NormalizeLLMProviders({Named("A", "", " // ")}).empty());  // no base address
  // A private address over plain HTTP is not loopback, so it is rejected.
  EXPECT_TRUE(NormalizeLLMProviders({Named("A", "", "http://192.168.1.5:8080")}).empty());
  // With no scheme this is not an absolute URL.
  EXPECT_TRUE(NormalizeLLMProviders({Named("A", "", "llm.example.com")}).empty());
  // Loopback over HTTP is kept, with the trailing slash removed.
  EXPECT_EQ(NormalizeLLMProviders({Named("A", "", "http://127.0.0.1:8080/v1/")})[0].base_url,
            "http://127.0.0.1:8080/v1");
  EXPECT_TRUE(NormalizeLLMProviders({}).empty());
}

TEST(ValidateLLMProviderBaseURLTest, Rule) {
  struct Case {
    const char* url;
    const char* want;  // "" when accepted
  };
  // The name is passed untrimmed but appears trimmed in every message.
  const char* kAbsolute = R"(custom provider "My LLM" base URL must be an absolute URL)";
  const char* kHTTPS =
      R"(custom provider "My LLM" must use HTTPS unless the host is localhost or loopback)";
  const char* kScheme =
      R"(custom provider "My LLM" base URL must use HTTPS, or HTTP for localhost/loopback only)";
  // Blank input is accepted because NormalizeLLMProviders drops that entry itself. A malformed
  // URL, a scheme other than HTTP or HTTPS, and HTTP to a non-loopback host each have their own
  // message; hosts that only begin like loopback, such as "localhost.evil.com" or
  // "127.0.0.1.nip.io", and the hex form "0x7f.0.0.1" count as non-loopback.
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"https://api.example.com/v1", ""},
      {"HTTPS://api.example.com", ""},
      {"http://localhost:1234", ""},
      {"http://LOCALHOST.", ""},
      {"http://llm.localhost:8080", ""},
      {"http://127.0.0.1", ""},
      {"http://127.9.8.7:80/x", ""},
      {"http://[::1]:8080", ""},
      {"http://[::ffff:127.0.0.1]:8080", ""},
      {"http://192.168.1.10:8080", kHTTPS},
      {"http://10.0.0.1", kHTTPS},
      {"http://[::ffff:10.0.0.1]", kHTTPS},
      {"http://localhost.evil.com", kHTTPS},
      {"http://127.0.0.1.nip.io", kHTTPS},
      {"http://0x7f.0.0.1", kHTTPS},
      {"api.example.com/v1", kAbsolute},
      {"localhost:8080", kAbsolute},
      {"https://", kAbsolute},
      {"http://a b.com", kAbsolute},
      {"ftp://files.example.com", kScheme},
      {"ws://localhost", kScheme},
  };
  for (const Case& c : cases) {
    base::Error err = ValidateLLMProviderBaseURL(" My LLM ", c.url);
    EXPECT_EQ(err ? err.message() : "", c.want) << c.url;
  }
}

TEST(IsLoopbackHostTest, Table) {
  // Case, surrounding spaces and a trailing dot are tolerated, and any 127.x.y.z address,
  // IPv4-mapped or not, is loopback.
  for (const char* yes : {"localhost", " LocalHost ", "localhost.", "a.b.localhost", "127.0.0.1",
                          "127.255.255.254", "::1", "::ffff:127.0.0.1", "0:0:0:0:0:0:0:1"}) {
    EXPECT_TRUE(IsLoopbackHost(yes)) << yes;
  }
  for (const char* no : {"", "localhost.com", "mylocalhost", "128.0.0.1", "::2", "[::1]",
                         "::1%lo0", "0.0.0.0", "127.000.0.1"}) {
    EXPECT_FALSE(IsLoopbackHost(no)) << no;
  }
}

}  // namespace
}  // namespace talvor::config
