/*
 * Tests the Ollama client against a fake LLM server that records each request. The tests cover the
 * paths, methods and bodies sent, how chat and model-list replies are read, the wording tables of
 * the two error classifiers, and Diagnose stage by stage. The Diagnose cases pass an
 * AdvancingHTTPClient that moves a fake clock by a fixed step per request path, so latency_ms is
 * exact: 700 ms per list request and 250 ms per chat. DiagnoseStages builds a fresh server per
 * case, so routes and recorded requests never carry over between cases.
 */
#include "llm/ollama.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "testing/fake_clock.h"
#include "base/strings.h"
#include "llm/cleanup.h"
#include "llm/transport_error.h"
#include "logsafe/logsafe.h"
#include "testing/closed_port.h"
#include "testing/fake_llm_server.h"

namespace talvor::llm {
namespace {

using testing::FakeLLMServer;
using testing::FakeReply;

// Escapes only newlines, as the encoder writes them, so the guardrail text can be spliced into an
// expected body. This holds only while that text has no quotes, backslashes or other characters
// the encoder escapes.
std::string OllamaJSONText(std::string_view s) { return base::ReplaceAll(s, "\n", "\\n"); }

constexpr const char* kChatOK = R"({"model":"m","message":{"role":"assistant","content":"OK"},"done":true})";

// Names go in unescaped, so they must not contain quotes or backslashes. Each entry also carries a
// "size" member, which the lenient reader has to skip.
std::string Tags(const std::vector<std::string>& names) {
  std::string s = R"({"models":[)";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) s += ',';
    s += R"({"name":")" + names[i] + R"(","size":1})";
  }
  return s + "]}";
}

class OllamaTest : public ::testing::Test {
 protected:
  // Stops the test at once if the fake server could not start.
  void SetUp() override { ASSERT_TRUE(server.started()); }
  FakeLLMServer server;
};

// URL("/") ends in a slash, so the client sends "//api/chat" and "//api/tags". The routes are
// registered with the doubled slash to show the host is joined without normalizing.
TEST_F(OllamaTest, HostIsJoinedAsGiven) {
  server.Route("//api/chat", {.body = kChatOK});
  server.Route("//api/tags", {.body = Tags({"m"})});
  const auto client = NewOllama("m", server.URL("/"), 5);
  ASSERT_TRUE(client.Process("p", "t").ok());
  ASSERT_TRUE(client.ListModels().ok());
  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].path, "//api/chat");
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[1].path, "//api/tags");
  EXPECT_EQ(reqs[1].method, "GET");
  EXPECT_TRUE(reqs[1].body.empty());
}

TEST_F(OllamaTest, ChatBodyAndHeaders) {
  server.Route("/api/chat", {.body = kChatOK});
  const auto client = NewOllama("llama3.2:3b", server.URL(""), 5);
  ASSERT_TRUE(client.Generate("sys <x>", "user").ok());
  const base::Error tested = client.TestGenerate();
  ASSERT_FALSE(tested) << tested.message();
  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].body,
            R"({"messages":[{"content":"sys \u003cx\u003e","role":"system"},{"content":"user","role":"user"}],"model":"llama3.2:3b","stream":false})");
  EXPECT_EQ(reqs[1].body, R"({"messages":[{"content":")" + OllamaJSONText(kCleanupGuardrails) +
                              R"(Reply with OK.","role":"system"},{"content":"Transcript:\n\nstatus check","role":"user"}],"model":"llama3.2:3b","stream":false})");
  EXPECT_EQ(reqs[0].Header("content-type"), "application/json");
  EXPECT_FALSE(reqs[0].HasHeader("Authorization"));
  EXPECT_FALSE(reqs[0].HasHeader("x-api-key"));
}

