#pragma once

// Store issues: a typed, serialisable report of a store that failed to open, the error that
// carries one, and its report file beside the database. The kinds, codes and messages are the
// history database's; this file defines the record, its file and its one-line text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/error.h"
#include "base/result.h"

namespace talvor::store {

// "store_corrupt_or_unreadable", "store_locked_or_busy", "migration_failed",
// "incompatible_schema"; not checked here.
using FailureKind = std::string;

struct Issue {
  std::string store_name;
  FailureKind kind;
  std::string code;
  std::string message;
  std::string db_path;
  std::int64_t user_schema_version = 0;
  std::int64_t expected_schema_version = 0;
  std::string report_path;
  std::string timestamp;  // RFC 3339 in UTC, fraction digits without trailing zeros
};

// Payload of the error made by NewOpenError: its text is FormatIssue(issue) and `err` is its
// cause, so both are found along the chain.
struct OpenError {
  Issue issue;
  base::Error err;
};

// Trims the texts (not the kind) and stamps the issue with the clock's time in UTC.
Issue NewIssue(std::string_view store_name, FailureKind kind, std::string_view code,
               std::string_view message, std::string_view db_path, std::int64_t user_schema_version,
               std::int64_t expected_schema_version,
               const base::Clock& clock = base::SystemClock());

base::Error NewOpenError(Issue issue, base::Error cause);

// A copy of the Issue of the first OpenError in the chain.
std::optional<Issue> IssueFromError(const base::Error& err);

// The message, then "code=", "report=" and "db=" parts for the non-empty fields, by spaces.
std::string FormatIssue(const Issue& issue);

// The report file for a database: "<dir>/<stem>.issue-<stamp>.json", the directory made
// private. The stem is the database's name without extension ("store" when that is empty);
// the stamp is the timestamp without ":", "." and "-".
base::Result<std::string> ReportPathFor(std::string_view db_path, std::string_view timestamp);

// The report as written: two-space indented JSON, no trailing newline.
std::string EncodeIssue(const Issue& issue);

// Writes the report (mode 0600) and sets issue.report_path; the path is set even when the
// write fails, so the caller can name it. Unchanged when the path cannot be made.
base::Error WriteIssueReport(Issue& issue);

}  // namespace talvor::store
