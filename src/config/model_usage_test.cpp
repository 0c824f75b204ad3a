/*
 * Tests the deletion rules of ModelUsage: the user-facing reason for each mix of default flag and
 * folder list, and the JSON form. Through a loaded config, it also checks that ModelUsage matches
 * the default model and folder overrides without regard to case or surrounding spaces.
 */
#include "config/model_usage.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "config/manager.h"
#include "config/manager_test_fixture.h"

namespace talvor::config {
namespace {

using talvor::config::testfixture::ManagerFixture;

// Labels follow WatchFolderLabels: a blank name falls back to the id ("podcasts"), a blank name
// and id give "unnamed", and names are trimmed with inner quotes kept.
TEST(ModelUsage, DeleteBlockReasons) {
  struct Case {
    bool current;
    std::vector<ModelWatchFolderRef> folders;
    std::string want;
  };
  const Case cases[] = {
      {true,
       {{"inbox", "Inbox"}},
       "This model is the current default transcription model and is used by watch folder "
       "Inbox. Switch the default model and update those watch folders before deleting it."},
      {true,
       {{"a", "A"}, {"b", "B"}},
       "This model is the current default transcription model and is used by watch folders A, "
       "B. Switch the default model and update those watch folders before deleting it."},
      {true, {},
       "This model is the current default transcription model. Switch to another installed "
       "model before deleting it."},
      {false,
       {{"podcasts", "  "}},
       "This model is used by watch folder podcasts. Update that watch folder before deleting "
       "it."},
      {false,
       {{" ", ""}, {"x", " Lectures "}, {"y", "\"Quoted\""}},
       "This model is used by watch folders unnamed, Lectures, \"Quoted\". Update those watch "
       "folders before deleting it."},
      {false, {}, ""},
  };
  for (const Case& c : cases) {
    const ModelUsage u{.model_id = "small", .current = c.current, .watch_folders = c.folders};
    EXPECT_EQ(u.DeleteBlockReason(), c.want);
    // DeleteBlocked must agree with the reason: deletion is blocked exactly when a reason is
    // given.
    EXPECT_EQ(u.DeleteBlocked(), !c.want.empty()) << c.want;
  }
}

TEST(ModelUsage, JSONForm) {
  ModelUsage u{.model_id = "small", .current = false, .watch_folders = {}};
  // An empty folder list marshals as null, not as an empty array.
  EXPECT_EQ(*base::json::Marshal(ToJSON(u)),
            R"({"model_id":"small","current":false,"watch_folders":null})");
  u.current = true;
  u.watch_folders = {{"inbox", "Inbox"}};
  EXPECT_EQ(*base::json::Marshal(ToJSON(u)),
            R"({"model_id":"small","current":true,"watch_folders":[{"id":"inbox","name":"Inbox"}]})");
}

class ModelUsageManagerTest : public ManagerFixture {};

TEST_F(ModelUsageManagerTest, DefaultModelAndFolderOverridesCompareWithoutCaseOrSpaces) {
  WriteConfig(
      "model: small\n"
      "watch_folders:\n"
      "    - id: inbox\n"
      "      name: Inbox\n"
      "      path: /tmp/inbox\n"
      "      model_override: Medium\n"
      "    - id: podcasts\n"
      "      name: Podcasts\n"
      "      path: /tmp/podcasts\n"
      "      model_override: small\n"
      "    - id: talks\n"
      "      name: Talks\n"
      "      path: /tmp/talks\n"
      "      model_override: medium\n");
  auto m = Load();
  ASSERT_TRUE(m);

  // " Small " folds to "small", matching "model: small", so the model is current; of the overrides
  // "Medium", "small" and "medium", only podcasts matches.
  EXPECT_EQ(m->ModelUsage("Small "), (ModelUsage{.model_id = "small",
                                                 .current = true,
                                                 .watch_folders = {{"podcasts", "Podcasts"}}}));
  // " MEDIUM" matches both "Medium" and "medium", and the folders come in config order, inbox
  // before talks.
  EXPECT_EQ(m->ModelUsage(" MEDIUM"),
            (ModelUsage{.model_id = "medium",
                        .current = false,
                        .watch_folders = {{"inbox", "Inbox"}, {"talks", "Talks"}}}));
  EXPECT_EQ(m->ModelUsage("small").DeleteBlockReason(),
            "This model is the current default transcription model and is used by watch folder "
            "Podcasts. Switch the default model and update those watch folders before deleting "
            "it.");
  EXPECT_EQ(m->ModelUsage("medium").DeleteBlockReason(),
            "This model is used by watch folders Inbox, Talks. Update those watch folders before "
            "deleting it.");
  // An id named nowhere in the config yields an empty usage carrying the given id, which does not
  // block deletion.
  const ModelUsage unknown = m->ModelUsage("large-v3");
  EXPECT_EQ(unknown, (ModelUsage{.model_id = "large-v3", .current = false, .watch_folders = {}}));
  EXPECT_FALSE(unknown.DeleteBlocked());
}

}  // namespace
}  // namespace talvor::config
