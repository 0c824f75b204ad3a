/*
 * Tests loading, decoding, resealing, ensuring and updating of the community-assets files, using a
 * temporary home and a process-memory credential store. The fixture seals content with the same
 * key account and file kind the code uses. Open both returns a file's content and fails the test
 * if the file is plain. The last tests exercise the locking: a held flock delays resealing a
 * backup, and two forked processes or two threads, each installing packages one change at a time,
 * must end with every package present in the file.
 */
#include "config/community_assets.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/filepath.h"
#include "config/envelope.h"
#include "config/rule_packages.h"
#include "config/test_helpers.h"
#include "testing/files.h"
#include "testing/gate.h"
#include "testing/temp_home.h"

namespace talvor::config {
namespace {

using test::ErrorText;

using talvor::testing::ReadAll;
using talvor::testing::WriteAll;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class CommunityAssetsTest : public ::testing::Test {
 protected:
  std::string Primary() const { return base::filepath::Join(dir_, kCommunityAssetsFileName); }
  std::string Backup() const { return base::filepath::Join(dir_, kCommunityAssetsLastGoodName); }

  // Writes non-atomically with the fixture's store. An ASSERT failure here returns only from this
  // helper, not from the test body.
  void Seal(const std::string& path, const std::string& content) {
    ASSERT_FALSE(WriteSecureFile(path, &store_, kCommunityAssetsKeyAccount,
                                 kCommunityAssetsFileKind, content, false));
  }
  std::string Open(const std::string& path) {
    auto read = ReadSecureFile(path, &store_, kCommunityAssetsKeyAccount, kCommunityAssetsFileKind);
    EXPECT_TRUE(read.ok()) << ErrorText(read);
    // Failing on a plain file makes every Open also a check that the file was sealed.
    EXPECT_TRUE(!read.ok() || !read->plain) << path << " is not sealed";
    return read.ok() ? read->content : "";
  }
  LoadedCommunityAssets Load() { return LoadCommunityAssets(dir_, &store_); }

  // Plain JSON holding one enabled rule package with the given id; callers either seal it or write
  // it as it is.
  static std::string OnePackage(const std::string& id) {
    return R"({"version": 1, "rule_packages": [{"id": ")" + id +
           R"(", "name": "N", "enabled": true}]})";
  }

  // Each test gets its own temporary home, so the files start out missing.
  std::string dir_ = talvor::testing::TempHome();
  ProcessMemoryCredentialStore store_;
};

TEST_F(CommunityAssetsTest, MissingOrBlankFileIsPrimaryWithoutPackages) {
  // A backup exists but the primary does not; a missing primary counts as a primary with no
  // packages, so the backup's package must not appear.
  Seal(Backup(), OnePackage("from-backup"));
  LoadedCommunityAssets missing = Load();
  EXPECT_EQ(missing.assets, CommunityAssets{});
  EXPECT_EQ(missing.status, CommunityAssetsStatus{});

  // A blank plain primary decodes to no packages, and the whitespace check skips the reseal.
  WriteAll(Primary(), " \n\t ");
  LoadedCommunityAssets blank = Load();
  EXPECT_EQ(blank.status.source, "primary");
  EXPECT_THAT(blank.assets.rule_packages, IsEmpty());  // the backup is not consulted
  EXPECT_EQ(ReadAll(Primary()), " \n\t ");              // and nothing is written
}

