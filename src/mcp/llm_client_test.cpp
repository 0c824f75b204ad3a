/*
 * Checks that each client kind the factory builds sends one request to its provider's route on a
 * local fake server and returns the reply text. A choice without a usable LLM gives no client.
 */
#include "mcp/llm_client.h"

#include <string>

#include <gtest/gtest.h>

#include "testing/fake_llm_server.h"

namespace talvor::mcp {
namespace {

// Each client kind of the choice talks to its provider's endpoint with the chosen model.
TEST(LLMClientTest, EachKindTalksToItsEndpoint) {
  // `path` is what the choice carries and `want_path` is where the request must land. They differ
  // for Ollama, whose empty configured path still reaches "/api/chat".
  struct Case {
    LLMClientKind kind;
    std::string path;  // configured
    std::string reply;
    std::string want_path;
  };
  const Case cases[] = {
      {LLMClientKind::kAnthropic, "/v1/messages", R"({"content":[{"type":"text","text":"Tidy."}]})",
       "/v1/messages"},
      {LLMClientKind::kOpenAI, "/v1/chat/completions",
       R"({"choices":[{"message":{"content":"Tidy."}}]})", "/v1/chat/completions"},
      {LLMClientKind::kOllama, "",
       R"({"message":{"role":"assistant","content":"Tidy."},"done":true})", "/api/chat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want_path);
    testing::FakeLLMServer server;
    ASSERT_TRUE(server.started());
    // The fake answers only this route, so a request to any other path fails the Process call
    // below.
    server.Route(c.want_path, {.body = c.reply});
    LLMChoice choice;
    choice.client = c.kind;
    choice.model = "chosen-model";
    choice.api_key = "key";
    choice.base_url = server.URL();
    choice.path = c.path;
    choice.timeout_seconds = 10;
    // No HTTP client is passed, so this covers the default one the header names.
    ProcessorPtr p = NewLLMProcessor(choice);
    ASSERT_TRUE(p);
    auto reply = p->Process("Fix it.", "um hi");
    ASSERT_TRUE(reply.ok()) << reply.error().message();
    EXPECT_EQ(*reply, "Tidy.");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, c.want_path);
    // The request body must carry the model from the choice, which shows the client was built with
    // it.
    EXPECT_NE(requests[0].body.find(R"("model":"chosen-model")"), std::string::npos);
    // Every kind built here must also be usable as a generator, not only as a Processor.
    EXPECT_NE(llm::GeneratorOf(p.get()), nullptr);
  }
}

// A default LLMChoice has kind kNone. A "custom:" backend with no matching provider is turned into
// the "none" row by ChooseLLM.
TEST(LLMClientTest, NoClientWithoutAnLLM) {
  EXPECT_EQ(NewLLMProcessor(LLMChoice{}), nullptr);
  LLMSettings unknown_custom;
  unknown_custom.backend = "custom:gone";
  EXPECT_EQ(NewLLMProcessor(ChooseLLM(unknown_custom)), nullptr);
}

}  // namespace
}  // namespace talvor::mcp
