/*
 * Route tests for the model catalog, deletion, languages, LLM model refresh and Ollama diagnosis,
 * built on the routes fixture. ModelRoutesTest adds helpers that pick a catalog model config does
 * not block, fake its installed file and find a row by id. ProviderRoutesTest points the OpenAI
 * and Anthropic base URLs at a fake LLM server with canned routes. Settings are written before
 * Start, requests go through Call, and JSONOf parses the body. Several tests compare whole bodies,
 * so key order and the trailing newline matter.
 */
#include "ui/model_routes.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "base/time.h"
#include "languages/languages.h"
#include "models/catalog.h"
#include "models/partial_file.h"
#include "testing/fake_llm_server.h"
#include "ui/routes_fixture.h"

namespace talvor::ui {
namespace {

using routetest::RoutesTest;
using talvor::testing::FakeLLMServer;

class ModelRoutesTest : public RoutesTest {
 protected:
  // A catalog model the settings do not use.
  std::string UnusedModel() const {
    // Takes the first catalog id whose usage does not block deletion, and records a failure if
    // none qualifies.
    for (const std::string& id : models::IDs()) {
      if (!manager_->ModelUsage(id).DeleteBlocked()) return id;
    }
    ADD_FAILURE() << "every model is in use";
    return "";
  }
  // A sparse file big enough to count as the installed model.
  std::string Install(const std::string& id) {
    // def is dereferenced without a check, so id must be a catalog id. Truncating to MinValidSize
    // gives the file the size the state check wants without writing data.
    const models::Definition* def = models::Find(id);
    std::filesystem::create_directories(manager_->ModelsDir());
    const std::string path = models::ResolvePath(manager_->ModelsDir(), id);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, models::MinValidSize(*def)), 0);
    ::close(fd);
    return path;
  }
  // Returns the row with that id, or an empty value after recording a failure.
  base::json::Value Row(const base::json::Value& rows, const std::string& id) {
    for (const auto& row : rows) {
      if (row["id"] == id) return row;
    }
    ADD_FAILURE() << id << " not listed";
    return {};
  }
};

TEST_F(ModelRoutesTest, TheCatalogListsEveryModelInOrderWithItsState) {
  const std::string unused = UnusedModel();
  const std::string path = Install(unused);
  // The installed model becomes a watch folder's override, which should block its deletion through
  // config usage.
  WriteSettings([&](config::WebConfig& c) {
    c.watch_folders.push_back({.id = "inbox",
                               .name = "Inbox",
                               .path = "/tmp/talvor-inbox",
                               .enabled = true,
                               .model_override = unused});
  });
  Start();
  auto got = Call("GET", "/models");
  ASSERT_EQ(got.status, 200) << got.body;
  const auto rows = JSONOf(got);
  std::vector<std::string> ids;
  for (const auto& row : rows) ids.push_back(row["id"]);
  // Rows follow models::IDs order exactly.
  EXPECT_EQ(ids, models::IDs());

  // The configured model is current and blocked with a reason. It has no file_bytes, since only
  // the other model was installed, and no watch folder refs.
  const auto current = Row(rows, manager_->WebConfig().model);
  EXPECT_EQ(current["current"], true);
  EXPECT_EQ(current["delete_blocked"], true);
  EXPECT_FALSE(current["delete_block_reason"].get<std::string>().empty());
  EXPECT_FALSE(current.contains("file_bytes"));
  EXPECT_FALSE(current.contains("watch_folder_refs"));

  const auto used = Row(rows, unused);
  std::vector<std::string> keys;
  for (const auto& [k, _] : used.items()) keys.push_back(k);
  // The full key list in order, matching CatalogRow when every optional key is present.
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "id", "display_name", "approx_bytes", "english_only", "allowed_languages",
                      "supports_translate", "recommended_for", "group", "sort_order", "advanced",
                      "language_policy", "onboarding_path", "installed", "file_bytes",
                      "downloading", "download_progress", "current", "delete_blocked",
                      "delete_block_reason", "watch_folder_refs"}));
  EXPECT_EQ(used["installed"], true);
  EXPECT_EQ(used["file_bytes"], std::filesystem::file_size(path));
  EXPECT_EQ(used["current"], false);
  EXPECT_EQ(used["watch_folder_refs"],
            base::json::Value::parse(R"([{"id":"inbox","name":"Inbox"}])"));
  const std::string reason = used["delete_block_reason"];

  // The refusal body is the listing's reason followed by a newline, and the file survives.
  auto refused = Call("DELETE", "/models/" + unused);
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.body, reason + "\n");
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(ModelRoutesTest, DeletingAModel) {
  Start();
  const std::string unused = UnusedModel();
  // An unknown id's 400 body is whatever the catalog's validity error says.
  const std::string catalog_error = models::ValidIDsError("nope").message();
  struct Case {
    std::string target;
    int status;
    std::string body;
  };
  // Cases in order: a blank id after decoding, an unknown id, a known model not installed (404),
  // and the configured model (409).
  for (const Case& c : std::vector<Case>{
           {"/models/%20%20", 400, "model id is required\n"},
           {"/models/nope", 400, catalog_error + "\n"},
           {"/models/" + unused, 404, "That model is not installed on this machine.\n"},
           {"/models/" + manager_->WebConfig().model, 409,
            manager_->ModelUsage(manager_->WebConfig().model).DeleteBlockReason() + "\n"},
       }) {
    SCOPED_TRACE(c.target);
    auto got = Call("DELETE", c.target);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.body, c.body);
  }

  const std::string path = Install(unused);
  // The handler trims the leading encoded space, so this deletes the unused model.
  auto deleted = Call("DELETE", "/models/%20" + unused);
  ASSERT_EQ(deleted.status, 200) << deleted.body;
  EXPECT_FALSE(std::filesystem::exists(path));
  // The success answer carries the full catalog, which now shows the model as not installed.
  const auto rows = JSONOf(deleted)["models"];
  EXPECT_EQ(rows.size(), models::IDs().size());
  EXPECT_EQ(Row(rows, unused)["installed"], false);
}

