#pragma once

// Helpers shared by the package's tests: data directories, the in-memory history key, and
// plaintext history databases as earlier versions left them.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "testing/fake_clock.h"
#include "base/time.h"
#include "dbmigrate/runner.h"
#include "history/entry.h"
#include "history/key_store.h"
#include "history/log.h"
#include "history/open_db.h"
#include "history/schema.h"
#include "sqldb/db.h"
#include "store/issue.h"
#include "testing/files.h"
#include "testing/temp_home.h"

namespace talvor::history::testfix {

inline std::string DataDir() { return talvor::testing::TempHome() + "/data"; }
inline std::string DBFile() { return DataDir() + "/history.db"; }

// The process's key store starts each test empty.
inline void ForgetKey() { (void)HistoryCredentialStore()->Delete(kHistoryKeyAccount); }
inline std::string StoredKey() {
  auto v = HistoryCredentialStore()->Get(kHistoryKeyAccount);
  return v.ok() ? *v : "";
}
inline void StoreKey(std::string_view key) {
  (void)HistoryCredentialStore()->Set(kHistoryKeyAccount, key);
}

// Shortens the history's busy timeout for the test's lifetime, for tests that wait it out.
class ShortBusyTimeout {
 public:
  explicit ShortBusyTimeout(std::chrono::milliseconds timeout) : old_(BusyTimeout()) {
    SetBusyTimeout(timeout);
  }
  ~ShortBusyTimeout() { SetBusyTimeout(old_); }
  ShortBusyTimeout(const ShortBusyTimeout&) = delete;
  ShortBusyTimeout& operator=(const ShortBusyTimeout&) = delete;

 private:
  std::chrono::milliseconds old_;
};

// The code of the issue the error carries, "" for none.
inline std::string CodeOf(const base::Error& err) {
  auto issue = store::IssueFromError(err);
  return issue ? issue->code : "";
}

// The error's text with the cause its issue carries, for failure messages.
inline std::string Describe(const base::Error& err) {
  const auto* open = base::As<store::OpenError>(err);
  return open && open->err ? err.message() + " [cause: " + open->err.message() + "]"
                           : err.message();
}

inline std::string Head16(const std::string& path) {
  return talvor::testing::ReadAll(path).substr(0, 16);
}
inline const std::string kSQLiteHeader("SQLite format 3\0", 16);

// The built-in set limited to its first n files: the schema of an older program.
inline dbmigrate::Set OlderSet(std::size_t n) {
  dbmigrate::Set set = DefaultMigrationSet();
  set.files = set.files.subspan(0, n);
  return set;
}

inline std::unique_ptr<sqldb::DB> OpenRaw(const std::string& path,
                                          std::span<const unsigned char> key = {}) {
  sqldb::OpenOptions opts;
  opts.key = key;
  opts.setup = {"PRAGMA foreign_keys = ON"};
  auto db = sqldb::DB::Open(path, opts);
  return db.ok() ? std::move(db).value() : nullptr;
}

inline std::int64_t Count(sqldb::Queryer& q, std::string_view table) {
  std::int64_t n = -1;
  (void)q.QueryRow("SELECT count(*) FROM " + std::string(table)).Scan(n);
  return n;
}

// Adds `n` entries with texts "entry <i>"; false on a failure.
inline bool InsertEntries(sqldb::Queryer& q, int n) {
  if (!q.Exec("INSERT OR IGNORE INTO mode_snapshots (hash) VALUES ('m1')").ok()) return false;
  if (!q.Exec("INSERT OR IGNORE INTO replacement_snapshots (hash) VALUES ('r1')").ok()) return false;
  for (int i = 0; i < n; ++i) {
    auto r = q.Exec(
        "INSERT INTO transcriptions (timestamp, raw_text, processed_text, mode_snapshot_id, "
        "replacement_snapshot_id) VALUES ('2026-03-01T09:15:02Z', ?, ?, "
        "(SELECT id FROM mode_snapshots WHERE hash = 'm1'), "
        "(SELECT id FROM replacement_snapshots WHERE hash = 'r1'))",
        "entry " + std::to_string(i), "processed " + std::to_string(i));
    if (!r.ok()) return false;
  }
  return true;
}

// A plaintext history at `path` with migrations 1..version applied and `entries` rows; false on
// a failure.
inline bool MakePlaintextHistory(const std::string& path, std::size_t version, int entries) {
  auto db = OpenRaw(path);
  if (!db) return false;
  if (!OlderSet(version).Up({}, *db).ok()) return false;
  return InsertEntries(*db, entries) && !db->Close();
}

// A fresh history in the test's data directory (the key store emptied first); null on failure.
inline std::unique_ptr<Log> OpenLog() {
  ForgetKey();
  auto log = Open(DataDir());
  return log.ok() ? std::move(log).value() : nullptr;
}

inline base::Time UTCTime(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return base::Date(y, mo, d, h, mi, s, 0, base::Location::kUTC);
}

// An entry with every field set (what the database fills when reading left at zero).
inline Entry FullEntry() {
  Entry e;
  e.timestamp = UTCTime(2025, 3, 1, 14, 5, 9);
  e.mode_id = "email";
  e.mode_name = "Email";
  e.mode_prompt = "Write it as an email. ";
  e.mode_translate = true;
  e.mode_vocabulary = {"Talvor", "SQLCipher"};
  e.mode_source_kind = "community";
  e.community_mode_package = PackageRef{"mail-pack", "Mail pack", "1.2.0"};
  e.community_rule_packages = {PackageRef{"b-rules", "B rules", "2"},
                               PackageRef{"a-rules", "A rules", ""}};
  e.source = "transcribe";
  e.prompt_used = "Clean it up";
  e.raw_text = "hello world raw";
  e.replacement_text = "hello world replaced";
  e.processed_text = "Hello, world.";
  e.duration_ms = 4200;
  e.language = "en";
  e.processing_version = 3;
  e.reprocessed_from_entry_id = 0;
  e.llm_provider = "anthropic";
  e.llm_model = "model-x";
  e.llm_enabled = true;
  e.global_replacements = {{"teh", "the", false}, {"gonna", "going to", true}};
  e.mode_replacements = {{"regards", "Kind regards", false}};
  e.ingestion = IngestionMetadata{"run-1", "job-2", "manual_batch", "/media/a.wav", "wf-1", 9};
  return e;
}

// Whether `s` is `prefix` followed by exactly `digits` lower-case hexadecimal digits.
inline bool PrefixAndHex(std::string_view s, std::string_view prefix, std::size_t digits) {
  if (s.size() != prefix.size() + digits || s.substr(0, prefix.size()) != prefix) return false;
  for (char c : s.substr(prefix.size())) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// A test with a fresh history whose clock stands at 2026-03-01T09:15:00Z.
class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = OpenLog();
    ASSERT_TRUE(log_);
    log_->SetClock(clock_);
  }
  void TearDown() override { ForgetKey(); }

