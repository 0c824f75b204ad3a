#include "history/plaintext_conversion.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/filepath.h"
#include "base/oserror.h"
#include "base/strings.h"
#include "base/time.h"
#include "history/open_db.h"
#include "history/open_issue.h"
#include "history/schema.h"
#include "store/issue.h"
#include "store/private_files.h"

namespace talvor::history {
namespace {

namespace fp = base::filepath;

// SQLite's side files of a database, in the order they are moved or removed.
constexpr std::string_view kSideSuffixes[] = {"-wal", "-shm", "-journal"};
// The side files that can hold committed data or an unfinished transaction of the file they
// belong to; they travel with it.
constexpr std::string_view kCarriedSuffixes[] = {"-wal", "-journal"};

std::string Cat(std::string_view a, std::string_view b) {
  std::string out(a);
  out.append(b);
  return out;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

void RemoveQuietly(const std::string& path) { (void)::unlink(path.c_str()); }

void RemoveWithSideFiles(std::string_view path) {
  RemoveQuietly(std::string(path));
  for (std::string_view s : kSideSuffixes) RemoveQuietly(Cat(path, s));
}

base::Error Rename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return base::LinkError("rename", from, to, errno);
  return {};
}

// Moves the side files that carry data from one database name to another; a missing one is
// fine. The "-shm" index belongs to whoever has the file open and is only removed.
base::Error MoveSideFiles(std::string_view from, std::string_view to) {
  for (std::string_view s : kCarriedSuffixes) {
    std::string src = Cat(from, s);
    if (!Exists(src)) continue;
    TALVOR_RETURN_IF_ERROR(Rename(src, Cat(to, s)));
  }
  std::string shm = Cat(from, "-shm");
  if (::unlink(shm.c_str()) != 0 && errno != ENOENT) return base::PathError("remove", shm, errno);
  return {};
}

// The raw-key literal SQLCipher takes for an attached database: x'<64 hex digits>'. Bound as a
// parameter, never spliced into SQL.
class KeyLiteral {
 public:
  explicit KeyLiteral(std::string_view key) : text_("x'") {
    text_.append(key);
    text_.push_back('\'');
  }
  ~KeyLiteral() { explicit_bzero(text_.data(), text_.size()); }
  KeyLiteral(const KeyLiteral&) = delete;
  KeyLiteral& operator=(const KeyLiteral&) = delete;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Moves every committed page of the write-ahead log into the database file. A reader or writer
// elsewhere that keeps the checkpoint from finishing within the busy timeout is a lock.
base::Error CheckpointFully(std::string_view path, sqldb::DB& db) {
  std::int64_t busy = 0, log = 0, checkpointed = 0;
  base::Error err = db.QueryRow("PRAGMA wal_checkpoint(FULL)").Scan(busy, log, checkpointed);
  if (err) {
    if (auto issue = ClassifySQLiteOpenIssue(path, err, 0, 0);
        issue && issue->kind == kKindLockedOrBusy) {
      return WrapTypedOpenIssue(*std::move(issue), err);
    }
    return WrapEncryptionMigrationIssue(path, err);
  }
  if (busy != 0 || log != checkpointed) {
    return WrapTypedOpenIssue(
        StoreLockedIssue(path, 0, 0),
        base::Errorf("wal_checkpoint(FULL) did not complete ({} of {} frames)", checkpointed, log));
  }
  return {};
}

// Checks the source: the plaintext file must be a history database that can be brought forward.
base::Error CheckSource(std::string_view path) {
  auto db = OpenPlaintextDB(path);
  if (!db.ok()) return WrapEncryptionMigrationIssue(path, db.error());
  (void)(*db)->Exec("PRAGMA wal_checkpoint(FULL)");
  auto state = InspectMigrationState(path, **db, DefaultMigrationSet());
  (void)(*db)->Close();
  return state.ok() ? base::Error() : state.error();
}

// Writes the encrypted copy. Errors are returned untyped for the caller to type, except
// those of the checkpoint, which come typed already.
base::Error Export(std::string_view path, const std::string& candidate, std::string_view key) {
  // The source was checked a moment ago; `create` only lets ATTACH make the candidate.
  TALVOR_ASSIGN_OR_RETURN(std::unique_ptr<sqldb::DB> db, OpenPlaintextDB(path, true));
  TALVOR_RETURN_IF_ERROR(CheckpointFully(path, *db));
  base::Error err;
  {
    KeyLiteral literal(key);
    err = db->Exec("ATTACH DATABASE ? AS encrypted KEY ?", candidate, literal.text()).error();
  }
  if (!err) {
    err = db->Exec("SELECT sqlcipher_export('encrypted')").error();
    base::Error detach = db->Exec("DETACH DATABASE encrypted").error();
    if (!err) err = detach;
  }
  base::Error close = db->Close();
  return err ? err : close;
}

// Verifies the copy, before the swap and again after it: it opens with the key, takes the
// pending migrations and is intact.
base::Error CheckEncryptedCopy(std::string_view path, std::string_view key) {
  TALVOR_ASSIGN_OR_RETURN(std::unique_ptr<sqldb::DB> db, OpenEncryptedDB(path, key));
  base::Error err = Migrate(path, *db);
  if (!err) err = CheckIntegrity(*db);
  base::Error close = db->Close();
  return err ? err : close;
}

base::Error RunHook(const ConversionHook& hook, ConversionStep step) {
  return hook ? hook(step) : base::Error();
}

// Puts the plaintext file back after the swap has begun. Failures are ignored: the caller
// reports the error that caused the roll-back.
void RollBack(const std::string& path, const std::string& backup, bool installed) {
  if (installed) RemoveWithSideFiles(path);
  if (PlaintextSQLiteFile(path)) return;
  if (Rename(backup, path)) return;
  (void)MoveSideFiles(backup, path);
}

}  // namespace

base::Error WrapEncryptionMigrationIssue(std::string_view db_path, const base::Error& cause) {
  return WrapTypedOpenIssue(EncryptionMigrationFailedIssue(db_path), cause);
}

base::Error MigratePlaintextToEncrypted(std::string_view path_view, std::string_view key,
                                        const ConversionHook& hook) {
  const std::string path(path_view);
  const std::string candidate = Cat(path, kCandidateSuffix);
  const std::string backup =
      Cat(Cat(path, kBackupInfix), base::Now().UTC().Format(base::kNanoStampLayout));

  RemoveWithSideFiles(candidate);
  TALVOR_RETURN_IF_ERROR(CheckSource(path));

  auto fail_before_swap = [&](const base::Error& err) {
    RemoveWithSideFiles(candidate);
    return WrapEncryptionMigrationIssue(path, err);
  };
  base::Error err = RunHook(hook, ConversionStep::kExport);
  if (!err) err = Export(path, candidate, key);
  if (err) {
    if (!base::As<store::OpenError>(err)) return fail_before_swap(err);
    RemoveWithSideFiles(candidate);
    return err;
  }
  err = RunHook(hook, ConversionStep::kCheckCandidate);
  if (!err) err = CheckEncryptedCopy(candidate, key);
  if (err) return fail_before_swap(err);

  if (base::Error e = Rename(path, backup)) return fail_before_swap(e);

  // From here every failure puts the plaintext file back.
  bool installed = false;
  auto roll_back = [&](const base::Error& e) {
    RollBack(path, backup, installed);
    RemoveWithSideFiles(candidate);
    return WrapEncryptionMigrationIssue(path, e);
  };
  if (base::Error e = MoveSideFiles(path, backup)) return roll_back(e);
  if (base::Error e = RunHook(hook, ConversionStep::kInstall)) return roll_back(e);
  if (base::Error e = Rename(candidate, path)) return roll_back(e);
  installed = true;
  if (base::Error e = RunHook(hook, ConversionStep::kProtect)) return roll_back(e);
  if (base::Error e = store::ProtectPrivateFile(path)) return roll_back(e);
  if (base::Error e = RunHook(hook, ConversionStep::kCheckInstalled)) return roll_back(e);
  if (base::Error e = CheckEncryptedCopy(path, key)) return roll_back(e);

  // Committed. The installed file's own side files are left alone: another process may have
  // it open already.
  RemoveWithSideFiles(backup);
  return {};
}

std::vector<std::string> ConversionBackups(std::string_view path) {
  const std::string dir = fp::Dir(path);
  const std::string prefix = Cat(fp::Base(path), kBackupInfix);
  std::vector<std::string> out;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return out;
  while (const dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (!base::HasPrefix(name, prefix)) continue;
    bool side = false;
    for (std::string_view s : kSideSuffixes) side = side || base::HasSuffix(name, s);
    if (!side) out.push_back(fp::Join(dir, name));
  }
  ::closedir(d);
  std::sort(out.begin(), out.end());  // the stamps sort by time
  return out;
}

base::Error RestoreInterruptedConversion(std::string_view path_view) {
  const std::string path(path_view);
  // An empty file at the path holds nothing; the backup would otherwise be dropped as soon as
  // a new database made there had opened.
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && !(S_ISREG(st.st_mode) && st.st_size == 0)) return {};
  std::vector<std::string> backups = ConversionBackups(path);
  // Newest first: the one a stopped conversion left last.
  for (auto it = backups.rbegin(); it != backups.rend(); ++it) {
    if (!PlaintextSQLiteFile(*it)) continue;
    if (base::Error err = Rename(*it, path)) return WrapEncryptionMigrationIssue(path, err);
    if (base::Error err = MoveSideFiles(*it, path)) return WrapEncryptionMigrationIssue(path, err);
    return {};
  }
  return {};
}

void RemoveConversionBackups(std::string_view path) {
  for (const std::string& b : ConversionBackups(path)) {
    // A conversion moves aside only plaintext histories; anything else under such a name is
    // nothing this program can vouch for.
    if (PlaintextSQLiteFile(b)) RemoveWithSideFiles(b);
  }
}

}  // namespace talvor::history