TEST_F(OllamaTest, ChatAnswers) {
  struct Case {
    FakeReply reply;
    std::string want;
    bool ok;
  };
  // Cases in order: content kept untrimmed, empty content, no message at all, a message of the
  // wrong type, and a 500 status. Failures compare by prefix, since parse errors carry the
  // parser's own detail after it.
  const std::vector<Case> cases = {
      {{.body = R"({"message":{"content":" as is "}})"}, " as is ", true},
      {{.body = R"({"message":{"content":""}})"}, "ollama: empty response", false},
      {{.body = R"({"done":true})"}, "ollama: empty response", false},
      {{.body = R"({"message":"x"})"}, "ollama: parse response: ", false},
      {{.status = 500, .body = "{}"}, "ollama: API error status 500", false},
  };
  for (const auto& c : cases) {
    // Each case replaces the route on the same server before a fresh client calls it.
    server.Route("/api/chat", c.reply);
    auto got = NewOllama("m", server.URL(""), 5).Process("p", "t");
    if (c.ok) {
      ASSERT_TRUE(got.ok()) << got.error().message();
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_TRUE(base::HasPrefix(got.error().message(), c.want)) << got.error().message();
    }
  }
}

TEST_F(OllamaTest, RefusedChatNamesOllama) {
  testing::ClosedPort closed;
  // ClosedPort gives an address nothing listens on. The expected text is the kOllamaCall prefix
  // followed by the transport's own "Post ...: dial tcp ...: connect: connection refused".
  auto got = NewOllama("m", "http://" + closed.Address(), 5).Process("p", "t");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "ollama: request failed (is Ollama running?): Post \"http://" +
                                       closed.Address() + "/api/chat\": dial tcp " +
                                       closed.Address() + ": connect: connection refused");
}

// Trace: "b" stays and " a " trims to "a". "  " is dropped, and "B" stays. "a" with an extra
// digest is kept as a duplicate. The entry with only "model" has an empty name and is dropped.
// Byte order then puts "B" before "a".
TEST_F(OllamaTest, ListModels) {
  server.Route("/api/tags", {.body = R"({"models":[{"name":"b"},{"name":" a "},{"name":"  "},)"
                                     R"({"name":"B"},{"name":"a","digest":"x"},{"model":"only-model"}]})"});
  auto got = NewOllama("m", server.URL(""), 5).ListModels();
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(*got, (std::vector<std::string>{"B", "a", "a", "b"}));
}

TEST_F(OllamaTest, ListModelsErrors) {
  // A 404 from the list becomes a status error named "ollama tags".
  server.Route("/api/tags", {.status = 404});
  auto got = NewOllama("m", server.URL(""), 5).ListModels();
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "ollama tags: API error status 404");

  // models given as an object instead of a list fails the read.
  server.Route("/api/tags", {.body = R"({"models":{}})"});
  got = NewOllama("m", server.URL(""), 5).ListModels();
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(base::HasPrefix(got.error().message(), "ollama: parse tags response: "));

  // A send failure is the transport's own error, not wrapped.
  testing::ClosedPort closed;
  got = NewOllama("m", "http://" + closed.Address(), 5).ListModels();
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "Get \"http://" + closed.Address() + "/api/tags\": dial tcp " +
                                       closed.Address() + ": connect: connection refused");

  // The space in the host makes building the request fail before anything is sent.
  got = NewOllama("m", "http://a b", 5).ListModels();
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(base::HasPrefix(got.error().message(), "ollama: build tags request: parse "));
}

// Builds a network-kind TransportError. As the Timeout row shows, it does not report a timeout
// even when its text says "i/o timeout".
base::Error Network(std::string text) {
  return base::Error::Typed(std::move(text), TransportError{TransportKind::kNetwork, "dial"});
}

TEST(OllamaClassifyTest, Timeout) {
  EXPECT_FALSE(ErrorsIsTimeout(base::Error()));
  // DeadlineReason is still found as a timeout through RequestFailure and a Wrap; a canceled
  // reason, wrapped the same way, is not.
  EXPECT_TRUE(ErrorsIsTimeout(base::Wrap(RequestFailure("GET", "http://h/", DeadlineReason()), "x")));
  EXPECT_TRUE(ErrorsIsTimeout(base::NewError("read: Context Deadline Exceeded")));
  EXPECT_FALSE(ErrorsIsTimeout(base::Wrap(CanceledReason(), "x")));
  EXPECT_FALSE(ErrorsIsTimeout(Network("dial tcp: i/o timeout")));
}