  talvor::testing::FakeClock clock_{UTCTime(2026, 3, 1, 9, 15, 0)};
  std::unique_ptr<Log> log_;
};

// A collection input with only its name.
inline CollectionInput NamedCollection(const std::string& name) {
  CollectionInput in;
  in.name = name;
  return in;
}

// A history test that stores plain text entries (raw and processed text alike) under a mode.
class TextEntryTest : public HistoryTest {
 protected:
  std::int64_t AddText(const std::string& text, base::Time at = UTCTime(2026, 2, 1),
                       const std::string& mode = "notes") {
    Entry e;
    e.timestamp = at;
    e.raw_text = text;
    e.processed_text = text;
    e.mode_id = mode;
    e.mode_name = mode;
    auto id = log_->AddEntry(e, 0);
    EXPECT_TRUE(id.ok()) << id.error().message();
    return id.ok() ? *id : 0;
  }
};

// Another process holding a lock on a database: the child runs `take`, which opens the file and
// takes the lock, and keeps the handle it returns until Release (or the holder's end). The
// child ends by itself after a minute in any case.
class LockHolder {
 public:
  using Take = std::function<std::unique_ptr<sqldb::DB>()>;

  // True once the child holds the lock.
  bool Start(const Take& take) {
    int ready[2], release[2];
    if (::pipe(ready) != 0) return false;
    if (::pipe(release) != 0) return false;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::alarm(60);
      ::close(ready[0]);
      ::close(release[1]);
      std::unique_ptr<sqldb::DB> held = take();
      char c = held ? 'y' : 'n';
      (void)!::write(ready[1], &c, 1);
      (void)!::read(release[0], &c, 1);  // returns at end of file: the parent let go
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_fd_ = release[1];
    char c = 'n';
    bool ok = pid_ > 0 && ::read(ready[0], &c, 1) == 1 && c == 'y';
    ::close(ready[0]);
    return ok;
  }

  void Release() {
    if (release_fd_ >= 0) ::close(release_fd_);
    release_fd_ = -1;
    if (pid_ > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }

  ~LockHolder() { Release(); }

 private:
  pid_t pid_ = -1;
  int release_fd_ = -1;
};

}  // namespace talvor::history::testfix
