/*
 * Tests the model listing against a local fake server or a recording HTTP client. It covers
 * protocol names and their default paths, the required base URL, the deadline, the headers for
 * each protocol and auth mode, status handling, the three parsers and their ordering, and
 * cancelling through the stop token.
 */
#include "llm/provider_models.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/strings.h"
#include "logsafe/logsafe.h"
#include "testing/fake_llm_server.h"
#include "testing/recording_http_client.h"

namespace talvor::llm {
namespace {

using namespace std::chrono_literals;
using testing::FakeLLMServer;
using testing::RecordingHTTPClient;

// Holds one full entry, one id padded with spaces and one id of only spaces, which the parser must
// drop.
constexpr const char* kOpenAIList =
    R"({"object":"list","data":[{"id":"gpt-b","object":"model","created":1700000000,"owned_by":"org"},{"id":" gpt-a "},{"id":"  "}]})";

// Serialises records in order so a whole result can be compared as one string.
std::string ModelsJSON(const std::vector<ProviderModel>& models) {
  base::json::Value list = base::json::Value::array();
  for (const auto& m : models) list.push_back(ToJSON(m));
  return *base::json::Marshal(list);
}

TEST(ProviderModelsTest, NormalizeProtocol) {
  // Only exact names survive; "ollama" and "gemini" both fall to the OpenAI protocol.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {" Ollama_Compatible ", "ollama_compatible"},
      {"ANTHROPIC_COMPATIBLE", "anthropic_compatible"},
      {"openai_compatible", "openai_compatible"},
      {"", "openai_compatible"},
      {"gemini", "openai_compatible"},
      {"ollama", "openai_compatible"},
  };
  for (const auto& [given, want] : cases) EXPECT_EQ(NormalizeProtocol(given), want) << given;
}

TEST(ProviderModelsTest, PathsPerProtocol) {
  FakeLLMServer server;
  ASSERT_TRUE(server.started());
  server.Route("/api/tags", {.body = R"({"models":[]})"});
  server.Route("/v1/models", {.body = R"({"data":[]})"});
  server.Route("/custom/list", {.body = R"({"data":[]})"});
  struct Case {
    std::string protocol, base, endpoint, want;
  };
  // Rows check each protocol's default path, a "/v1//" base with endpoint "/v1/models" that must
  // not double the segment, and an endpoint without a leading slash under an unknown protocol.
  const std::vector<Case> cases = {
      {"ollama_compatible", "", "", "/api/tags"},
      {"openai_compatible", "", "", "/v1/models"},
      {"anthropic_compatible", "", "", "/v1/models"},
      {"openai_compatible", "/v1//", "/v1/models", "/v1/models"},
      {"whatever", "", "custom/list", "/custom/list"},
  };
  for (const auto& c : cases) {
    // The spaces around the base URL show that Load trims it.
    ProviderModelRequest req{.provider_id = "p", .protocol = c.protocol,
                             .base_url = " " + server.URL(c.base) + " ",
                             .model_endpoint = c.endpoint};
    auto got = ProviderModelLoader().Load({}, req);
    ASSERT_TRUE(got.ok()) << c.protocol << ": " << got.error().message();
    EXPECT_TRUE(got->empty());
    EXPECT_EQ(server.requests().back().path, c.want) << c.protocol << " " << c.endpoint;
    EXPECT_EQ(server.requests().back().method, "GET");
    // A GET with an empty body carries no Content-Type.
    EXPECT_FALSE(server.requests().back().HasHeader("Content-Type"));
  }
}

TEST(ProviderModelsTest, BaseURLIsRequired) {
  auto http = std::make_shared<RecordingHTTPClient>();
  auto got = ProviderModelLoader().Load({}, {.base_url = " /// ", .http_client = http});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "provider model loader: base URL is required");
  // The error comes before any request is made.
  EXPECT_TRUE(http->requests().empty());
}

TEST(ProviderModelsTest, Deadline) {
  for (auto [seconds, want] : std::vector<std::pair<std::int64_t, std::chrono::seconds>>{
           {0, 15s}, {-2, 15s}, {3, 3s}}) {
    auto http = std::make_shared<RecordingHTTPClient>(HTTPResponse{200, R"({"data":[]})", {}});
    // The deadline is taken inside Load, so it must lie between before and after, each plus the
    // expected span.
    const auto before = Deadline::clock::now();
    ASSERT_TRUE(ProviderModelLoader()
                    .Load({}, {.base_url = "http://127.0.0.1:1", .timeout_seconds = seconds,
                               .http_client = http})
                    .ok());
    const auto after = Deadline::clock::now();
    const Deadline d = http->requests().at(0).deadline;
    EXPECT_GE(d, before + want) << seconds;
    EXPECT_LE(d, after + want) << seconds;
  }
}

