#include "history/open_db.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>

#include "base/hash.h"
#include "base/oserror.h"
#include "base/strings.h"
#include "history/open_issue.h"
#include "history/plaintext_conversion.h"
#include "history/setup_lock.h"
#include "store/issue.h"

namespace talvor::history {

const base::Error kErrSQLCipherUnavailable = base::NewError("SQLCipher unavailable");

namespace {

constexpr std::string_view kForeignKeysOn = "PRAGMA foreign_keys = ON";
// SQLCipher reports a key that does not fit by writing lines to standard error; the failure
// reaches the caller as an error, so its own log stays quiet.
constexpr std::string_view kCipherLogOff = "PRAGMA cipher_log_level = NONE";

constexpr char kSQLiteHeader[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                    'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};

// The raw key bytes, wiped when they go out of scope.
class RawKey {
 public:
  explicit RawKey(std::string_view hex) { ok_ = base::HexDecode(hex, bytes_) && bytes_.size() == kHistoryKeyBytes; }
  ~RawKey() { explicit_bzero(bytes_.data(), bytes_.size()); }
  RawKey(const RawKey&) = delete;
  RawKey& operator=(const RawKey&) = delete;
  bool ok() const { return ok_; }
  std::span<const unsigned char> bytes() const {
    return {reinterpret_cast<const unsigned char*>(bytes_.data()), bytes_.size()};
  }

 private:
  std::string bytes_;
  bool ok_ = false;
};

base::Result<std::unique_ptr<sqldb::DB>> Finish(std::unique_ptr<sqldb::DB> db, base::Error err) {
  if (err) {
    (void)db->Close();
    return err;
  }
  return db;
}

enum class FileState { kMissing, kEmpty, kPresent, kUnknown };

FileState StatFile(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? FileState::kMissing : FileState::kUnknown;
  return S_ISREG(st.st_mode) && st.st_size == 0 ? FileState::kEmpty : FileState::kPresent;
}

// Why the encrypted open failed, as the error to return.
base::Error EncryptedOpenFailure(const std::string& path, const base::Error& cause) {
  if (base::Is(cause, kErrSQLCipherUnavailable)) return EncryptionUnavailableError(path, cause);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return WrapOpenFailure(path, cause);
  if (auto issue = ClassifySQLiteOpenIssue(path, cause, 0, 0);
      issue && issue->kind == kKindLockedOrBusy) {
    return WrapTypedOpenIssue(*std::move(issue), cause);
  }
  // A key that does not fit shows up here: SQLCipher then reports the file as not a database.
  return WrapTypedOpenIssue(DecryptionFailedIssue(path), cause);
}

// A conversion that stopped after installing its copy leaves the plaintext backup behind. It
// goes only once the installed file has opened with the key and passes the integrity check,
// and only under the set-up lock, so never while a conversion may still roll back to it.
void DropConvertedBackups(const std::string& path, sqldb::DB& db) {
  if (ConversionBackups(path).empty()) return;
  if (CheckIntegrity(db)) return;
  RemoveConversionBackups(path);
}

}  // namespace

bool PlaintextSQLiteFile(std::string_view path) {
  int fd = ::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char head[sizeof kSQLiteHeader];
  std::size_t got = 0;
  while (got < sizeof head) {
    ssize_t n = ::read(fd, head + got, sizeof head - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return got == sizeof head && std::memcmp(head, kSQLiteHeader, sizeof head) == 0;
}

base::Error ValidateSQLCipherDB(sqldb::DB& db) {
  std::string version;
  base::Error err = db.QueryRow("PRAGMA cipher_version").Scan(version);
  // A library without the codec does not know the pragma and gives no row at all.
  if (err && !base::Is(err, sqldb::kErrNoRows)) return err;
  if (base::TrimSpace(version).empty()) return kErrSQLCipherUnavailable;
  // The first read of the file's pages: fails when the key does not fit.
  std::int64_t count = 0;
  return db.QueryRow("SELECT count(*) FROM sqlite_master").Scan(count);
}

base::Error EnableForeignKeys(sqldb::DB& db) {
  TALVOR_RETURN_IF_ERROR(db.Exec(kForeignKeysOn).error());
  std::int64_t on = 0;
  TALVOR_RETURN_IF_ERROR(db.QueryRow("PRAGMA foreign_keys").Scan(on));
  if (on != 1) return base::NewError("sqlite foreign key enforcement is disabled");
  return {};
}

base::Error CheckIntegrity(sqldb::DB& db) {
  sqldb::Rows rows = db.Query("PRAGMA integrity_check");
  std::vector<std::string> answer;
  while (rows.Next()) answer.emplace_back(rows.row().Text(0));
  TALVOR_RETURN_IF_ERROR(rows.Err());
  if (answer.size() != 1 || answer[0] != "ok") return base::NewError("integrity_check failed");
  return {};
}

namespace {

std::atomic<std::int64_t> busy_timeout_ms{sqldb::kDefaultBusyTimeoutMs};

}  // namespace

std::chrono::milliseconds BusyTimeout() {
  return std::chrono::milliseconds(busy_timeout_ms.load());
}

void SetBusyTimeout(std::chrono::milliseconds timeout) { busy_timeout_ms = timeout.count(); }

base::Result<std::unique_ptr<sqldb::DB>> OpenEncryptedDB(std::string_view path,
                                                         std::string_view key) {
  RawKey raw(key);
  if (!raw.ok()) return kErrHistoryKeyInvalid;
  sqldb::OpenOptions opts;
  opts.key = raw.bytes();
  opts.busy_timeout_ms = static_cast<int>(BusyTimeout().count());
  opts.setup = {std::string(kCipherLogOff)};  // foreign keys: EnableForeignKeys below
  TALVOR_ASSIGN_OR_RETURN(std::unique_ptr<sqldb::DB> db, sqldb::DB::Open(std::string(path), opts));
  base::Error err = ValidateSQLCipherDB(*db);
  if (!err) err = EnableForeignKeys(*db);
  return Finish(std::move(db), std::move(err));
}

base::Result<std::unique_ptr<sqldb::DB>> OpenPlaintextDB(std::string_view path, bool create) {
  sqldb::OpenOptions opts;
  opts.busy_timeout_ms = static_cast<int>(BusyTimeout().count());
  opts.create = create;
  TALVOR_ASSIGN_OR_RETURN(std::unique_ptr<sqldb::DB> db, sqldb::DB::Open(std::string(path), opts));
  base::Error err = EnableForeignKeys(*db);
  return Finish(std::move(db), std::move(err));
}

base::Result<std::unique_ptr<sqldb::DB>> OpenDB(std::string_view path_view,
                                                const HistoryKeyStore& keys) {
  const std::string path(path_view);
  // A key may be made only where no encrypted database can exist yet. An empty file holds no
  // data, so it is a new database.
  auto needs_set_up = [&path] {
    const FileState state = StatFile(path);
    return state == FileState::kMissing || state == FileState::kEmpty ||
           PlaintextSQLiteFile(path);
  };
  // Setting up happens once per history and in one process at a time: every process that
  // finds it still to do, or finds a conversion's backup (one may be running), waits here,
  // then looks again.
  std::optional<SetUpLock> lock;
  if (needs_set_up() || !ConversionBackups(path).empty()) {
    TALVOR_ASSIGN_OR_RETURN(SetUpLock held, SetUpLock::Acquire(path));
    lock.emplace(std::move(held));
    // A conversion stopped with the plaintext file moved aside: put it back before anything
    // could create a new database in its place.
    TALVOR_RETURN_IF_ERROR(RestoreInterruptedConversion(path));
  }

  const bool plaintext = lock && PlaintextSQLiteFile(path);
  const bool allow_create = lock && needs_set_up();
  TALVOR_ASSIGN_OR_RETURN(std::string key, LoadOrCreateHistoryKey(path, allow_create, keys));
  if (plaintext) TALVOR_RETURN_IF_ERROR(MigratePlaintextToEncrypted(path, key));

  auto db = OpenEncryptedDB(path, key);
  explicit_bzero(key.data(), key.size());
  if (!db.ok()) return EncryptedOpenFailure(path, db.error());
  if (lock) DropConvertedBackups(path, **db);
  return db;
}

base::Error EncryptionUnavailableError(std::string_view db_path, const base::Error& cause) {
  return WrapTypedOpenIssue(EncryptionUnavailableIssue(db_path),
                            base::Errorf("history encryption unavailable: {}", cause));
}

base::Error WrapOpenFailure(std::string_view db_path, const base::Error& cause) {
  if (!cause) return {};
  if (base::As<store::OpenError>(cause)) return base::Wrap(cause, "history");
  if (auto issue = ClassifySQLiteOpenIssue(db_path, cause, 0, 0)) {
    if (base::Error write_err = store::WriteIssueReport(*issue)) {
      return base::Errorf("history: open: {} (report write failed: {})",
                          store::FormatIssue(*issue), write_err);
    }
    return base::Wrap(store::NewOpenError(*std::move(issue), cause), "history");
  }
  return base::Wrap(cause, "history: open");
}

std::string FormatOpenError(const base::Error& err) {
  if (!err) return "";
  if (const auto* open = base::As<store::OpenError>(err)) return store::FormatIssue(open->issue);
  return err.message();
}

}  // namespace talvor::history