TEST(OllamaClassifyTest, ConnectionRows) {
  struct Case {
    base::Error err;
    std::string want;
  };
  const std::vector<Case> cases = {
      {base::Error(), ""},
      {DeadlineReason(), "Timed out while trying to reach Ollama."},
      // A failed lookup while dialling is a network operation: row 3 wins over row 5.
      {Network("dial tcp: lookup nosuch: no such host"), "Could not connect to the Ollama server."},
      {base::NewError("x: connection refused"), "Could not connect to the Ollama server."},
      {base::NewError("lookup h: no such host"), "The configured Ollama host could not be resolved."},
      {logsafe::NewHTTPStatusError("ollama tags", 500),
       "Could not query the Ollama server: ollama tags: API error status 500"},
  };
  for (const auto& c : cases) EXPECT_EQ(ClassifyOllamaConnectionError(c.err), c.want) << c.err.message();
}

// Every row passes model "x404" and timeout 7, which appears in the message as "7s". The 500 row
// shows a non-404 status taking the generic failure wording.
TEST(OllamaClassifyTest, GenerateRows) {
  struct Case {
    base::Error err;
    std::string message, next;
  };
  const std::vector<Case> cases = {
      {base::Error(), "", ""},
      {base::Wrap(DeadlineReason(), "ollama: request failed (is Ollama running?)"),
       "Connected to Ollama and found model \"x404\", but generation timed out after 7s.",
       "Increase the Ollama timeout or try a smaller/faster local model."},
      {logsafe::NewHTTPStatusError("ollama", 404),
       "Connected to Ollama, but model \"x404\" was not available when generation started.",
       "Run `ollama pull x404` and try again."},
      // "404" in the text alone (a port, a path, the model's name) is not a missing model.
      {base::NewError("ollama: request failed: Post \"http://127.0.0.1:4040/api/chat\": EOF"),
       "Connected to Ollama and found model \"x404\", but the test generation failed: ollama: "
       "request failed: Post \"http://127.0.0.1:4040/api/chat\": EOF",
       "Check the Ollama server logs, then retry with a different local model if needed."},
      {logsafe::NewHTTPStatusError("ollama", 500),
       "Connected to Ollama and found model \"x404\", but the test generation failed: ollama: API "
       "error status 500",
       "Check the Ollama server logs, then retry with a different local model if needed."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClassifyOllamaGenerateError(c.err, "x404", 7), std::make_pair(c.message, c.next))
        << c.err.message();
  }
}

// Passes requests on and moves a fake clock forward by a fixed time per request path, so the
// latency Diagnose reports is exact.
class AdvancingHTTPClient : public HTTPClient {
 public:
  // The clock is held by reference and must outlive this client. It advances before the real
  // request is sent, so each request adds exactly one fixed step, whatever the real time taken.
  AdvancingHTTPClient(talvor::testing::FakeClock& clock, base::Duration tags, base::Duration chat)
      : clock_(clock), tags_(tags), chat_(chat) {}
  base::Result<HTTPResponse> Do(const HTTPRequest& req) override {
    // Any URL not ending in "/api/tags" counts as a chat and advances by the chat step.
    clock_.Advance(base::HasSuffix(req.url, "/api/tags") ? tags_ : chat_);
    return DefaultHTTPClient()->Do(req);
  }

 private:
  talvor::testing::FakeClock& clock_;
  base::Duration tags_, chat_;
};

struct DiagnoseCase {
  std::string name;
  std::string host_suffix;  // after the server's address; "-" for an empty host
  std::string model;
  std::int64_t timeout = 5;
  std::function<void(FakeLLMServer&)> routes;
  OllamaDiagnostic want;  // host filled in by the test
};

