/*
 * Tests drive Manager::Repair from each of its three starting states (primary file,
 * last-known-good copy, defaults) and check the returned RepairResult, the bytes left in
 * config.yaml, the backup files made and the status afterwards. The fixture helpers reach each
 * fallback state by loading files in a set order, and Extra lists every file a load does not make,
 * so each test can count backups exactly. Failure tests break the key store or remove files and
 * check that the broken config.yaml survives byte for byte. The last test runs reader threads
 * while reloads and repairs go on.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/strings.h"
#include "base/time.h"
#include "config/envelope.h"
#include "config/manager.h"
#include "config/manager_test_fixture.h"
#include "config/repair.h"
#include "testing/files.h"
#include "testing/temp_home.h"

namespace talvor::config {
namespace {

using talvor::config::testfixture::ManagerFixture;
using talvor::testing::ListDir;
using talvor::testing::ModeOf;
using talvor::testing::ReadAll;
using talvor::testing::WriteAll;

// The comment line lets the primary-file test show that a repair rewrites the settings rather than
// copying the text.
constexpr const char* kRepairGood =
    "# the user's own note\n"
    "model: small\n"
    "language: fr\n"
    "hotkeys:\n"
    "    toggle_recording: option+space\n";

// Decodes, but a global replacement without "from" is refused.
constexpr const char* kRepairInvalid =
    "model: medium\n"
    "replacements:\n"
    "    - from: \"\"\n"
    "      to: x\n";

class RepairTest : public ManagerFixture {
 protected:
  // A manager on the last good copy of kRepairGood, with the broken file's bytes.
  std::unique_ptr<Manager> LoadOnLastGood(std::string& broken) {
    // A good file loaded on the primary path is also written to the last-known-good copy, which
    // the next load falls back to.
    WriteConfig(kRepairGood);
    { auto first = Load(); }
    WriteConfig(kRepairInvalid);
    // Read as raw stored bytes, so a backup can be compared with them byte for byte.
    broken = ReadAll(path_);
    auto m = Load();
    EXPECT_EQ(m->Status().source, kStatusLastGood);
    return m;
  }
  // With no earlier good load there is no last-known-good copy, so the invalid file leaves the
  // manager on defaults.
  std::unique_ptr<Manager> LoadOnDefaults(std::string& broken) {
    WriteConfig(kRepairInvalid);
    broken = ReadAll(path_);
    auto m = Load();
    EXPECT_EQ(m->Status().source, kStatusDefaults);
    return m;
  }
  std::string Backup(std::string_view name) { return dir_ + "/" + std::string(name); }
  // Names in the data directory other than the files every load makes.
  std::vector<std::string> Extra() {
    std::vector<std::string> out;
    for (const std::string& n : ListDir(dir_)) {
      if (n != "config.yaml" && n != "config.last-good.yaml" && n != "community-assets.json" &&
          n != "community-assets.last-good.json" && n != kFileKeyLockName) {
        out.push_back(n);
      }
    }
    return out;
  }
  static std::string Message(const base::Error& err) { return err ? err.message() : "<nil>"; }

  // Backups taken at the fixture clock's time carry no counter suffix; later ones in the same
  // second add -2, -3 and so on.
  const std::string first_backup_ = "config.invalid-20260301-091500.yaml";
};

TEST_F(RepairTest, OnThePrimaryFileRewritesTheSettingsAndMovesNothing) {
  WriteConfig(kRepairGood);
  auto m = Load();
  ASSERT_TRUE(m);
  // On the primary source Repair makes no backup and writes the current web settings with force.
  base::Result<RepairResult> r = m->Repair(clock_);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(*r, (RepairResult{.primary_path = path_, .backup_path = "", .restored_from = "primary"}));
  const std::string text = ReadSealed(path_);
  // The file is regenerated from the settings, so it starts with the generated section header and
  // the user's own comment is gone.
  EXPECT_TRUE(base::HasPrefix(text, "# General\nmodel: small\nlanguage: fr\n")) << text;
  EXPECT_FALSE(base::Contains(text, "the user's own note"));
  EXPECT_EQ(Extra(), std::vector<std::string>{});
  EXPECT_EQ(m->Status().source, kStatusPrimary);
}

TEST_F(RepairTest, OnTheLastGoodCopyKeepsTheBrokenFileAndPutsTheCopyBack) {
  std::string broken;
  auto m = LoadOnLastGood(broken);
  ASSERT_TRUE(m);
  // The recorder sees status events; the reload inside Repair notifies because the previous source
  // was not primary.
  rec_.Attach(*m);
  const std::string good = ReadSealed(last_good_path_);

  base::Result<RepairResult> r = m->Repair(clock_);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(*r, (RepairResult{.primary_path = path_,
                              .backup_path = Backup(first_backup_),
                              .restored_from = last_good_path_}));
  EXPECT_EQ(ReadAll(r->backup_path), broken);
  // The backup holds the unreadable settings, so it is kept private to the owner.
  EXPECT_EQ(ModeOf(r->backup_path), 0600u);
  EXPECT_TRUE(IsEnvelope(path_));
  // The restored config.yaml is sealed and decodes to the same text as the last-known-good copy.
  EXPECT_EQ(ReadSealed(path_), good);
  EXPECT_EQ(m->Status().source, kStatusPrimary);
  EXPECT_EQ(m->Language(), "fr");
  ASSERT_FALSE(rec_.statuses().empty());
  EXPECT_EQ(rec_.statuses().back().source, kStatusPrimary);
  EXPECT_EQ(Extra(), std::vector<std::string>{first_backup_});
}

// Not on the primary source, so the broken file is first backed up and then replaced with the
// default settings.
TEST_F(RepairTest, OnDefaultsWritesTheDefaultsOverTheBrokenFile) {
  std::string broken;
  auto m = LoadOnDefaults(broken);
  ASSERT_TRUE(m);
  base::Result<RepairResult> r = m->Repair(clock_);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(*r, (RepairResult{.primary_path = path_,
                              .backup_path = Backup(first_backup_),
                              .restored_from = "defaults"}));
  EXPECT_EQ(ReadAll(r->backup_path), broken);
  const std::string text = ReadSealed(path_);
  EXPECT_TRUE(base::HasPrefix(text, "# General\nmodel: small\n")) << text;
  // The invalid file's model value must not carry over into the written defaults.
  EXPECT_FALSE(base::Contains(text, "medium"));
  EXPECT_EQ(m->Status().source, kStatusPrimary);
  EXPECT_EQ(m->ModelSize(), "small");
}

TEST_F(RepairTest, OnDefaultsWithoutAFileMakesNoBackup) {
  std::string broken;
  auto m = LoadOnDefaults(broken);
  ASSERT_TRUE(m);
  // With config.yaml gone PathExists reports false, so Repair skips the backup and backup_path
  // stays empty.
  ASSERT_EQ(::unlink(path_.c_str()), 0);
  base::Result<RepairResult> r = m->Repair(clock_);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(*r, (RepairResult{.primary_path = path_, .backup_path = "", .restored_from = "defaults"}));
  EXPECT_TRUE(base::HasPrefix(ReadSealed(path_), "# General\nmodel: small\n"));
  EXPECT_EQ(Extra(), std::vector<std::string>{});
  EXPECT_EQ(m->Status().source, kStatusPrimary);
}

// A broken file sealed under a key the store no longer has: the new file gets a new key.
TEST_F(RepairTest, OnDefaultsAfterTheFileKeyWasLostWritesAFileThatLoads) {
  WriteConfig(kRepairGood);
  const std::string sealed = ReadAll(path_);
  ASSERT_FALSE(store_->Delete(kConfigKeyAccount));
  auto m = Load();
  ASSERT_TRUE(m);
  // The sealed file cannot be opened without its key, and with no good copy yet the load ends on
  // defaults.
  ASSERT_EQ(m->Status().source, kStatusDefaults);

  base::Result<RepairResult> r = m->Repair(clock_);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->restored_from, "defaults");
  // The backup keeps the sealed bytes unchanged, even though they can no longer be opened.
  EXPECT_EQ(ReadAll(r->backup_path), sealed);
  EXPECT_TRUE(IsEnvelope(path_));
  EXPECT_TRUE(base::HasPrefix(ReadSealed(path_), "# General\n"));
  EXPECT_EQ(m->Status().source, kStatusPrimary);
}

TEST_F(RepairTest, RepairsInTheSameSecondGetTheirOwnBackups) {
  std::string broken;
  auto m = LoadOnLastGood(broken);
  ASSERT_TRUE(m);
  std::vector<std::string> backups;
  for (int i = 0; i < 3; ++i) {
    // Each round writes a different trailing line so each backup can be matched to its own round
    // below.
    WriteConfig(kRepairInvalid + std::string("# try ") + std::to_string(i) + "\n");
    // The reload fails on the invalid file and returns the manager to the last-known-good copy,
    // which Repair needs.
    m->ReloadNow();
    ASSERT_EQ(m->Status().source, kStatusLastGood);
    base::Result<RepairResult> r = m->Repair(clock_);
    ASSERT_TRUE(r.ok()) << r.error().message();
    backups.push_back(r->backup_path);
  }
  EXPECT_EQ(backups, (std::vector<std::string>{Backup(first_backup_),
                                               Backup("config.invalid-20260301-091500-2.yaml"),
                                               Backup("config.invalid-20260301-091500-3.yaml")}));
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(base::HasSuffix(ReadSealed(backups[i]), "# try " + std::to_string(i) + "\n"));
  }
}

// The backup is created exclusively: whatever already has its name, a link included, stays
// as it is and the next free name is taken.
TEST_F(RepairTest, BackupNeverWritesThroughAnExistingName) {
  std::string broken;
  auto m = LoadOnDefaults(broken);
  ASSERT_TRUE(m);
  const std::string outside = talvor::testing::TempHome() + "/outside.txt";
  WriteAll(outside, "keep me");
  // A symlink already holding the first backup name must be skipped, not written through.
  ASSERT_EQ(::symlink(outside.c_str(), Backup(first_backup_).c_str()), 0);

  base::Result<RepairResult> r = m->Repair(clock_);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->backup_path, Backup("config.invalid-20260301-091500-2.yaml"));
  EXPECT_EQ(ReadAll(r->backup_path), broken);
  EXPECT_EQ(ReadAll(outside), "keep me");
  struct stat st {};
  // lstat looks at the link itself, proving it was left a link and not replaced.
  ASSERT_EQ(::lstat(Backup(first_backup_).c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(RepairTest, BackupNameIsInUTC) {
  clock_.Set(*base::ParseRFC3339("2026-03-01T23:30:05-05:00"));
  std::string broken;
  auto m = LoadOnDefaults(broken);
  ASSERT_TRUE(m);
  base::Result<RepairResult> r = m->Repair(clock_);
  ASSERT_TRUE(r.ok()) << r.error().message();
  // 23:30:05 at offset -05:00 is 04:30:05 in UTC, so the name takes the next day and the time
  // 043005.
  EXPECT_EQ(r->backup_path, Backup("config.invalid-20260302-043005.yaml"));
  // A counter of 12 gives the -12 suffix; a time already in UTC is used as it stands.
  EXPECT_EQ(InvalidConfigBackupPath("/d/config.yaml", *base::ParseRFC3339("2026-12-31T23:59:59Z"), 12),
            "/d/config.invalid-20261231-235959-12.yaml");
}

TEST_F(RepairTest, FailedRestoreOfTheLastGoodCopyLeavesTheOriginalFile) {
  std::string broken;
  auto m = LoadOnLastGood(broken);
  ASSERT_TRUE(m);
  // The copy read as plain text needs no key; sealing the new file does, and the store fails.
  WriteAll(last_good_path_, ReadSealed(last_good_path_));
  store_->FailGet(kConfigKeyAccount, base::NewError("keychain locked"));

  base::Result<RepairResult> r = m->Repair(clock_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(),
            "config: restore last-known-good config: local file encryption unavailable: keychain "
            "locked");
  EXPECT_EQ(ReadAll(path_), broken);
  // The backup made before the failed restore stays; no half-written replacement is left beside
  // it.
  EXPECT_EQ(Extra(), std::vector<std::string>{first_backup_});  // no temporary file left
  EXPECT_EQ(m->Status().source, kStatusLastGood);

  // Clearing the failure lets the second repair succeed; the first backup still holds its name, so
  // this one gets -2.
  store_->FailGet(kConfigKeyAccount, {});
  r = m->Repair(clock_);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->backup_path, Backup("config.invalid-20260301-091500-2.yaml"));
  EXPECT_EQ(m->Status().source, kStatusPrimary);
}

TEST_F(RepairTest, FailedWriteOfTheDefaultsLeavesTheOriginalFile) {
  std::string broken;
  auto m = LoadOnDefaults(broken);
  ASSERT_TRUE(m);
  // Writing the defaults needs the key, so the failed store makes WriteWebConfig fail after the
  // backup was made.
  store_->FailGet(kConfigKeyAccount, base::NewError("keychain locked"));
  base::Result<RepairResult> r = m->Repair(clock_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(),
            "config: write for WriteWebConfig: local file encryption unavailable: keychain locked");
  EXPECT_EQ(ReadAll(path_), broken);
  EXPECT_EQ(Extra(), std::vector<std::string>{first_backup_});
  // The failed write never reloads, so the manager stays on defaults.
  EXPECT_EQ(m->Status().source, kStatusDefaults);
}

TEST_F(RepairTest, UnreadableLastGoodCopyLeavesTheOriginalFile) {
  std::string broken;
  auto m = LoadOnLastGood(broken);
  ASSERT_TRUE(m);
  // The backup is made first; the repair then fails on reading the missing copy and config.yaml
  // stays unchanged.
  ASSERT_EQ(::unlink(last_good_path_.c_str()), 0);
  base::Result<RepairResult> r = m->Repair(clock_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "config: read last-known-good config: open " + last_good_path_ +
                                     ": no such file or directory");
  EXPECT_EQ(ReadAll(path_), broken);
}

TEST_F(RepairTest, FailedBackupChangesNothing) {
  ASSERT_EQ(::mkdir(dir_.c_str(), 0700), 0);
  // PathExists reports the directory as present, but copying it fails, so Repair returns before
  // writing anything.
  ASSERT_EQ(::mkdir(path_.c_str(), 0700), 0);  // a config.yaml that cannot be read or copied
  auto m = Load();
  ASSERT_TRUE(m);
  ASSERT_EQ(m->Status().source, kStatusDefaults);
  base::Result<RepairResult> r = m->Repair(clock_);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(base::HasPrefix(r.error().message(), "config: backup invalid file: read " + path_))
      << r.error().message();
  EXPECT_EQ(Extra(), std::vector<std::string>{});
  EXPECT_EQ(m->Status().source, kStatusDefaults);
}

// Repair copies what it needs under the read lock and lets the reload take the write lock;
// readers on other threads go on meanwhile.
TEST_F(RepairTest, ReadersRunDuringRepairs) {
  std::string broken;
  auto m = LoadOnLastGood(broken);
  ASSERT_TRUE(m);
  std::atomic<bool> done = false;
  // The reader keeps calling shared-state getters until the main thread sets done, overlapping
  // each reload and repair.
  std::thread reader([&] {
    while (!done) {
      (void)m->ModelUsage("small");
      (void)m->Status();
      (void)m->WebConfig();
    }
  });
  // Each round breaks the file again, reloads onto the last-known-good copy and repairs, making
  // one backup per round.
  for (int i = 0; i < 5; ++i) {
    WriteConfig(kRepairInvalid);
    m->ReloadNow();
    EXPECT_TRUE(m->Repair(clock_).ok());
  }
  done = true;
  reader.join();
  EXPECT_EQ(m->Status().source, kStatusPrimary);
  EXPECT_EQ(Extra().size(), 5u);  // one backup per repair
}

}  // namespace
}  // namespace talvor::config
