/*
 * Checks the messages client end to end against a local fake server, and once against a recording
 * HTTP client that never connects. The tests pin how base and path join into the endpoint, the
 * exact headers and encoded body, and the token-limit default. They also pin how each kind of
 * reply or failure becomes a result or an error text, and that one deadline bounds the whole call.
 * The rest cover the cap on answer size, that redirects are not followed, and that one client
 * serves many threads at once.
 */
#include "llm/anthropic.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/strings.h"
#include "llm/cleanup.h"
#include "llm/http.h"
#include "logsafe/logsafe.h"
#include "testing/closed_port.h"
#include "testing/fake_llm_server.h"
#include "testing/recording_http_client.h"

namespace talvor::llm {
namespace {

using testing::FakeLLMServer;
using testing::FakeReply;

// Carries "id" and "type" members the parser must skip; the answer is "Cleaned.".
constexpr const char* kGoodAnswer = R"({"id":"m1","content":[{"type":"text","text":"Cleaned."}]})";

// Escapes only newlines, which is enough for the preamble: it holds no quote, backslash or other
// control character.
std::string JSONText(std::string_view s) { return base::ReplaceAll(s, "\n", "\\n"); }

class AnthropicTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.started()); }

  // With the defaults (blank path, 5 s, limit 0, key "sk-test"), the client posts to the server's
  // "/v1/messages" with max_tokens 8192.
  Client ClientAt(std::string_view base_suffix, std::string_view path = "", std::int64_t timeout = 5,
                  std::int64_t max_out = 0, std::string key = "sk-test") {
    return NewAnthropicCompatible(std::move(key), "claude-test", server.URL(base_suffix), path,
                                  timeout, max_out);
  }

  FakeLLMServer server;
};

TEST_F(AnthropicTest, EndpointTable) {
  struct Case {
    std::string base;  // appended to the server's address
    std::string path;
    std::string want;  // path the server sees
  };
  // Traces: "/v1//" loses its trailing slashes and takes the default path. Base "/v1" with path
  // "/v1/messages" is not doubled. " chat/send " is trimmed and joined with a slash. "/V1" differs
  // in case, so both parts stay. A bare "/v1" path is simply appended.
  const std::vector<Case> cases = {
      {"/v1//", "", "/v1/messages"},
      {"/v1", "/v1/messages", "/v1/messages"},
      {"/gateway", " chat/send ", "/gateway/chat/send"},
      {"/V1", "/v1/messages", "/V1/v1/messages"},
      {"", "/v1/messages", "/v1/messages"},
      {"", "", "/v1/messages"},
      {"/v1", "/v1", "/v1/v1"},  // the rule needs more than "/v1" in the path
  };
  for (const auto& c : cases) {
    server.Route(c.want, {.body = kGoodAnswer});
    // Blanks around the base are trimmed as well.
    Client client = NewAnthropicCompatible("k", "m", "  " + server.URL(c.base) + "  ", c.path, 5, 0);
    auto got = client.Process("p", "t");
    ASSERT_TRUE(got.ok()) << c.base << " " << c.path << ": " << got.error().message();
    // Requests accumulate across cases, so only the last one belongs to this case.
    EXPECT_EQ(server.requests().back().path, c.want) << c.base << " " << c.path;
  }
}

TEST_F(AnthropicTest, BlankBaseMeansAnthropic) {
  // " / " is blank once spaces and slashes go, so the default base is used.
  EXPECT_EQ(NewAnthropicCompatible("k", "m", " / ", "", 5, 0).endpoint(),
            "https://api.anthropic.com/v1/messages");
  EXPECT_EQ(New("k", "m", 5, 0).endpoint(), "https://api.anthropic.com/v1/messages");
}

TEST_F(AnthropicTest, ProcessSendsHeadersAndExactBody) {
  server.Route("/v1/messages", {.body = kGoodAnswer});
  Client client = ClientAt("/v1", "", 5, 0);
  auto got = client.Process(" Fix it. ", "a <b> & c\xff");
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(*got, "Cleaned.");
  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].Header("x-api-key"), "sk-test");
  EXPECT_EQ(reqs[0].Header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(reqs[0].Header("content-type"), "application/json");
  // Members appear in the encoder's sorted order, and max_tokens is 8192 because the limit given
  // was 0.
  EXPECT_EQ(reqs[0].body,
            R"({"max_tokens":8192,"messages":[{"content":"Transcript:\n\na \u003cb\u003e \u0026 c\ufffd","role":"user"}],"model":"claude-test","system":")" +
                JSONText(kCleanupGuardrails) + R"(Fix it."})");
}