TEST_F(ModelRoutesTest, AModelDownloadingElsewhereCannotBeDeleted) {
  Start();
  const std::string unused = UnusedModel();
  const std::string path = Install(unused);
  // Another process's download holds its partial file locked.
  auto partial = models::LockedPartialFile::Create(models::PartialPath(path));
  ASSERT_TRUE(partial.ok()) << partial.error().message();
  // partial stays in scope until the test ends, so it is held through both calls below.
  ASSERT_EQ(::write(partial->fd(), "x", 1), 1);

  const auto row = Row(JSONOf(Call("GET", "/models")), unused);
  EXPECT_EQ(row["downloading"], true);
  EXPECT_EQ(row["delete_blocked"], true);
  // With no block from config, the downloading message becomes the reason.
  EXPECT_EQ(row["delete_block_reason"], std::string(kModelDownloadingMessage));

  auto got = Call("DELETE", "/models/" + unused);
  EXPECT_EQ(got.status, 409);
  EXPECT_EQ(got.body, std::string(kModelDownloadingMessage) + "\n");
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(ModelRoutesTest, Languages) {
  Start();
  const auto rows = JSONOf(Call("GET", "/languages"));
  const auto defs = languages::Definitions();
  ASSERT_EQ(rows.size(), defs.size());
  // Rows follow Definitions order, and empty aliases must come back as null.
  for (std::size_t i = 0; i < defs.size(); ++i) {
    EXPECT_EQ(rows[i]["code"], defs[i].code);
    EXPECT_EQ(rows[i]["featured"], defs[i].featured);
    if (defs[i].search_aliases.empty()) {
      EXPECT_TRUE(rows[i]["search_aliases"].is_null()) << defs[i].code;
    } else {
      EXPECT_EQ(rows[i]["search_aliases"], base::json::Value(defs[i].search_aliases));
    }
  }
}

class ProviderRoutesTest : public ModelRoutesTest {
 protected:
  void SetUp() override {
    ModelRoutesTest::SetUp();
    // The options are set here, before each test calls Start.
    ASSERT_TRUE(provider_.started());
    options_.openai_base_url = provider_.URL("/v1");
    options_.anthropic_base_url = provider_.URL("/v1");
    // Models are listed b first. The refresh test expects model-a first, so the answer is not in
    // provider order.
    provider_.Route("/v1/models", {.body = R"({"data":[{"id":"model-b"},{"id":"model-a"}]})"});
    provider_.Route("/api/tags", {.body = R"({"models":[{"name":"llama3","size":1}]})"});
    // Serve the Ollama model list and the chat reply the diagnosis test needs for generate_ok.
    provider_.Route("/api/chat", {.body = R"({"model":"llama3","message":{"role":"assistant","content":"OK"},"done":true})"});
  }
  // Posts a refresh for backend and expects 200, which the handler gives even on failure.
  base::json::Value Refresh(const std::string& backend) {
    auto got = Call("POST", "/llm/models/refresh", R"({"backend":")" + backend + R"("})");
    EXPECT_EQ(got.status, 200) << got.body;
    return JSONOf(got);
  }

  FakeLLMServer provider_;
};

TEST_F(ProviderRoutesTest, RefreshOutcomesThatNeedNoProvider) {
  Start();
  struct Case {
    std::string backend;
    std::string want;
  };
  // OpenAI and Claude with no key, an unknown custom provider and a wrongly cased backend; none
  // should reach the provider.
  for (const Case& c : std::vector<Case>{
           {"openai",
            R"({"backend":"openai","provider_id":"openai","status":"credential_required","message":"API key required.","credential_required":true})"},
           {"claude",
            R"({"backend":"claude","provider_id":"claude","status":"credential_required","message":"API key required.","credential_required":true})"},
           {"custom:nope",
            R"({"backend":"custom:nope","provider_id":"nope","status":"error","message":"custom provider \"nope\" not found","credential_required":false})"},
           {"OpenAI",
            R"({"backend":"OpenAI","provider_id":"","status":"error","message":"unsupported LLM backend \"OpenAI\"","credential_required":false})"},
       }) {
    SCOPED_TRACE(c.backend);
    // The backend is sent padded with spaces, and each expected answer echoes the trimmed name.
    auto got = Call("POST", "/llm/models/refresh", R"({"backend":" )" + c.backend + R"( "})");
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, c.want + "\n");
  }
  // The fake server must have seen no request at all.
  EXPECT_TRUE(provider_.requests().empty());
}

