/*
 * Checks the chat client against a local fake server, or a recording HTTP client where no network
 * is wanted. It covers how base and path become the endpoint, the default token limit, the exact
 * headers and JSON body, how replies map to text or errors, an expired deadline, and the fallback
 * of Apply on a rate limit.
 */
#include "llm/openai.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/strings.h"
#include "config/settings.h"
#include "llm/cleanup.h"
#include "logsafe/logsafe.h"
#include "testing/fake_llm_server.h"
#include "testing/log_capture.h"
#include "testing/recording_http_client.h"

namespace talvor::llm {
namespace {

using testing::FakeLLMServer;

constexpr const char* kGoodOpenAIAnswer =
    R"({"id":"c1","choices":[{"index":0,"message":{"role":"assistant","content":"Cleaned."}}]})";

// Replaces only newlines with their JSON escape so the guardrail text can be compared inside the
// encoded body; any other character that JSON escapes would break the comparison.
std::string OpenAIJSONText(std::string_view s) { return base::ReplaceAll(s, "\n", "\\n"); }

class OpenAITest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.started()); }
  FakeLLMServer server;
};

TEST_F(OpenAITest, EndpointTable) {
  struct Case {
    std::string base, path, want;
  };
  // Each row is base, path and expected request path: blank both give the default, a "/v1/" base
  // with a blank path is not doubled, a path without a leading slash gains one, and a full path
  // under a "/v1" base stays as given.
  const std::vector<Case> cases = {
      {"", "", "/v1/chat/completions"},
      {"/v1/", " ", "/v1/chat/completions"},  // not doubled
      {"/openai", "chat", "/openai/chat"},
      {"/v1", "/v1/chat/completions", "/v1/chat/completions"},
  };
  for (const auto& c : cases) {
    server.Route(c.want, {.body = kGoodOpenAIAnswer});
    auto got = NewOpenAICompatible("k", "m", server.URL(c.base), c.path, 5, 0).Process("p", "t");
    ASSERT_TRUE(got.ok()) << c.base << " " << c.path << ": " << got.error().message();
    EXPECT_EQ(server.requests().back().path, c.want);
  }
  EXPECT_EQ(NewOpenAI("k", "m", 5, 0).endpoint(), "https://api.openai.com/v1/chat/completions");
  EXPECT_EQ(NewOpenAICompatible("k", "m", "", "", 5, 0).endpoint(),
            "https://api.openai.com/v1/chat/completions");
  EXPECT_EQ(NewOpenAICompatible("k", "grok", config::kXAIBaseURL, kChatCompletionsPath, 5, 0).endpoint(),
            "https://api.x.ai/v1/chat/completions");
}

TEST_F(OpenAITest, TokenLimit) {
  // A limit of 0 or below falls back to 8192; a positive limit passes through unchanged.
  for (auto [given, want] : std::vector<std::pair<std::int64_t, std::int64_t>>{
           {0, 8192}, {-1, 8192}, {1, 1}}) {
    EXPECT_EQ(NewOpenAICompatible("k", "m", "", "", 5, given).max_out(), want) << given;
  }
}

TEST_F(OpenAITest, EmptyKeySendsBearerAlone) {
  auto http = std::make_shared<testing::RecordingHTTPClient>(HTTPResponse{200, kGoodOpenAIAnswer, {}});
  // The port-1 URL is never contacted because the recording client answers in its place.
  ASSERT_TRUE(NewOpenAICompatible("", "m", "http://127.0.0.1:1", "", 5, 0, http).Generate("s", "u").ok());
  EXPECT_EQ(http->requests().at(0).headers,
            (std::vector<HTTPHeader>{{"Authorization", "Bearer "}, {"Content-Type", "application/json"}}));
}