TEST_F(CommunityAssetsTest, DecodingErrors) {
  struct Case {
    std::string content;
    std::string want_error;
  };
  // Normalisation errors (schema version, duplicates, names, ids, mode conflicts) carry no
  // "invalid community assets JSON" prefix, because they come from NormalizeCommunityAssets after
  // the parse succeeded.
  const Case cases[] = {
      {R"({"version": 1, "extra": true})", "invalid community assets JSON: json: unknown field \"extra\""},
      {R"({"rule_packages": [{"id": "a", "name": "A", "enabled": true, "colour": "red"}]})",
       "invalid community assets JSON: json: unknown field \"colour\""},
      {R"({"mode_packages": [{"id": "a", "name": "A", "mode": {"name": "M", "x": 1}}]})",
       "invalid community assets JSON: json: unknown field \"x\""},
      {R"({"version": "1"})",
       "invalid community assets JSON: json: cannot unmarshal string into Go struct field "
       "CommunityAssets.version of type int64"},
      {R"({"version": 2})", "unsupported community assets schema version 2"},
      {R"({"version": 1}{"version": 1})", "community assets JSON must contain a single object"},
      {R"({"version": 1} xyz)",
       "invalid community assets JSON: invalid character 'x' looking for beginning of value"},
      {R"({"version": 1)", "invalid community assets JSON: unexpected EOF"},
      {R"({"rule_packages": [{"id": "a", "name": "A"}, {"id": "a", "name": "B"}]})",
       "duplicate rule package id \"a\""},
      {R"({"rule_packages": [{"id": "a"}]})", "rule package #1: rule package name is required"},
      {R"({"rule_packages": [{"id": "a", "name": "A", "enabled": "yes"}]})",
       "invalid community assets JSON: json: cannot unmarshal string into Go struct field "
       "RulePackage.rule_packages.enabled of type bool"},
      {R"({"rule_packages": {"id": "a"}})",
       "invalid community assets JSON: json: cannot unmarshal object into Go struct field "
       "CommunityAssets.rule_packages of type []config.RulePackage"},
      {R"({"mode_packages": [{"id": "a", "name": "A", "mode": {"name": "M"},
                              "activation_override_apps": [{"bundle_id": "x", "when": 1}]}]})",
       "invalid community assets JSON: json: unknown field \"when\""},
      {R"({"mode_packages": [{"id": "a", "name": "A", "mode": {"name": "M", "vocabulary": "k8s"}}]})",
       "invalid community assets JSON: json: cannot unmarshal string into Go struct field "
       "WebMode.mode_packages.mode.vocabulary of type []string"},
      {R"({"mode_packages": [{"id": "Bad", "name": "A", "mode": {"name": "M"}}]})",
       "mode package #1: mode package id \"Bad\" must be kebab-case"},
      {"[]",
       "invalid community assets JSON: json: cannot unmarshal array into Go value of type "
       "config.CommunityAssets"},
      {R"({"version": 1} 5)", "community assets JSON must contain a single object"},
      {R"({"mode_packages": [{"id": "a", "name": "A", "enabled": true, "mode": {"name": "A", "apps": [{"bundle_id": "x"}]}},
                             {"id": "b", "name": "B", "enabled": true, "mode": {"name": "B", "apps": [{"bundle_id": "x"}]}}]})",
       "community mode conflicts: bundle_id \"x\" is assigned to both \"A\" and \"B\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorText(DecodeCommunityAssets(c.content)), c.want_error) << c.content;
  }
  // An explicit version 0 is normalised to 1, like an absent one.
  auto zero = DecodeCommunityAssets(R"({"version": 0})");
  ASSERT_TRUE(zero.ok());
  EXPECT_EQ(zero->version, 1);
}

TEST_F(CommunityAssetsTest, InvalidFileFallsBackToTheLastGoodCopy) {
  // A sealed primary with an unknown key fails to decode, so the sealed backup is used.
  Seal(Primary(), R"({"version": 1, "unknown": 1})");
  Seal(Backup(), OnePackage("kept"));
  LoadedCommunityAssets loaded = Load();
  EXPECT_EQ(loaded.status.source, "last_good");
  EXPECT_EQ(loaded.status.message,
            "Community assets were loaded from the last known good backup because "
            "community-assets.json is invalid.");
  ASSERT_EQ(loaded.assets.rule_packages.size(), 1u);
  EXPECT_EQ(loaded.assets.rule_packages[0].id, "kept");

  // Neither file loads: no packages, and both files stay as they were.
  const std::string primary = ReadAll(Primary());
  // A broken plain backup fails to decode before any reseal, and the primary failed before any
  // write, so neither file changes.
  WriteAll(Backup(), "{broken");
  LoadedCommunityAssets empty = Load();
  EXPECT_EQ(empty.status.source, "empty");
  EXPECT_EQ(empty.status.message,
            "Community assets could not be loaded. Installed community packages are temporarily "
            "unavailable.");
  EXPECT_EQ(empty.assets, CommunityAssets{});
  EXPECT_EQ(ReadAll(Primary()), primary);
  EXPECT_EQ(ReadAll(Backup()), "{broken");
}

