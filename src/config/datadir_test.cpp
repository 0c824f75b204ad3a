#include "config/datadir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/files.h"
#include "testing/temp_home.h"

namespace talvor::config {
namespace {

using talvor::testing::ReadAll;
using talvor::testing::ListDir;

namespace fs = std::filesystem;

class DataDirTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(legacy_); }
  void Legacy(const std::string& name, const std::string& content = "") {
    std::ofstream(legacy_ + "/" + name, std::ios::binary) << (content.empty() ? name : content);
  }
  void Data(const std::string& name, const std::string& content) {
    fs::create_directories(data_);
    std::ofstream(data_ + "/" + name, std::ios::binary) << content;
  }

  std::string home_ = talvor::testing::TempHome();
  std::string legacy_ = home_ + "/.config/talvor";
  std::string data_ = home_ + "/Library/Application Support/Talvor";
};

TEST_F(DataDirTest, Paths) {
  EXPECT_EQ(*DefaultDataDir(), data_);
  EXPECT_EQ(*LegacyDataDir(), legacy_);
  EXPECT_EQ(*DefaultConfigPath(), data_ + "/config.yaml");
  EXPECT_EQ(*DefaultModelsDir(), legacy_ + "/models");

  ::unsetenv("HOME");
  EXPECT_EQ(DefaultDataDir().error().message(), "resolve home dir: $HOME is not defined");
  EXPECT_EQ(PrepareDefaultStorage().error().message(), "resolve home dir: $HOME is not defined");
  ::setenv("HOME", home_.c_str(), 1);
}

TEST_F(DataDirTest, NoLegacyDirectoryTouchesNothing) {
  fs::remove_all(home_ + "/.config");
  ASSERT_FALSE(MigrateLegacyStorage());
  EXPECT_FALSE(fs::exists(home_ + "/Library"));
}