// sorted is the list in byte order, which Diagnose reports instead of the server's order.
TEST_F(OllamaTest, DiagnoseStages) {
  const std::string models_list = Tags({"llama3.2:3b", "gemma3:4b"});
  const std::vector<std::string> sorted = {"gemma3:4b", "llama3.2:3b"};
  // The first case blanks both host and model: the host wins, and since no request is made,
  // latency_ms stays 0. A 404 from the list is not a transport error, so it falls to the generic
  // "Could not query" sentence, keeping the 700 ms the request took.
  const std::vector<DiagnoseCase> cases = {
      {"host and model empty", "-", " ", 5, nullptr,
       {.host = "", .model = "", .timeout_seconds = 5, .message = "Ollama host is empty.",
        .failure_stage = "config",
        .suggested_next_step = "Set the Ollama host, usually http://127.0.0.1:11434."}},
      {"model empty", "", "", 5, nullptr,
       {.timeout_seconds = 5, .message = "Ollama model is empty.", .failure_stage = "config",
        .suggested_next_step = "Enter a local model name such as llama3.2:3b or gemma3:4b."}},
      {"model without its tag", "", " llama3.2 ", 5,
       [&](FakeLLMServer& s) { s.Route("/api/tags", {.body = models_list}); },
       {.reachable = true, .model = "llama3.2", .timeout_seconds = 5, .available_models = sorted,
        .message = "Connected to Ollama, but model \"llama3.2\" is not installed on that host.",
        .failure_stage = "model",
        .suggested_next_step = "Run `ollama pull llama3.2` or switch Talvor to a model that already "
                               "exists locally.",
        .latency_ms = 700}},
      {"tags answered 404", "", "llama3.2:3b", 5,
       [&](FakeLLMServer& s) { s.Route("/api/tags", {.status = 404}); },
       {.model = "llama3.2:3b", .timeout_seconds = 5,
        .message = "Could not query the Ollama server: ollama tags: API error status 404",
        .failure_stage = "connect",
        .suggested_next_step = "Start Ollama, confirm the host is correct, and verify the server is "
                               "reachable from Talvor.",
        .latency_ms = 700}},
      {"generation answered 404", "", "llama3.2:3b", 5,
       [&](FakeLLMServer& s) {
         // Latency is 250, not 950, because the generation timing replaces the list timing.
         s.Route("/api/tags", {.body = models_list});
         // The reply body names the missing model, but only the 404 status makes the classifier
         // say so.
         s.Route("/api/chat", {.status = 404, .body = R"({"error":"model not found"})"});
       },
       {.reachable = true, .model_available = true, .model = "llama3.2:3b", .timeout_seconds = 5,
        .available_models = sorted,
        .message = "Connected to Ollama, but model \"llama3.2:3b\" was not available when generation "
                   "started.",
        .failure_stage = "generate",
        .suggested_next_step = "Run `ollama pull llama3.2:3b` and try again.",
        .latency_ms = 250}},
      {"generation past the timeout", "", "gemma3:4b", 1,
       [&](FakeLLMServer& s) {
         s.Route("/api/tags", {.body = models_list});
         // The real 1.5 s delay outlasts the 1 s deadline, so the send times out. The fake clock
         // still moves only 250 ms, so latency_ms is 250 while the message reports 1s.
         s.Route("/api/chat", {.body = kChatOK, .delay = std::chrono::milliseconds(1500)});
       },
       {.reachable = true, .model_available = true, .model = "gemma3:4b", .timeout_seconds = 1,
        .available_models = sorted,
        .message = "Connected to Ollama and found model \"gemma3:4b\", but generation timed out "
                   "after 1s.",
        .failure_stage = "generate",
        .suggested_next_step = "Increase the Ollama timeout or try a smaller/faster local model.",
        .latency_ms = 250}},
      {"success", "", "gemma3:4b", 5,
       [&](FakeLLMServer& s) {
         s.Route("/api/tags", {.body = models_list});
         s.Route("/api/chat", {.body = kChatOK});
       },
       {.reachable = true, .model_available = true, .generate_ok = true, .model = "gemma3:4b",
        .timeout_seconds = 5, .available_models = sorted,
        .message = "Ollama is reachable and model \"gemma3:4b\" responded successfully.",
        .suggested_next_step = "No action needed.", .latency_ms = 250}},
  };
  for (const auto& c : cases) {
    FakeLLMServer s;
    ASSERT_TRUE(s.started());
    if (c.routes) c.routes(s);
    talvor::testing::FakeClock clock;
    auto http = std::make_shared<AdvancingHTTPClient>(
        clock, base::Duration{700 * base::kMillisecond.ns}, base::Duration{250 * base::kMillisecond.ns});
    // A host of one space trims to empty and so stops Diagnose at the config stage.
    const std::string host = c.host_suffix == "-" ? " " : s.URL(c.host_suffix);
    OllamaClient client(c.model, host, c.timeout, http, clock);
    OllamaDiagnostic want = c.want;
    want.host = std::string(base::TrimSpace(host));
    // The second Diagnose in the streamed message runs only when the check fails, since gtest
    // evaluates that text only then.
    EXPECT_EQ(client.Diagnose(), want) << c.name << ": " << client.Diagnose().message;
    // Config failures must not reach the server at all.
    if (c.host_suffix == "-" || c.model.empty()) {
      EXPECT_TRUE(s.requests().empty()) << c.name;
    }
  }
}