TEST_F(OpenAITest, ProcessSendsExactBody) {
  server.Route("/v1/chat/completions", {.body = kGoodOpenAIAnswer});
  auto got = NewOpenAICompatible("sk-1", "gpt-test", server.URL("/v1"), "", 5, 0)
                 .Process("Fix <it>.", "one & two");
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(*got, "Cleaned.");
  const auto req = server.requests().at(0);
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.Header("Authorization"), "Bearer sk-1");
  EXPECT_EQ(req.Header("Content-Type"), "application/json");
  EXPECT_EQ(req.body, R"({"max_tokens":8192,"messages":[{"content":")" +
                          OpenAIJSONText(kCleanupGuardrails) +
                          R"(Fix \u003cit\u003e.","role":"system"},{"content":"Transcript:\n\none \u0026 two","role":"user"}],"model":"gpt-test"})");
}

TEST_F(OpenAITest, GenerateWithEmptySystemSendsTwoMessages) {
  server.Route("/v1/chat/completions", {.body = kGoodOpenAIAnswer});
  // Generate sends system and user unchanged, so an empty system still yields a system message,
  // and the limit of 7 reaches the body as given.
  ASSERT_TRUE(NewOpenAICompatible("k", "m", server.URL(""), "", 5, 7).Generate("", "hello").ok());
  EXPECT_EQ(server.requests().at(0).body,
            R"({"max_tokens":7,"messages":[{"content":"","role":"system"},{"content":"hello","role":"user"}],"model":"m"})");
}

TEST_F(OpenAITest, Answers) {
  struct Case {
    testing::FakeReply reply;
    std::string want;
    bool ok;
  };
  // Rows cover untrimmed content, no choices, an empty first choice before a filled one, a null
  // message, content of the wrong type and a 401 status.
  const std::vector<Case> cases = {
      {{.body = R"({"choices":[{"message":{"content":" kept \n"}}]})"}, " kept \n", true},
      {{.body = R"({"choices":[]})"}, "openai: empty response", false},
      {{.body = R"({"choices":[{"message":{"content":""}},{"message":{"content":"later"}}]})"},
       "openai: empty response", false},
      {{.body = R"({"choices":[{"message":null}]})"}, "openai: empty response", false},
      {{.body = R"({"choices":[{"message":{"content":["x"]}}]})"}, "openai: parse response: ", false},
      {{.status = 401, .body = R"({"error":"invalid key sk-secret"})"}, "openai: API error status 401",
       false},
  };
  for (const auto& c : cases) {
    server.Route("/v1/chat/completions", c.reply);
    auto got = NewOpenAICompatible("k", "m", server.URL(""), "", 5, 0).Process("p", "t");
    if (c.ok) {
      ASSERT_TRUE(got.ok()) << got.error().message();
      EXPECT_EQ(*got, c.want);
      continue;
    }
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(base::HasPrefix(got.error().message(), c.want)) << got.error().message();
    // The 401 body holds key-like text, and no error message may repeat it.
    EXPECT_EQ(got.error().message().find("sk-secret"), std::string::npos);
  }
}

TEST_F(OpenAITest, NoTimeoutFailsWithoutConnecting) {
  server.Route("/v1/chat/completions", {.body = kGoodOpenAIAnswer});
  auto got = NewOpenAICompatible("k", "m", server.URL(""), "", 0, 0).Process("p", "t");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "openai: request failed: Post \"" +
                                       server.URL("/v1/chat/completions") +
                                       "\": context deadline exceeded");
  // With a timeout of 0 the call fails on its deadline before the server records any request.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(OpenAITest, RateLimitThroughApplyKeepsTheTranscript) {
  server.Route("/v1/chat/completions", {.status = 429, .body = "slow down"});
  const auto client = NewOpenAICompatible("k", "m", server.URL(""), "", 5, 0);
  testing::LogCapture log;
  // Apply keeps the raw transcript and the error text rather than failing, and logs exactly one
  // line about the fallback.
  EXPECT_EQ(Apply("raw words", &client, "prompt", true, mode::Mode{}),
            (CleanupResult{"raw words", "", "openai: API error status 429"}));
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "llm: cleanup failed, using raw transcript: openai: API error status 429"});
}

}  // namespace
}  // namespace talvor::llm