TEST(ProviderModelsTest, AuthMatrix) {
  struct Case {
    std::string protocol, mode, key;
    std::vector<HTTPHeader> want;
  };
  // Rows trace ApplyModelAuth: an upper-case mode with no key sends nothing, an untrimmed key is
  // sent as given, an unknown mode falls back to bearer, and the Anthropic protocol always adds
  // its version header plus x-api-key when a key is given.
  const std::vector<Case> cases = {
      {"openai_compatible", "BEARER", "", {}},
      {"openai_compatible", "", "k1", {{"Authorization", "Bearer k1"}}},
      {"openai_compatible", " Bearer ", " k1 ", {{"Authorization", "Bearer  k1 "}}},
      {"openai_compatible", "none", "k1", {}},
      {"openai_compatible", "api_key_header", "k1", {{"x-api-key", "k1"}}},
      {"openai_compatible", "api_key_header", "", {}},
      {"ollama_compatible", "something", "k1", {{"Authorization", "Bearer k1"}}},
      {"anthropic_compatible", "none", "", {{"anthropic-version", "2023-06-01"}}},
      {"anthropic_compatible", "none", "k1",
       {{"anthropic-version", "2023-06-01"}, {"x-api-key", "k1"}}},
      {"anthropic_compatible", "bearer", "k1",
       {{"Authorization", "Bearer k1"}, {"anthropic-version", "2023-06-01"}, {"x-api-key", "k1"}}},
      {"anthropic_compatible", "api_key_header", "k1",
       {{"anthropic-version", "2023-06-01"}, {"x-api-key", "k1"}}},
  };
  for (const auto& c : cases) {
    // The reply uses the protocol's list key so parsing succeeds and only the headers are under
    // test.
    auto http = std::make_shared<RecordingHTTPClient>(
        HTTPResponse{200, c.protocol == "ollama_compatible" ? R"({"models":[]})" : R"({"data":[]})", {}});
    ASSERT_TRUE(ProviderModelLoader()
                    .Load({}, {.protocol = c.protocol, .base_url = "http://127.0.0.1:1",
                               .auth_mode = c.mode, .api_key = c.key, .http_client = http})
                    .ok());
    EXPECT_EQ(http->requests().at(0).headers, c.want) << c.protocol << " " << c.mode << " " << c.key;
  }
}

TEST(ProviderModelsTest, Statuses) {
  FakeLLMServer server;
  ASSERT_TRUE(server.started());
  const std::vector<std::pair<std::string, std::string>> no_content = {
      {"openai_compatible", "provider model loader: parse OpenAI-style response: "},
      {"anthropic_compatible", "provider model loader: parse Anthropic-style response: "},
      {"ollama_compatible", "provider model loader: parse Ollama response: "},
  };
  for (const auto& [protocol, want] : no_content) {
    // A 204 has no body, so it passes the status check and fails in each protocol's parser.
    server.Route(protocol == "ollama_compatible" ? "/api/tags" : "/v1/models", {.status = 204});
    auto got = ProviderModelLoader().Load({}, {.protocol = protocol, .base_url = server.URL("")});
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message(), want + "unexpected end of JSON input");
  }
  // 299 is still inside the accepted range.
  server.Route("/v1/models", {.status = 299, .body = R"({"data":[{"id":"x"}]})"});
  auto got = ProviderModelLoader().Load({}, {.base_url = server.URL("")});
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->size(), 1u);

  server.Route("/v1/models", {.status = 401, .body = R"({"error":"bad key"})"});
  got = ProviderModelLoader().Load({}, {.base_url = server.URL("")});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "provider model loader: API error status 401");
  // The status error keeps its own type, so callers can detect it with base::As.
  ASSERT_NE(base::As<logsafe::HTTPStatusError>(got.error()), nullptr);
}

TEST(ProviderModelsTest, OpenAIEntries) {
  auto got = ParseOpenAIModels("openai", kOpenAIList);
  ASSERT_TRUE(got.ok()) << got.error().message();
  // gpt-a, trimmed and without metadata, sorts before gpt-b, and the blank id is gone.
  EXPECT_EQ(ModelsJSON(*got),
            R"([{"provider_id":"openai","model_id":"gpt-a","display_name":"gpt-a","source":"provider"},)"
            R"({"provider_id":"openai","model_id":"gpt-b","display_name":"gpt-b","source":"provider","metadata":{"created":1700000000,"object":"model","owned_by":"org"}}])");
  // A fraction in an integer field fails the whole list.
  auto fraction = ParseOpenAIModels("p", R"({"data":[{"id":"a","created":1.5}]})");
  ASSERT_FALSE(fraction.ok());
  EXPECT_TRUE(base::HasPrefix(fraction.error().message(),
                              "provider model loader: parse OpenAI-style response: json: cannot unmarshal number 1.5"))
      << fraction.error().message();
}