TEST_F(DataDirTest, MovesEveryLegacyFile) {
  const std::vector<std::string> files = {"community-assets.json",
                                          "community-assets.last-good.json",
                                          "config.invalid-20260101-090000.yaml",
                                          "config.invalid-20260102-090000.yaml",
                                          "config.last-good.yaml",
                                          "config.yaml",
                                          "history.db",
                                          "history.db-journal",
                                          "history.db-shm",
                                          "history.db-wal",
                                          "state.json",
                                          "talvor.log"};
  for (const std::string& f : files) Legacy(f);
  Legacy("config.invalid-x.yml");  // not a backup
  fs::create_directories(legacy_ + "/models");

  auto config = PrepareDefaultStorage();
  ASSERT_TRUE(config.ok()) << config.error().message();
  EXPECT_EQ(*config, data_ + "/config.yaml");
  EXPECT_EQ(ListDir(data_), files);
  for (const std::string& f : files) EXPECT_EQ(ReadAll(data_ + "/" + f), f);
  EXPECT_EQ(ListDir(legacy_), (std::vector<std::string>{"config.invalid-x.yml", "models"}));
  struct stat st {};
  ASSERT_EQ(::stat(data_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  ASSERT_FALSE(MigrateLegacyStorage());  // a second run finds nothing to do
  EXPECT_EQ(ListDir(data_), files);
}

TEST_F(DataDirTest, AFileInTheDataDirectoryWins) {
  Legacy("config.yaml", "legacy config");
  Legacy("state.json");
  Data("config.yaml", "current config");
  ASSERT_FALSE(MigrateLegacyStorage());
  EXPECT_EQ(ReadAll(data_ + "/config.yaml"), "current config");
  EXPECT_EQ(ReadAll(legacy_ + "/config.yaml"), "legacy config");
  EXPECT_EQ(ReadAll(data_ + "/state.json"), "state.json");
}

TEST_F(DataDirTest, TheHistoryDatabaseMovesWithItsSideFilesOrNotAtAll) {
  Legacy("history.db");
  Legacy("history.db-wal");
  Data("history.db", "current database");
  ASSERT_FALSE(MigrateLegacyStorage());
  EXPECT_EQ(ListDir(legacy_), (std::vector<std::string>{"history.db", "history.db-wal"}));
  EXPECT_EQ(ListDir(data_), std::vector<std::string>{"history.db"});

  // A stray side file in the data directory also keeps the legacy group where it is: the
  // legacy log must never be replayed into another database.
  fs::remove(data_ + "/history.db");
  Data("history.db-shm", "stray");
  ASSERT_FALSE(MigrateLegacyStorage());
  EXPECT_EQ(ListDir(legacy_), (std::vector<std::string>{"history.db", "history.db-wal"}));

  fs::remove(data_ + "/history.db-shm");
  ASSERT_FALSE(MigrateLegacyStorage());
  EXPECT_EQ(ListDir(legacy_), std::vector<std::string>{});
  EXPECT_EQ(ListDir(data_), (std::vector<std::string>{"history.db", "history.db-wal"}));
}

TEST_F(DataDirTest, AWalFileAloneMovesOnItsOwn) {
  Legacy("history.db-wal");
  ASSERT_FALSE(MigrateLegacyStorage());
  EXPECT_EQ(ListDir(data_), std::vector<std::string>{"history.db-wal"});
}

TEST_F(DataDirTest, FailuresStopTheMigration) {
  // The data directory's place is taken by a file.
  fs::create_directories(home_ + "/Library/Application Support");
  std::ofstream(data_) << "not a directory";
  Legacy("config.yaml");
  EXPECT_EQ(MigrateLegacyStorage().message(),
            "create destination dir: mkdir " + data_ + ": not a directory");
  EXPECT_TRUE(fs::exists(legacy_ + "/config.yaml"));
}

// A path that cannot be inspected (here a symlink loop) stops the migration at that file: the
// files before it have moved, the later ones stay until the next start.
TEST_F(DataDirTest, AFileThatCannotBeInspectedStopsTheMigration) {
  Legacy("config.yaml");
  Legacy("history.db");
  ASSERT_EQ(::symlink("state.json", (legacy_ + "/state.json").c_str()), 0);
  const std::string loop = ": too many levels of symbolic links";
  const std::string src = legacy_ + "/state.json";
  EXPECT_EQ(MigrateLegacyStorage().message(), "stat " + src + ": stat " + src + loop);
  EXPECT_EQ(ListDir(data_), std::vector<std::string>{"config.yaml"});
  EXPECT_TRUE(fs::exists(legacy_ + "/history.db"));

  fs::remove(src);
  Legacy("state.json");
  const std::string dst = data_ + "/state.json";
  ASSERT_EQ(::symlink("state.json", dst.c_str()), 0);
  EXPECT_EQ(MigrateLegacyStorage().message(), "stat " + dst + ": stat " + dst + loop);
  EXPECT_TRUE(fs::exists(legacy_ + "/state.json"));
  EXPECT_TRUE(fs::exists(legacy_ + "/history.db"));
}

// Across file systems the files are copied, then the sources removed; the copies keep the
// sources' permission bits and no temporary file stays behind.
TEST_F(DataDirTest, MovesAcrossFileSystemsByCopying) {
  // The legacy directory goes on the first of these that is another file system than HOME
  // (HOME itself may be on tmpfs).
  struct stat home {};
  ASSERT_EQ(::stat(home_.c_str(), &home), 0);
  std::string base;
  for (const char* dir : {"/dev/shm", "/var/tmp", "/tmp"}) {
    struct stat st {};
    if (::stat(dir, &st) == 0 && st.st_dev != home.st_dev && ::access(dir, W_OK) == 0) {
      base = dir;
      break;
    }
  }
  if (base.empty()) GTEST_SKIP() << "needs a writable file system other than HOME's";
  std::string tmpl = base + "/talvor-legacy-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  const std::string other = tmpl;
  std::ofstream(other + "/history.db") << "database";
  std::ofstream(other + "/history.db-wal") << "log";
  std::ofstream(other + "/config.yaml") << "config";
  ASSERT_EQ(::chmod((other + "/history.db").c_str(), 0640), 0);

  base::Error err = MigrateStorage(other, data_);
  std::vector<std::string> left = ListDir(other);
  fs::remove_all(other);
  ASSERT_FALSE(err) << err.message();
  EXPECT_TRUE(left.empty());
  EXPECT_EQ(ListDir(data_),
            (std::vector<std::string>{"config.yaml", "history.db", "history.db-wal"}));
  EXPECT_EQ(ReadAll(data_ + "/history.db"), "database");
  EXPECT_EQ(ReadAll(data_ + "/history.db-wal"), "log");
  struct stat st {};
  ASSERT_EQ(::stat((data_ + "/history.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// The app and the command line starting together both check, then move: what the other one put
// in the data directory after this one's check stays, and the legacy file stays where it was.
TEST_F(DataDirTest, WhatAppearsAfterTheCheckIsNeverReplaced) {
  struct Case {
    std::string name;  // created in the data directory between check and move
    bool directory;
  } cases[] = {
      {"config.yaml", false},
      {"config.yaml", true},
      {"history.db", false},
      {"history.db-wal", true},  // one member of the group is enough to stop the group
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + (c.directory ? " (directory)" : " (file)"));
    fs::remove_all(data_);
    fs::remove_all(legacy_);
    fs::create_directories(legacy_);
    Legacy("config.yaml", "legacy config");
    Legacy("history.db", "legacy db");
    Legacy("history.db-wal", "legacy wal");
    const std::string target = data_ + "/" + c.name;
    // The hook runs before each group that is due to move: config.yaml's first, then the
    // history database's.
    const int due = c.name == "config.yaml" ? 0 : 1;
    int calls = 0;
    bool created = false;
    base::Error err = MigrateStorage(legacy_, data_, [&] {
      if (calls++ != due) return;
      created = true;
      if (c.directory) {
        fs::create_directories(target);
        std::ofstream(target + "/inside") << "other process";
      } else {
        std::ofstream(target) << "other process";
      }
    });
    ASSERT_FALSE(err) << err.message();
    ASSERT_TRUE(created);
    if (c.directory) {
      EXPECT_EQ(ReadAll(target + "/inside"), "other process");
    } else {
      EXPECT_EQ(ReadAll(target), "other process");
    }
    if (c.name == "config.yaml") {
      EXPECT_EQ(ReadAll(legacy_ + "/config.yaml"), "legacy config");
      EXPECT_EQ(ReadAll(data_ + "/history.db"), "legacy db");  // other groups still move
    } else {
      EXPECT_EQ(ReadAll(legacy_ + "/history.db"), "legacy db");
      EXPECT_EQ(ReadAll(legacy_ + "/history.db-wal"), "legacy wal");
      EXPECT_FALSE(
          fs::exists(data_ + (c.name == "history.db" ? "/history.db-wal" : "/history.db")));
      EXPECT_EQ(ReadAll(data_ + "/config.yaml"), "legacy config");
    }
  }
}

TEST_F(DataDirTest, SamePathsDoNothing) {
  Legacy("config.yaml");
  ASSERT_FALSE(MigrateStorage(legacy_, legacy_ + "/"));
  EXPECT_EQ(ListDir(legacy_), std::vector<std::string>{"config.yaml"});
}

}  // namespace
}  // namespace talvor::config
