/*
 * Tests migration creation inside a throwaway source tree. The fixture makes a fresh tree under
 * the temporary HOME and changes the working directory into it, because CreateMigration resolves
 * kMigrationSourceDir against the working directory; TearDown restores the previous one. Tests
 * that need existing migrations call AddBuiltInFiles first, and the others start from an empty or
 * missing directory.
 */
#include "history/create_migration.h"

#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/oserror.h"
#include "testing/files.h"
#include "testing/log_capture.h"
#include "testing/temp_home.h"

namespace talvor::history {
namespace {

namespace fs = std::filesystem;

// Runs each test inside a source tree of its own under the temporary HOME.
class CreateMigrationTest : public ::testing::Test {
 protected:
  // The previous working directory is saved so TearDown can return to it, since the current
  // directory is process-wide state shared by every test.
  void SetUp() override {
    saved_ = fs::current_path();
    root_ = talvor::testing::TempHome() + "/tree";
    fs::create_directories(root_);
    fs::current_path(root_);
  }
  void TearDown() override { fs::current_path(saved_); }

  // Writes five files with six-digit versions 1 to 5, plus README.md, which has no .sql suffix and
  // is ignored by the scan, so the next version is 6.
  void AddBuiltInFiles() {
    fs::create_directories(kMigrationSourceDir);
    for (const char* name : {"000001_initial.sql", "000002_add_reprocessed_from_entry_id.sql",
                             "000003_add_collections.sql", "000004_add_semantic_index.sql",
                             "000005_add_collection_privacy.sql", "README.md"}) {
      talvor::testing::WriteAll((fs::path(kMigrationSourceDir) / name).string(), "-- x\n");
    }
  }

  fs::path saved_;
  std::string root_;
};

// Checks the number, the template text, the file mode and the log lines. The second call with the
// same name gets 7 because the first file now counts in the scan.
TEST_F(CreateMigrationTest, NextNumberedFilesWithTheTemplate) {
  AddBuiltInFiles();
  talvor::testing::LogCapture log;
  auto first = CreateMigration("add tags");
  ASSERT_TRUE(first.ok()) << first.error().message();
  EXPECT_EQ(*first, "src/history/migrations/00006_add_tags.sql");
  EXPECT_EQ(talvor::testing::ReadAll(*first),
            "-- +dbmigrate Up\nSELECT 'up SQL query';\n\n-- +dbmigrate Down\nSELECT 'down SQL "
            "query';\n");
  // The 0644 mode comes from kSourceFileMode.
  EXPECT_EQ(talvor::testing::ModeOf(*first), 0644);

  auto second = CreateMigration("add tags");
  ASSERT_TRUE(second.ok()) << second.error().message();
  EXPECT_EQ(*second, "src/history/migrations/00007_add_tags.sql");
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "Created new file: src/history/migrations/00006_add_tags.sql",
                             "Created new file: src/history/migrations/00007_add_tags.sql"}));
}

// With no migration file the highest version is 0, so the first file is 00001, and 'Initial' is
// lower-cased.
TEST_F(CreateMigrationTest, EmptyDirectoryStartsAtOne) {
  fs::create_directories(kMigrationSourceDir);
  auto path = CreateMigration("Initial");
  ASSERT_TRUE(path.ok()) << path.error().message();
  EXPECT_EQ(*path, "src/history/migrations/00001_initial.sql");
}

// The fresh tree has no src/history/migrations, so the stat error surfaces as a not-exist error.
TEST_F(CreateMigrationTest, OutsideTheSourceTree) {
  auto path = CreateMigration("add tags");
  ASSERT_FALSE(path.ok());
  EXPECT_TRUE(base::IsNotExist(path.error())) << path.error().message();
}

// Each name fails CheckName before any file is made, so the directory still holds only the six
// files AddBuiltInFiles wrote.
TEST_F(CreateMigrationTest, NamesThatWouldNameAPathAreRefused) {
  AddBuiltInFiles();
  for (const char* name : {"../escape", "a/b", "a\\b", "..", "x..y"}) {
    auto path = CreateMigration(name);
    EXPECT_FALSE(path.ok()) << name;
  }
  EXPECT_EQ(talvor::testing::ListDir(std::string(kMigrationSourceDir)).size(), 6u) << "nothing was created";
}

// Capitals are only lower-cased, runs of spaces collapse, a single trailing mark keeps '_',
// non-ASCII letters survive whole, and a name of marks only gives an empty string.
TEST(MigrationSnakeCase, Table) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"add tags", "add_tags"},
      {"AddTags", "addtags"},  // capitals do not split words
      {"  add   tags", "add_tags"},
      {"add-tags!", "add_tags_"},  // one trailing character leaves "_"
      {"add tags!!", "add_tags"},  // a longer run leaves none
      {"v2 Über Größe", "v2_über_größe"},
      {"!!!", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(MigrationSnakeCase(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace talvor::history