TEST(ProviderModelsTest, AnthropicKeepsTheProviderOrder) {
  auto got = ParseAnthropicModels(
      "claude",
      R"({"data":[{"id":"z-model","display_name":" Z ","type":"model","created_at":"2025-01-01T00:00:00Z"},{"id":"a-model","display_name":""}],"has_more":false})");
  ASSERT_TRUE(got.ok()) << got.error().message();
  // z-model stays ahead of a-model because this format is not sorted; the empty display name falls
  // back to the id.
  EXPECT_EQ(ModelsJSON(*got),
            R"([{"provider_id":"claude","model_id":"z-model","display_name":"Z","source":"provider","metadata":{"created_at":"2025-01-01T00:00:00Z","type":"model"}},)"
            R"({"provider_id":"claude","model_id":"a-model","display_name":"a-model","source":"provider"}])");
}

TEST(ProviderModelsTest, OllamaEntries) {
  // Four entries: one named only through model, one with details, one with no name at all and a
  // second b:1.
  auto got = ParseOllamaModels(
      "ollama",
      R"({"models":[{"name":"","model":" llama3:8b ","size":42,"digest":"d1","modified_at":"t"},)"
      R"({"name":"b:1","size":7,"details":{"size":"big","family":"gemma","parameter_size":"4B"}},)"
      R"({"name":"","model":""},{"name":"b:1"}]})");
  ASSERT_TRUE(got.ok()) << got.error().message();
  // Three records, since the entry with neither name nor model is dropped.
  ASSERT_EQ(got->size(), 3u);
  EXPECT_EQ((*got)[0].model_id, "b:1");
  EXPECT_EQ((*got)[1].model_id, "b:1");  // equal ids are both kept
  EXPECT_EQ((*got)[2].model_id, "llama3:8b");
  EXPECT_EQ(ModelsJSON({(*got)[2]}),
            R"([{"provider_id":"ollama","model_id":"llama3:8b","display_name":"llama3:8b","source":"provider","metadata":{"digest":"d1","modified_at":"t","size":42}}])");
  // One of the two b:1 entries carries details, whose "size" replaces the entry's own.
  const auto& detailed = (*got)[0].metadata ? (*got)[0] : (*got)[1];
  ASSERT_TRUE(detailed.metadata);
  EXPECT_EQ(ModelsJSON({detailed}),
            R"([{"provider_id":"ollama","model_id":"b:1","display_name":"b:1","source":"provider","metadata":{"family":"gemma","parameter_size":"4B","size":"big"}}])");
}

TEST(ProviderModelsTest, SortModelsByteOrder) {
  std::vector<ProviderModel> models = {{.model_id = "b"}, {.model_id = "B"}, {.model_id = "a"},
                                       {.model_id = "\xc3\xa9"}, {.model_id = "b"}};
  SortModels(models);
  std::vector<std::string> ids;
  for (const auto& m : models) ids.push_back(m.model_id);
  // Byte order puts "B" before "a" and the non-ASCII id last, since its first byte exceeds every
  // ASCII byte; both "b" records remain.
  EXPECT_EQ(ids, (std::vector<std::string>{"B", "a", "b", "b", "\xc3\xa9"}));
  EXPECT_FALSE(MetadataOrNil({}).has_value());
  EXPECT_TRUE(MetadataOrNil({{"k", 1}}).has_value());
}

TEST(ProviderModelsTest, StopEndsTheListingPromptly) {
  FakeLLMServer server;
  ASSERT_TRUE(server.started());
  server.Route("/v1/models", {.body = R"({"data":[]})", .delay = 2s});
  std::stop_source stop;
  std::thread stopper([&] {
    // Polls every millisecond, for about ten seconds at most, until the server has seen the
    // request, then asks to stop while the route still holds its two-second reply.
    for (int i = 0; i < 10000 && server.requests().empty(); ++i) std::this_thread::sleep_for(1ms);
    stop.request_stop();
  });
  const auto start = std::chrono::steady_clock::now();
  // The 60-second timeout rules out the deadline as the cause of the failure.
  auto got = ProviderModelLoader().Load(stop.get_token(), {.base_url = server.URL(""), .timeout_seconds = 60});
  const auto took = std::chrono::steady_clock::now() - start;
  stopper.join();
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "provider model loader: request failed: Get \"" +
                                       server.URL("/v1/models") + "\": context canceled");
  // The error also matches kErrCanceled, so callers can tell a stop from other failures.
  EXPECT_TRUE(base::Is(got.error(), kErrCanceled));
  // Finishing under the route's delay shows the request was cut short rather than answered.
  EXPECT_LT(took, 2s);
}

}  // namespace
}  // namespace talvor::llm