TEST_F(OllamaTest, DiagnoseClosedPort) {
  testing::ClosedPort closed;
  // Uses the real HTTP client and clock, so latency is not checked, only stage, message and
  // reachability.
  const auto d = NewOllama("m", "http://" + closed.Address(), 5).Diagnose();
  EXPECT_EQ(d.failure_stage, "connect");
  EXPECT_EQ(d.message, "Could not connect to the Ollama server.");
  EXPECT_FALSE(d.reachable);
}

// The host carries a "/x404" path, so the routes are registered under it. The dropped chat
// connection gives an EOF error whose URL contains "404". The diagnosis still takes the generic
// failure wording because no 404 status came back.
TEST_F(OllamaTest, DiagnoseDroppedChatUnderA404LookingHost) {
  server.Route("/x404/api/tags", {.body = Tags({"m"})});
  server.Route("/x404/api/chat", {.drop = true});
  const auto d = NewOllama("m", server.URL("/x404"), 5).Diagnose();
  EXPECT_EQ(d.failure_stage, "generate");
  EXPECT_EQ(d.message, "Connected to Ollama and found model \"m\", but the test generation failed: "
                       "ollama: request failed (is Ollama running?): Post \"" +
                           server.URL("/x404/api/chat") + "\": EOF");
  EXPECT_EQ(d.suggested_next_step,
            "Check the Ollama server logs, then retry with a different local model if needed.");
}

TEST(OllamaDiagnosticJSONTest, Omissions) {
  OllamaDiagnostic ok{.reachable = true, .model_available = true, .generate_ok = true,
                      .host = "http://h:1", .model = "m", .timeout_seconds = 30,
                      .available_models = {"m"}, .message = "fine <ok>",
                      .suggested_next_step = "No action needed.", .latency_ms = 12};
  // The full record keeps field order and escapes "<" and ">". The bare one still writes its
  // false, empty and zero fields, while the list, stage, next step and latency are omitted.
  EXPECT_EQ(*base::json::Marshal(ToJSON(ok)),
            R"({"reachable":true,"model_available":true,"generate_ok":true,"host":"http://h:1","model":"m","timeout_seconds":30,"available_models":["m"],"message":"fine \u003cok\u003e","suggested_next_step":"No action needed.","latency_ms":12})");
  OllamaDiagnostic bare{.message = "Ollama host is empty."};
  EXPECT_EQ(*base::json::Marshal(ToJSON(bare)),
            R"({"reachable":false,"model_available":false,"generate_ok":false,"host":"","model":"","timeout_seconds":0,"message":"Ollama host is empty."})");
}

}  // namespace
}  // namespace talvor::llm