TEST_F(CommunityAssetsTest, AnEnvelopeWithoutItsKeyFallsBack) {
  Seal(Primary(), OnePackage("a"));
  // A store without the file's key cannot open the envelope; that is not a missing file, and with
  // no backup the result is empty.
  ProcessMemoryCredentialStore other;  // has no key for the file
  LoadedCommunityAssets loaded = LoadCommunityAssets(dir_, &other);
  EXPECT_EQ(loaded.status.source, "empty");
}

TEST_F(CommunityAssetsTest, PlainFileIsSealedWithTheNormalisedContent) {
  WriteAll(Primary(), R"({"rule_packages": [{"id": " a ", "name": " A & B ", "vocabulary": [" x ", ""]}]})");
  LoadedCommunityAssets loaded = Load();
  ASSERT_EQ(loaded.status.source, "primary");
  ASSERT_EQ(loaded.assets.rule_packages.size(), 1u);
  EXPECT_EQ(loaded.assets.rule_packages[0].name, "A & B");
  EXPECT_EQ(Open(Primary()), R"({
  "version": 1,
  "rule_packages": [
    {
      "id": "a",
      "name": "A \u0026 B",
      "version": "1.0.0",
      "enabled": false,
      "vocabulary": [
        "x"
      ]
    }
  ]
}
)");
}

TEST_F(CommunityAssetsTest, StatusJSON) {
  // The default status encodes with no message key.
  EXPECT_EQ(base::json::Marshal(ToJSON(CommunityAssetsStatus{})).value(), R"({"source":"primary"})");
  // A broken primary and a missing backup give the empty status with its message.
  WriteAll(Primary(), "{");  // broken, and no copy
  EXPECT_EQ(base::json::Marshal(ToJSON(Load().status)).value(),
            R"({"source":"empty","message":"Community assets could not be loaded. Installed )"
            R"(community packages are temporarily unavailable."})");
}