TEST_F(ProviderRoutesTest, RefreshListsTheProvidersModels) {
  WriteSettings([&](config::WebConfig& c) {
    c.openai_api_key = "sk-open";
    c.claude_api_key = "sk-claude";
    c.ollama_host = provider_.URL();
    // A custom provider with auth "none" and no key, which still gets asked.
    c.custom_llm_providers.push_back({.name = "Local",
                                      .provider_id = "local",
                                      .protocol = "openai_compatible",
                                      .base_url = provider_.URL(),
                                      .auth_mode = "none"});
  });
  Start();
  const auto openai = Refresh("openai");
  EXPECT_EQ(openai["status"], "success");
  EXPECT_EQ(openai["provider_id"], "openai");
  EXPECT_EQ(openai["credential_required"], false);
  // refreshed_at comes from the fixture clock, in local time as RFC 3339.
  EXPECT_EQ(openai["refreshed_at"], clock_.Now().Local().Format(base::kRFC3339));
  ASSERT_EQ(openai["models"].size(), 2u);
  EXPECT_EQ(openai["models"][0]["model_id"], "model-a");
  EXPECT_EQ(openai["models"][0]["provider_id"], "openai");

  EXPECT_EQ(Refresh("claude")["status"], "success");
  const auto ollama = Refresh("ollama");
  EXPECT_EQ(ollama["status"], "success") << ollama.dump();
  EXPECT_EQ(ollama["models"][0]["model_id"], "llama3");
  // No key and auth "none": the provider is asked all the same.
  const auto custom = Refresh("custom:local");
  EXPECT_EQ(custom["status"], "success") << custom.dump();
  EXPECT_EQ(custom["provider_id"], "custom:local");

  // Four requests in call order: OpenAI with a bearer header, Claude with x-api-key, Ollama's tag
  // list, and the custom provider's model list with no Authorization header.
  const auto reqs = provider_.requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[0].Header("Authorization"), "Bearer sk-open");
  EXPECT_EQ(reqs[1].Header("x-api-key"), "sk-claude");
  EXPECT_EQ(reqs[2].path, "/api/tags");
  EXPECT_EQ(reqs[3].path, "/v1/models");
  EXPECT_FALSE(reqs[3].HasHeader("Authorization"));
}

TEST_F(ProviderRoutesTest, AFailingProviderIsReportedInTheAnswer) {
  WriteSettings([&](config::WebConfig& c) { c.openai_api_key = "sk-open"; });
  // Replaces the SetUp route with a 401 for this test only.
  provider_.Route("/v1/models", {.status = 401, .body = R"({"error":{"message":"bad key"}})"});
  Start();
  const auto got = Refresh("openai");
  EXPECT_EQ(got["status"], "error");
  EXPECT_FALSE(got["message"].get<std::string>().empty());
  // On failure, neither models nor refreshed_at is set.
  EXPECT_FALSE(got.contains("models"));
  EXPECT_FALSE(got.contains("refreshed_at"));
}

TEST_F(ProviderRoutesTest, OllamaDiagnosis) {
  Start();
  // A blank host fails at the config stage without contacting the server.
  auto empty = Call("POST", "/llm/ollama/diagnose", R"({"host":"  ","model":"llama3","timeout_seconds":5})");
  ASSERT_EQ(empty.status, 200) << empty.body;
  const auto e = JSONOf(empty);
  EXPECT_EQ(e["reachable"], false);
  EXPECT_EQ(e["failure_stage"], "config");
  EXPECT_TRUE(provider_.requests().empty());

  auto found = Call("POST", "/llm/ollama/diagnose",
                    R"({"host":" )" + provider_.URL() + R"( ","model":" llama3 ","timeout_seconds":99999999999})");
  ASSERT_EQ(found.status, 200) << found.body;
  const auto f = JSONOf(found);
  EXPECT_EQ(f["reachable"], true) << found.body;
  EXPECT_EQ(f["model_available"], true);
  EXPECT_EQ(f["generate_ok"], true);
  EXPECT_EQ(f["host"], provider_.URL());
  EXPECT_EQ(f["model"], "llama3");
  EXPECT_EQ(f["timeout_seconds"], kMaxOllamaDiagnoseSeconds);
}

}  // namespace
}  // namespace talvor::ui
