/*
 * Tests mode lookup against a fixed list, then drives the registered mode tools through the server
 * on a real config file. Rewriting that file between calls shows the tools re-read it. After the
 * journal mode becomes private, it disappears from lists and cannot be fetched.
 */
#include "mcp/mode_tools.h"

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/json_decode.h"
#include "config/datadir.h"
#include "config/manager.h"
#include "mcp/server.h"
#include "testing/files.h"

namespace talvor::mcp {
namespace {

// Builds a mode with only an id, a name and the private flag set.
mode::Mode M(std::string id, std::string name, bool is_private = false) {
  mode::Mode m;
  m.id = std::move(id);
  m.name = std::move(name);
  m.is_private = is_private;
  return m;
}

// The list mixes exact and case-folded matches, a private mode named "Journal", and non-ASCII
// names for folding.
TEST(FindVisibleModeTest, ExactFirstThenFoldedNamesSkippingPrivateModes) {
  const std::vector<mode::Mode> modes = {
      M("notes", "Email"),      M("email", "Letters"), M("secret", "Journal", true),
      M("journal2", "JOURNAL"), M("ü", "Ärger"),
  };
  struct Case {
    std::string name;
    std::string want_id;  // "" for none
  };
  for (const Case& c : {
           Case{"email", "email"},       // the id of the second beats the folded name of the first
           Case{"Email", "notes"},       // exact name
           Case{"EMAIL", "notes"},       // folded name, first in order
           Case{"secret", ""},           // private by id
           Case{"Journal", "journal2"},  // the private exact match is skipped, the fold finds it
           Case{"ärger", "ü"},           // Unicode folding
           Case{" email", ""},           // not trimmed
           Case{"", ""},
       }) {
    // A null result is compared as the id "", so "" in a case means no mode was found.
    const mode::Mode* got = FindVisibleMode(modes, c.name);
    EXPECT_EQ(got ? got->id : "", c.want_id) << c.name;
  }
}

class ModeToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The config path comes from the default storage set-up, and Write fills it before the manager
    // loads it.
    path_ = config::PrepareDefaultStorage().value();
    Write(false);
    manager_ = config::Manager::Load(path_).value();
    // Registering after loading lets llm_enabled be read from this config, which sets no LLM, so
    // results expect false.
    registerModeTools(server_, *manager_, "DEFAULT PROMPT");
  }
  // The manager is closed after each test.
  void TearDown() override { manager_->Close(); }

  // Rewrites the whole config with two modes. `journal_private` decides whether the second one is
  // private.
  void Write(bool journal_private) {
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
    testing::WriteAll(path_, std::string("modes:\n"
                                         "    - id: standard\n"
                                         "      name: standard\n"
                                         "      language: en\n"
                                         "    - id: journal\n"
                                         "      name: Journal\n"
                                         "      translate: true\n"
                                         "      prompt: Keep it private.\n"
                                         "      private: ") +
                                 (journal_private ? "true" : "false") + "\n");
  }

  // A tool's own failure comes back as a result with "isError", not as out.error. Only
  // protocol-level errors fail the EXPECT here.
  Value Call(std::string_view tool, std::string_view arguments) {
    Value params = Value::object();
    params["name"] = tool;
    params["arguments"] = base::json::Parse(arguments).value();
    CallOutcome out = server_.tools().Call(params);
    EXPECT_FALSE(out.error) << out.error->message;
    return out.result.value_or(Value());
  }

  std::string path_;
  std::unique_ptr<config::Manager> manager_;
  Server server_;
};

TEST_F(ModeToolsTest, ListsModesWithEffectivePromptsAndHidesPrivateOnesOnTheNextCall) {
  const std::string standard =
      R"({"id":"standard","name":"standard","language":"en","translate":false,)"
      R"("llm_enabled":false,"prompt":"DEFAULT PROMPT","prompt_source":"default"})";
  // The journal mode sets no language in the file, yet "global" is expected, so the manager
  // supplies it.
  const std::string journal =
      R"({"id":"journal","name":"Journal","language":"global","translate":true,)"
      R"("llm_enabled":false,"prompt":"Keep it private.","prompt_source":"mode"})";
  for (std::string_view tool : {"list_modes", "get_transcript_modes"}) {
    const Value got = Call(tool, "{}");
    EXPECT_EQ(base::json::Marshal(got["structuredContent"]).value(),
              R"({"modes":[)" + standard + "," + journal + R"(],"count":2})");
  }
  // "JOURNAL" matches only in the folded pass.
  EXPECT_EQ(base::json::Marshal(Call("get_mode", R"({"name":"JOURNAL"})")["structuredContent"])
                .value(),
            journal);

  // The file is rewritten without reloading the manager. The next tool call sees the change
  // because mcpModes reloads first.
  Write(true);
  EXPECT_EQ(base::json::Marshal(Call("list_modes", "{}")["structuredContent"]).value(),
            R"({"modes":[)" + standard + R"(],"count":1})");
  for (std::string_view tool : {"get_mode", "get_mode_prompt"}) {
    for (std::string_view name : {"journal", "Journal"}) {
      const Value got = Call(tool, std::string(R"({"name":")") + std::string(name) + "\"}");
      // A hidden mode gives the same error as a mode that does not exist, with the name quoted as
      // given.
      EXPECT_EQ(got["isError"], true);
      EXPECT_EQ(got["content"][0]["text"], "mode \"" + std::string(name) + "\" not found");
    }
  }
  // The id is trimmed and compared without regard to case.
  EXPECT_TRUE(mcpModeIsPrivate(manager_.get(), " JOURNAL ", ""));
  EXPECT_TRUE(mcpModeIsPrivate(manager_.get(), "", "journal"));
  EXPECT_FALSE(mcpModeIsPrivate(manager_.get(), "standard", ""));
  // When both inputs are blank, nothing matches.
  EXPECT_FALSE(mcpModeIsPrivate(manager_.get(), "", ""));
}

}  // namespace
}  // namespace talvor::mcp
