/*
 * Tests the state file's exact encoding, its permissions, the round trip, and loads that either
 * tolerate extra keys or fail. Each StateTest object takes its dir_ from TempHome, and WriteState
 * plants raw file text there. The expected strings pin the key order, the two-space indentation,
 * the escaping of <, > and & and the missing final newline. The NeedsOnboarding test needs no
 * directory and so uses a plain TEST.
 */
#include "config/state.h"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "testing/files.h"
#include "testing/temp_home.h"

namespace talvor::config {
namespace {

using talvor::testing::ReadAll;

class StateTest : public ::testing::Test {
 protected:
  void WriteState(const std::string& text) {
    // Binary mode and truncation make the file hold exactly `text`, with no newline translation
    // and nothing left over from an earlier write in the same test.
    std::ofstream(dir_ + "/state.json", std::ios::binary | std::ios::trunc) << text;
  }
  std::string dir_ = talvor::testing::TempHome();
};

TEST_F(StateTest, EmptyStateIsWrittenWithItsThreeFixedKeys) {
  // SaveState is pointed at a data subdirectory that this test has not created, so the 0700 check
  // below covers the directory that SaveState makes.
  ASSERT_FALSE(SaveState(dir_ + "/data", State{}));
  EXPECT_EQ(ReadAll(dir_ + "/data/state.json"),
            "{\n"
            "  \"last_mode\": \"\",\n"
            "  \"last_language\": \"\",\n"
            "  \"settings_ui\": {}\n"
            "}");
  struct stat st {};
  ASSERT_EQ(::stat((dir_ + "/data/state.json").c_str(), &st), 0);
  // Only the permission bits are compared: 0600 for the file and, below, 0700 for its directory,
  // so both are owner-only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((dir_ + "/data").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(StateTest, RoundTrip) {
  State state;
  state.last_mode = "email";
  state.last_language = std::string("de");
  state.cleanup_disabled = true;
  state.last_device = "USB <Mic> & co";
  state.onboarding_version = 2;
  state.onboarding_model_path = "/models/ggml-base.bin";
  state.settings_ui = {"dark", true, "30d", {"words", "sessions"}};
  ASSERT_FALSE(SaveState(dir_, state));
  EXPECT_EQ(ReadAll(dir_ + "/state.json"),
            "{\n"
            "  \"last_mode\": \"email\",\n"
            "  \"last_language\": \"de\",\n"
            "  \"cleanup_disabled\": true,\n"
            "  \"last_device\": \"USB \\u003cMic\\u003e \\u0026 co\",\n"
            "  \"onboarding_version\": 2,\n"
            "  \"onboarding_model_path\": \"/models/ggml-base.bin\",\n"
            "  \"settings_ui\": {\n"
            "    \"theme\": \"dark\",\n"
            "    \"sidebar_collapsed\": true,\n"
            "    \"dashboard_range\": \"30d\",\n"
            "    \"dashboard_metrics\": [\n"
            "      \"words\",\n"
            "      \"sessions\"\n"
            "    ]\n"
            "  }\n"
            "}");
  auto loaded = LoadState(dir_);
  ASSERT_TRUE(loaded.ok()) << loaded.error().message();
  EXPECT_EQ(loaded->last_mode, "email");
  EXPECT_EQ(loaded->last_device, "USB <Mic> & co");
  EXPECT_TRUE(loaded->cleanup_disabled);
  EXPECT_EQ(loaded->onboarding_version, 2);
  EXPECT_EQ(loaded->onboarding_model_path, "/models/ggml-base.bin");
  EXPECT_EQ(loaded->settings_ui.theme, "dark");
  EXPECT_TRUE(loaded->settings_ui.sidebar_collapsed);
  EXPECT_EQ(loaded->settings_ui.dashboard_metrics, (std::vector<std::string>{"words", "sessions"}));
  // Encoding the loaded state must give back the file's exact bytes, so loading and encoding agree
  // on every field.
  EXPECT_EQ(EncodeState(*loaded), ReadAll(dir_ + "/state.json"));
}

TEST_F(StateTest, MissingEmptyAndUnknownKeys) {
  auto missing = LoadState(dir_);
  ASSERT_TRUE(missing.ok());
  // With no file present, the loaded state must encode the same as a default State.
  EXPECT_EQ(EncodeState(*missing), EncodeState(State{}));

  WriteState("{}");
  auto empty = LoadState(dir_);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->NeedsOnboarding());

  // Unknown keys at the top level and inside settings_ui are skipped, while the known keys beside
  // them still load.
  WriteState(
      R"({"last_mode": "notes", "future_key": [1], "settings_ui": {"theme": "light", "x": 1}})");
  auto extra = LoadState(dir_);
  ASSERT_TRUE(extra.ok()) << extra.error().message();
  EXPECT_EQ(extra->last_mode, "notes");
  EXPECT_EQ(extra->settings_ui.theme, "light");
}

TEST_F(StateTest, MalformedStateIsAnErrorNeverAHalfFilledState) {
  // The four texts are cut short, a string where an integer is read, an array instead of an
  // object, and two values in one text; each must fail the whole load.
  for (const char* text :
       {"{\"last_mode\": \"notes\", ", "{\"last_mode\": \"notes\", \"onboarding_version\": \"1\"}",
        "[]", "{} {}"}) {
    WriteState(text);
    auto loaded = LoadState(dir_);
    EXPECT_FALSE(loaded.ok()) << text;
  }
}

TEST(State, NeedsOnboarding) {
  State state;
  EXPECT_TRUE(state.NeedsOnboarding());
  state.onboarding_version = 1;
  EXPECT_FALSE(state.NeedsOnboarding());
  // Any value at or below zero counts as no completed onboarding, so -3 behaves like 0.
  state.onboarding_version = -3;
  EXPECT_TRUE(state.NeedsOnboarding());
}

}  // namespace
}  // namespace talvor::config