TEST_F(AnthropicTest, EmptyKeyStillSendsTheHeader) {
  // Answers every request with this canned 200, so port 1 is never dialled.
  auto http = std::make_shared<testing::RecordingHTTPClient>(
      HTTPResponse{200, R"({"content":[{"text":"ok"}]})", {}});
  Client client = NewAnthropicCompatible("", "m", "http://127.0.0.1:1/v1", "", 5, 0, http);
  ASSERT_TRUE(client.Process("p", "t").ok());
  const auto reqs = http->requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].url, "http://127.0.0.1:1/v1/messages");
  // Header order is fixed, and an empty key still yields its header.
  EXPECT_EQ(reqs[0].headers, (std::vector<HTTPHeader>{{"x-api-key", ""},
                                                      {"anthropic-version", "2023-06-01"},
                                                      {"content-type", "application/json"}}));
}

TEST_F(AnthropicTest, GenerateSendsSystemAndUserUnchanged) {
  server.Route("/v1/messages", {.body = kGoodAnswer});
  // Generate sends system and user text untouched: no preamble, no transcript label, no trimming.
  // A limit of 1 is sent as is.
  Client client = ClientAt("/v1", "", 5, 1);
  ASSERT_TRUE(client.Generate("", " hi\n").ok());
  EXPECT_EQ(server.requests().at(0).body,
            R"({"max_tokens":1,"messages":[{"content":" hi\n","role":"user"}],"model":"claude-test","system":""})");
  EXPECT_EQ(server.requests().at(0).Header("x-api-key"), "sk-test");
}

// The blank mode prompt " " wins over the default in Apply, and trimming leaves the preamble alone
// as system text. The reply " Tidy. " is trimmed by Apply.
TEST_F(AnthropicTest, BlankModePromptSendsThePreambleAlone) {
  server.Route("/v1/messages", {.body = R"({"content":[{"text":" Tidy. "}]})"});
  Client client = ClientAt("/v1");
  mode::Mode m;
  m.prompt = " ";
  EXPECT_EQ(Apply("raw", &client, "Default prompt.", true, m), (CleanupResult{"Tidy.", " ", ""}));
  const std::string preamble(base::TrimSpace(kCleanupGuardrails));
  EXPECT_TRUE(base::HasSuffix(server.requests().at(0).body,
                              R"("system":")" + JSONText(preamble) + R"("})"))
      << server.requests().at(0).body;
}

TEST_F(AnthropicTest, TokenLimit) {
  for (auto [given, want] : std::vector<std::pair<std::int64_t, std::int64_t>>{
           {0, 8192}, {-1, 8192}, {1, 1}, {4096, 4096}}) {
    EXPECT_EQ(ClientAt("/v1", "", 5, given).max_out(), want) << given;
  }
}

TEST_F(AnthropicTest, Answers) {
  struct Case {
    FakeReply reply;
    std::string want;  // the reply, or the error text
    bool ok;
  };
  // Only 200 is taken, so 201 fails too. The 500 error text leaves the body out. A first block
  // without text counts as empty even though a later block has some. Wrong types give a "parse
  // response" error.
  const std::vector<Case> cases = {
      {{.body = R"({"content":[{"text":"  spaced  \n"}]})"}, "  spaced  \n", true},
      {{.status = 201, .body = kGoodAnswer}, "llm: API error status 201", false},
      {{.status = 500, .body = "secret body"}, "llm: API error status 500", false},
      {{.body = R"({"content":[]})"}, "llm: empty response", false},
      {{.body = R"({"content":null})"}, "llm: empty response", false},
      {{.body = R"({"content":[{"type":"tool_use"},{"text":"later"}]})"}, "llm: empty response",
       false},
      {{.body = R"({"content":[{"text":5}]})"}, "llm: parse response: ", false},
      {{.body = R"({"content":{"text":"x"}})"}, "llm: parse response: ", false},
      {{.body = "not json"}, "llm: parse response: invalid character 'o' in literal null (expecting 'u')",
       false},
      {{.body = ""}, "llm: parse response: unexpected end of JSON input", false},
  };
  for (const auto& c : cases) {
    server.Route("/v1/messages", c.reply);
    auto got = ClientAt("/v1").Process("p", "t");
    if (c.ok) {
      ASSERT_TRUE(got.ok()) << got.error().message();
      EXPECT_EQ(*got, c.want);
      continue;
    }
    ASSERT_FALSE(got.ok()) << c.reply.body;
    EXPECT_TRUE(base::HasPrefix(got.error().message(), c.want)) << got.error().message();
    // For the status cases, the error must also be an HTTPStatusError naming provider "llm" and
    // the code.
    if (c.reply.status != 200) {
      const auto* status = base::As<logsafe::HTTPStatusError>(got.error());
      ASSERT_NE(status, nullptr);
      EXPECT_EQ(status->provider, "llm");
      EXPECT_EQ(status->status_code, c.reply.status);
    }
  }
}

