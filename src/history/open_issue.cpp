/*
 * Builds the history store's typed open issues and turns SQLite failures into them. Every
 * catalogue function goes through Make, which stamps the store name, kind, code, message, database
 * path and the two schema versions. ClassifySQLiteOpenIssue maps a failure to a locked or an
 * unreadable issue, first by its primary result code and then by words in its lower-cased message.
 * ClassifyRuntimeOpenIssue adds an unreadable fallback. WrapTypedOpenIssue comes last: it writes
 * the issue's report and wraps the written issue and its cause in a "history: " error.
 */
#include "history/open_issue.h"

#include <fmt/format.h>

#include "base/strings.h"
#include "sqldb/errors.h"
#include "sqldb/sqlite.h"

namespace talvor::history {
namespace {

// The single constructor for every issue here, so each one carries kStoreName as its store name;
// the kind is copied into a std::string before it is passed on.
store::Issue Make(std::string_view kind, std::string_view code, std::string_view message,
                  std::string_view path, std::int64_t user, std::int64_t expected) {
  return store::NewIssue(kStoreName, std::string(kind), code, message, path, user, expected);
}

}  // namespace

// The key, encryption and decryption issues have no schema context, so both versions are recorded
// as 0.
store::Issue HistoryKeyUnavailableIssue(std::string_view path) {
  return Make(kKindCorruptOrUnreadable, kCodeHistoryKeyUnavailable,
              "Talvor could not access the history encryption key in Keychain, so history is "
              "unavailable.",
              path, 0, 0);
}

store::Issue EncryptionUnavailableIssue(std::string_view path) {
  return Make(kKindCorruptOrUnreadable, kCodeEncryptionUnavailable,
              "Talvor could not open history because SQLCipher is unavailable.", path, 0, 0);
}

store::Issue DecryptionFailedIssue(std::string_view path) {
  return Make(kKindCorruptOrUnreadable, kCodeDecryptionFailed,
              "Talvor could not decrypt the history database with the available Keychain key.",
              path, 0, 0);
}

store::Issue EncryptionMigrationFailedIssue(std::string_view path) {
  return Make(kKindMigrationFailed, kCodeEncryptionMigrationFailed,
              "Talvor could not encrypt the existing history database. The original history "
              "database was left unchanged.",
              path, 0, 0);
}

store::Issue StoreLockedIssue(std::string_view path, std::int64_t user, std::int64_t expected) {
  return Make(kKindLockedOrBusy, kCodeStoreLocked,
              "Talvor could not access the history database because it is locked or busy.", path,
              user, expected);
}

store::Issue StoreUnreadableIssue(std::string_view path, std::int64_t user,
                                  std::int64_t expected) {
  return Make(kKindCorruptOrUnreadable, kCodeStoreUnreadable,
              "Talvor could not read the history database.", path, user, expected);
}

// The message names the version the migration started from; current and latest are kept as the
// user and expected versions.
store::Issue NewMigrationIssue(std::string_view path, std::int64_t current, std::int64_t latest) {
  return Make(kKindMigrationFailed, kCodeMigrationFailed,
              fmt::format("Talvor could not migrate the history database from migration version "
                          "{}. The existing database was left unchanged.",
                          current),
              path, current, latest);
}

store::Issue NoMigrationHistoryIssue(std::string_view path, std::int64_t user,
                                     std::int64_t expected) {
  return Make(kKindIncompatibleSchema, kCodeIncompatibleSchema,
              "Talvor found a history database without valid migration history and left it "
              "unchanged.",
              path, user, expected);
}

// Only the latest version is known here, so the user version is recorded as 0.
store::Issue UnexpectedSchemaIssue(std::string_view path, std::int64_t latest) {
  return Make(kKindIncompatibleSchema, kCodeIncompatibleSchema,
              "Talvor found an existing history database with an unexpected schema and left it "
              "unchanged.",
              path, 0, latest);
}

// The names appear in the order given, joined by ", ": {"collections", "collection_rules"} gives
// "(collections, collection_rules)".
store::Issue MissingRequiredTableIssue(std::string_view path,
                                       const std::vector<std::string>& missing, std::int64_t user,
                                       std::int64_t expected) {
  return Make(kKindIncompatibleSchema, kCodeMissingRequiredTable,
              fmt::format("Talvor found a history database missing required tables ({}) and "
                          "left it unchanged.",
                          base::Join(missing, ", ")),
              path, user, expected);
}

// The message always names the same column, whatever versions are passed.
store::Issue MissingRequiredColumnIssue(std::string_view path, std::int64_t current,
                                        std::int64_t latest) {
  return Make(kKindIncompatibleSchema, kCodeMissingRequiredColumn,
              "Talvor found a history database missing required column "
              "transcriptions.reprocessed_from_entry_id and left it unchanged.",
              path, current, latest);
}

store::Issue UnsupportedVersionIssue(std::string_view path, std::int64_t version,
                                     std::int64_t latest) {
  return Make(kKindIncompatibleSchema, kCodeUnsupportedVersion,
              fmt::format("Talvor found a history database with unsupported migration version "
                          "{} and left it unchanged.",
                          version),
              path, version, latest);
}

std::optional<store::Issue> ClassifySQLiteOpenIssue(std::string_view path,
                                                    const base::Error& cause, std::int64_t user,
                                                    std::int64_t expected) {
  // A nil cause is never classified, so ClassifyRuntimeOpenIssue turns it into store_unreadable.
  if (!cause) return std::nullopt;
  // Extended codes land on their primary case: SQLITE_BUSY_SNAPSHOT counts as busy and
  // SQLITE_IOERR_READ as an I/O error. The tests show that a failure wrapped as "history: open"
  // still classifies by its code.
  switch (sqldb::PrimaryCode(cause)) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_PROTOCOL:
      return StoreLockedIssue(path, user, expected);
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
    case SQLITE_PERM:
    case SQLITE_READONLY:
      return StoreUnreadableIssue(path, user, expected);
    default:
      break;
  }
  // The text is matched in lower case, so "Database Is Locked" matches. Lock words are tried
  // first, so a message holding both kinds of word counts as locked. The bare word "busy" makes
  // SQLITE_FULL with "device busy" a lock.
  const std::string text = base::ToLower(cause.message());
  for (std::string_view word : {"database is locked", "database table is locked", "busy"}) {
    if (base::Contains(text, word)) return StoreLockedIssue(path, user, expected);
  }
  for (std::string_view word : {"not a database", "malformed", "unable to open", "readonly"}) {
    if (base::Contains(text, word)) return StoreUnreadableIssue(path, user, expected);
  }
  return std::nullopt;
}

