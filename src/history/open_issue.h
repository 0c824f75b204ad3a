#pragma once

// The typed open issues of the history: their kinds, codes and messages, the classification of
// SQLite failures, and WrapTypedOpenIssue, which writes the issue's report beside the database
// and returns the error that carries it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "store/issue.h"

namespace talvor::history {

inline constexpr std::string_view kStoreName = "history";

inline constexpr std::string_view kKindCorruptOrUnreadable = "store_corrupt_or_unreadable";
inline constexpr std::string_view kKindLockedOrBusy = "store_locked_or_busy";
inline constexpr std::string_view kKindMigrationFailed = "migration_failed";
inline constexpr std::string_view kKindIncompatibleSchema = "incompatible_schema";

inline constexpr std::string_view kCodeHistoryKeyUnavailable = "history_key_unavailable";
inline constexpr std::string_view kCodeEncryptionUnavailable = "history_encryption_unavailable";
inline constexpr std::string_view kCodeDecryptionFailed = "history_decryption_failed";
inline constexpr std::string_view kCodeEncryptionMigrationFailed =
    "history_encryption_migration_failed";
inline constexpr std::string_view kCodeStoreLocked = "store_locked";
inline constexpr std::string_view kCodeStoreUnreadable = "store_unreadable";
inline constexpr std::string_view kCodeMigrationFailed = "migration_failed";
inline constexpr std::string_view kCodeIncompatibleSchema = "incompatible_schema";
inline constexpr std::string_view kCodeMissingRequiredTable = "missing_required_table";
inline constexpr std::string_view kCodeMissingRequiredColumn = "missing_required_column";
inline constexpr std::string_view kCodeUnsupportedVersion = "unsupported_version";

// The catalogue. Each gives a history issue for the database at `path`.
store::Issue HistoryKeyUnavailableIssue(std::string_view path);
store::Issue EncryptionUnavailableIssue(std::string_view path);
store::Issue DecryptionFailedIssue(std::string_view path);
store::Issue EncryptionMigrationFailedIssue(std::string_view path);
store::Issue StoreLockedIssue(std::string_view path, std::int64_t user, std::int64_t expected);
store::Issue StoreUnreadableIssue(std::string_view path, std::int64_t user, std::int64_t expected);
// "migration_failed" from the version the database was at.
store::Issue NewMigrationIssue(std::string_view path, std::int64_t current, std::int64_t latest);
// "incompatible_schema": no valid migration history.
store::Issue NoMigrationHistoryIssue(std::string_view path, std::int64_t user,
                                     std::int64_t expected);
// "incompatible_schema": not a history database that this program knows.
store::Issue UnexpectedSchemaIssue(std::string_view path, std::int64_t latest);
store::Issue MissingRequiredTableIssue(std::string_view path,
                                       const std::vector<std::string>& missing, std::int64_t user,
                                       std::int64_t expected);
store::Issue MissingRequiredColumnIssue(std::string_view path, std::int64_t current,
                                        std::int64_t latest);
store::Issue UnsupportedVersionIssue(std::string_view path, std::int64_t version,
                                     std::int64_t latest);

// "store_locked" or "store_unreadable" for a SQLite failure, by its primary result code and
// then by its text; nullopt when the cause is neither.
std::optional<store::Issue> ClassifySQLiteOpenIssue(std::string_view path,
                                                    const base::Error& cause, std::int64_t user,
                                                    std::int64_t expected);
// As ClassifySQLiteOpenIssue, with "store_unreadable" for an unrecognised cause.
store::Issue ClassifyRuntimeOpenIssue(std::string_view path, const base::Error& cause,
                                      std::int64_t user, std::int64_t expected);

// Writes the issue's report and returns "history: " around an OpenError holding the written
// issue and the cause (which may be nil). When the report cannot be written the error still
// holds the issue's one-line text, the write failure and the cause.
base::Error WrapTypedOpenIssue(store::Issue issue, base::Error cause);

}  // namespace talvor::history