TEST_F(AnthropicTest, DeadlineCoversTheWholeCall) {
  // The reply is delayed 1.5 s while the client allows 1 s.
  server.Route("/v1/messages", {.body = kGoodAnswer, .delay = std::chrono::milliseconds(1500)});
  auto got = ClientAt("/v1", "", 1).Process("p", "t");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "llm: request failed: Post \"" + server.URL("/v1/messages") +
                                       "\": context deadline exceeded");
  const auto* transport = base::As<TransportError>(got.error());
  ASSERT_NE(transport, nullptr);
  EXPECT_TRUE(transport->Timeout());
  // A timeout matches both as a TransportError and as kErrDeadlineExceeded.
  EXPECT_TRUE(base::Is(got.error(), kErrDeadlineExceeded));
}

TEST_F(AnthropicTest, NoTimeoutFailsWithoutConnecting) {
  server.Route("/v1/messages", {.body = kGoodAnswer});
  for (std::int64_t timeout : {0, -3}) {
    auto got = ClientAt("/v1", "", timeout).Generate("s", "u");
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message(), "llm: request failed: Post \"" + server.URL("/v1/messages") +
                                         "\": context deadline exceeded");
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(AnthropicTest, RefusedConnection) {
  // Gives a local port with no listener, so the connect is refused.
  testing::ClosedPort closed;
  ASSERT_NE(closed.port(), 0);
  const std::string base = "http://127.0.0.1:" + std::to_string(closed.port()) + "/v1";
  auto got = NewAnthropicCompatible("k", "m", base, "", 5, 0).Process("p", "t");
  ASSERT_FALSE(got.ok());
  const std::string addr = "127.0.0.1:" + std::to_string(closed.port());
  EXPECT_EQ(got.error().message(), "llm: request failed: Post \"http://" + addr +
                                       "/v1/messages\": dial tcp " + addr +
                                       ": connect: connection refused");
  const auto* transport = base::As<TransportError>(got.error());
  ASSERT_NE(transport, nullptr);
  EXPECT_EQ(transport->kind, TransportKind::kNetwork);
  EXPECT_EQ(transport->op, "dial");
}

TEST_F(AnthropicTest, InvalidEndpointIsABuildError) {
  // The space makes the host unparsable, so the failure comes from building the request, before
  // any send.
  auto got = NewAnthropicCompatible("k", "m", "http://a b", "", 5, 0).Process("p", "t");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(),
            "llm: build request: parse \"http://a b/v1/messages\": invalid character \" \" in host name");
}

TEST_F(AnthropicTest, BodyIsBounded) {
  // A valid answer of exactly the limit is read; one byte more is refused.
  const std::string head = R"({"content":[{"text":")";
  const std::string tail = R"("}]})";
  // The filler is sized as the limit minus head and tail, so the whole answer is exactly
  // kMaxResponseBody bytes.
  std::string fits = head + std::string(kMaxResponseBody - head.size() - tail.size(), 'x') + tail;
  ASSERT_EQ(fits.size(), kMaxResponseBody);
  server.Route("/v1/messages", {.body = fits});
  // 16 MB through the client and the JSON reader: the time limit is not what is tested here,
  // so it is far beyond what a slow build (sanitizers, a loaded machine) needs.
  constexpr std::int64_t kRoomySeconds = 300;
  auto got = ClientAt("/v1", "", kRoomySeconds).Process("p", "t");
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->size(), kMaxResponseBody - head.size() - tail.size());

  // One more 'x' inside the text keeps the JSON valid, so the failure can only come from the size.
  fits.insert(head.size(), "x");
  server.Route("/v1/messages", {.body = std::move(fits)});
  got = ClientAt("/v1", "", kRoomySeconds).Process("p", "t");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "llm: read response: response body too large");
  EXPECT_TRUE(base::Is(got.error(), kErrBodyTooLarge));
}

TEST_F(AnthropicTest, RedirectIsNotFollowed) {
  FakeLLMServer other;
  ASSERT_TRUE(other.started());
  other.Route("/v1/messages", {.body = kGoodAnswer});
  // The redirect target would answer successfully, so success here would mean the redirect was
  // followed.
  server.Route("/v1/messages",
               {.status = 302, .headers = {{"Location", other.URL("/v1/messages")}}});
  auto got = ClientAt("/v1").Process("p", "t");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "llm: API error status 302");
  EXPECT_TRUE(other.requests().empty());
}

TEST_F(AnthropicTest, ConcurrentCalls) {
  server.Route("/v1/messages", {.body = kGoodAnswer});
  // One const client is shared by 6 threads making 5 calls each, alternating Process and Generate.
  // Each thread writes only its own ok slot, and the server must count 30 requests.
  const Client client = ClientAt("/v1");
  constexpr int kThreads = 6;
  constexpr int kCalls = 5;
  std::vector<int> ok(kThreads, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      for (int j = 0; j < kCalls; ++j) {
        auto got = j % 2 == 0 ? client.Process("p", "t" + std::to_string(i)) : client.Generate("s", "u");
        if (got.ok() && *got == "Cleaned.") ++ok[i];
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(ok[i], kCalls) << i;
  EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(kThreads * kCalls));
}

}  // namespace
}  // namespace talvor::llm