TEST_F(CommunityAssetsTest, APlainBackupIsSealedUnderTheLockOfTheFileItBacksUp) {
  // The plain backup decodes, so loading reseals it, and that reseal needs the primary's lock.
  WriteAll(Primary(), "{broken");
  WriteAll(Backup(), OnePackage("kept"));
  // Another process holds the lock of community-assets.json, as its package changes do (an
  // flock of a descriptor of our own stands for it): the backup is not written until then.
  const int fd = ::open(Primary().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  LoadedCommunityAssets loaded;
  std::thread loader([&] { loaded = Load(); });
  EXPECT_TRUE(
      talvor::testing::WaitUntil([&] { return talvor::testing::FlockWaitedOn(Primary()); }));
  EXPECT_EQ(ReadAll(Backup()), OnePackage("kept"));
  ::close(fd);
  loader.join();
  EXPECT_EQ(loaded.status.source, "last_good");
  ASSERT_EQ(loaded.assets.rule_packages.size(), 1u);
  // Once the lock is released, the backup is sealed and the broken primary is left untouched.
  EXPECT_THAT(Open(Backup()), HasSubstr("\"id\": \"kept\""));
  EXPECT_EQ(ReadAll(Primary()), "{broken");
}

TEST_F(CommunityAssetsTest, EnsuringTheFileWritesOnlyAMissingOne) {
  // A missing file is created by the lock and sealed with the empty document at mode 0600.
  ASSERT_FALSE(EnsureCommunityAssetsFile(dir_, &store_));
  EXPECT_EQ(Open(Primary()), kEmptyCommunityAssetsDocument);
  EXPECT_EQ(talvor::testing::ModeOf(Primary()), 0600u);

  // An existing file is left byte for byte as it is, whatever it holds.
  Seal(Primary(), OnePackage("a"));
  const std::string sealed = ReadAll(Primary());
  ASSERT_FALSE(EnsureCommunityAssetsFile(dir_, &store_));
  EXPECT_EQ(ReadAll(Primary()), sealed);
  WriteAll(Primary(), "");  // a blank file is left as it is: it already means no packages
  ASSERT_FALSE(EnsureCommunityAssetsFile(dir_, &store_));
  EXPECT_EQ(ReadAll(Primary()), "");
}

TEST_F(CommunityAssetsTest, UpdateWritesBothFilesAndCreatesAFileWithoutPackages) {
  // The primary is missing, so Acquire creates it empty, the read gives no packages, and the
  // change installs the first one.
  auto result = UpdateCommunityAssets(dir_, &store_, [](CommunityAssets& a) {
    TALVOR_ASSIGN_OR_RETURN(a.rule_packages,
                            InstallRulePackage(a.rule_packages, {.name = "My Tech Words"}, true));
    return base::Error();
  });
  ASSERT_FALSE(result.err) << result.err.message();
  EXPECT_TRUE(result.primary_written);
  const std::string primary = Open(Primary());
  EXPECT_THAT(primary, HasSubstr("\"id\": \"my-tech-words\""));
  // Both files are sealed with identical content.
  EXPECT_EQ(Open(Backup()), primary);
  EXPECT_EQ(talvor::testing::ModeOf(Primary()), 0600u);
  EXPECT_EQ(talvor::testing::ModeOf(Backup()), 0600u);

  auto removed = UpdateCommunityAssets(dir_, &store_, [](CommunityAssets& a) {
    TALVOR_ASSIGN_OR_RETURN(a.rule_packages, DeleteRulePackage(a.rule_packages, "my-tech-words"));
    return base::Error();
  });
  ASSERT_FALSE(removed.err);
  // Deleting the last package leaves empty lists, which encode to exactly the empty document.
  EXPECT_EQ(Open(Primary()), kEmptyCommunityAssetsDocument);
}

TEST_F(CommunityAssetsTest, AFailedChangeWritesNothing) {
  Seal(Primary(), OnePackage("a"));
  const std::string before = ReadAll(Primary());
  auto result = UpdateCommunityAssets(dir_, &store_, [](CommunityAssets& a) {
    // The change fails with a not-found error, so neither file is written and the backup never
    // receives content.
    TALVOR_ASSIGN_OR_RETURN(a.rule_packages, SetRulePackageEnabled(a.rule_packages, "x", false));
    return base::Error();
  });
  EXPECT_EQ(result.err.message(), "rule package \"x\" not found");
  EXPECT_FALSE(result.primary_written);
  EXPECT_EQ(ReadAll(Primary()), before);
  EXPECT_EQ(ReadAll(Backup()), "");

  // A change that leaves the lists inconsistent is refused by the normalisation.
  auto invalid = UpdateCommunityAssets(dir_, &store_, [](CommunityAssets& a) {
    // Duplicating the package passes the change, but normalising in WriteAssetsFiles refuses it
    // before any write.
    a.rule_packages.push_back(a.rule_packages[0]);
    return base::Error();
  });
  EXPECT_EQ(invalid.err.message(), "duplicate rule package id \"a\"");
  EXPECT_EQ(ReadAll(Primary()), before);
}

TEST_F(CommunityAssetsTest, ChangesAreRefusedWhileTheFileDoesNotLoad) {
  // Version 7 makes the primary fail to load, so `change` is never called even though a good
  // backup exists.
  Seal(Primary(), R"({"version": 7})");
  Seal(Backup(), OnePackage("kept"));
  const std::string primary = ReadAll(Primary());
  const std::string backup = ReadAll(Backup());
  bool called = false;
  auto result = UpdateCommunityAssets(dir_, &store_, [&called](CommunityAssets&) {
    called = true;
    return base::Error();
  });
  EXPECT_FALSE(called);
  EXPECT_FALSE(result.primary_written);
  EXPECT_EQ(result.err.message(), std::string(kCommunityAssetsChangeRefusal) +
                                      ": unsupported community assets schema version 7");
  EXPECT_EQ(ReadAll(Primary()), primary);
  EXPECT_EQ(ReadAll(Backup()), backup);
}

TEST_F(CommunityAssetsTest, BackupFailureComesAfterThePrimaryFileChanged) {
  // A directory at the backup path makes the backup write fail after the primary was written.
  ASSERT_EQ(::mkdir(Backup().c_str(), 0700), 0);  // the copy cannot be written
  auto result = UpdateCommunityAssets(dir_, &store_, [](CommunityAssets& a) {
    TALVOR_ASSIGN_OR_RETURN(a.rule_packages, InstallRulePackage(a.rule_packages, {.name = "A"}, true));
    return base::Error();
  });
  EXPECT_TRUE(result.primary_written);
  EXPECT_THAT(result.err.message(), HasSubstr("write community assets backup: "));
  EXPECT_THAT(Open(Primary()), HasSubstr("\"id\": \"a\""));
}

// Installs `count` packages named "<prefix>-<n>", one change each.
int InstallMany(const std::string& dir, CredentialStore* store, const std::string& prefix,
                int count) {
  // Returns 1 at the first failed change, which becomes the child's exit status when forked.
  for (int i = 0; i < count; ++i) {
    auto result = UpdateCommunityAssets(dir, store, [&](CommunityAssets& a) {
      RulePackageManifest m{.id = prefix + "-" + std::to_string(i), .name = "P"};
      TALVOR_ASSIGN_OR_RETURN(a.rule_packages, InstallRulePackage(a.rule_packages, m, true));
      return base::Error();
    });
    if (result.err) return 1;
  }
  return 0;
}

TEST_F(CommunityAssetsTest, TwoProcessesInstallingAtOnceLoseNothing) {
  constexpr int kEach = 25;
  // The file key is made before the fork, so both processes share it.
  Seal(Primary(), std::string(kEmptyCommunityAssetsDocument));
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    // Each child runs InstallMany with its own prefix and exits with its result, so the parent can
    // check both.
    children[c] = ::fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      ::_exit(InstallMany(dir_, &store_, c == 0 ? "left" : "right", kEach));
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  LoadedCommunityAssets loaded = Load();
  ASSERT_EQ(loaded.status.source, "primary");
  // 2 × 25 = 50 packages. Each change rereads the file under the lock, so no install overwrites
  // the other process's.
  EXPECT_EQ(loaded.assets.rule_packages.size(), 2u * kEach);
  // The backup matches the primary after the final change.
  EXPECT_EQ(Open(Backup()), Open(Primary()));
}

TEST_F(CommunityAssetsTest, TwoThreadsInstallingAtOnceLoseNothing) {
  constexpr int kEach = 10;
  int left = -1, right = -1;
  // Both threads share the store and serialise on the process mutex before the flock.
  std::thread a([&] { left = InstallMany(dir_, &store_, "left", kEach); });
  std::thread b([&] { right = InstallMany(dir_, &store_, "right", kEach); });
  a.join();
  b.join();
  EXPECT_EQ(left, 0);
  EXPECT_EQ(right, 0);
  // 2 × 10 = 20 packages, none lost between the threads.
  EXPECT_EQ(Load().assets.rule_packages.size(), 2u * kEach);
}

}  // namespace
}  // namespace talvor::config