store::Issue ClassifyRuntimeOpenIssue(std::string_view path, const base::Error& cause,
                                      std::int64_t user, std::int64_t expected) {
  // A recognised cause gives the same issue as ClassifySQLiteOpenIssue; anything else, nil
  // included, becomes store_unreadable.
  if (auto issue = ClassifySQLiteOpenIssue(path, cause, user, expected)) return *std::move(issue);
  return StoreUnreadableIssue(path, user, expected);
}

base::Error WrapTypedOpenIssue(store::Issue issue, base::Error cause) {
  // The report is written through a copy. The copy is the one the returned OpenError holds, while
  // the fallback text formats the issue as it was passed in.
  store::Issue written = issue;
  // On a failed write no OpenError is built, so the result carries no issue for
  // store::IssueFromError to find.
  if (base::Error write_err = store::WriteIssueReport(written)) {
    std::string text = fmt::format("history: {} (report write failed: {})",
                                   store::FormatIssue(issue), write_err.message());
    // With no cause, the write failure is the only error left reachable.
    if (!cause) return base::Error::WithCause(std::move(text), write_err);
    text += ": " + cause.message();
    // Both the write failure and the cause stay reachable.
    return base::Error::WithCause(std::move(text), base::Error::Join({write_err, cause}));
  }
  // On success, the message is "history: " followed by the OpenError's text, and the test expects
  // that text to be the issue's one-line form.
  return base::Wrap(store::NewOpenError(std::move(written), std::move(cause)), "history");
}

}  // namespace talvor::history
