/*
 * Builds issue records, turns one into an error whose text is its one-line summary, and writes it
 * as a JSON report beside the database. NewIssue trims the record and stamps its time.
 * WriteIssueReport derives the report name from the database path and timestamp, stores it in
 * report_path and only then writes, so both the JSON and any error NewOpenError makes afterwards
 * name the report. IssueFromError recovers the record from anywhere along an error chain.
 */
#include "store/issue.h"

#include "base/filepath.h"
#include "base/json.h"
#include "base/strings.h"
#include "base/time.h"
#include "store/private_files.h"

namespace talvor::store {

namespace fp = base::filepath;

Issue NewIssue(std::string_view store_name, FailureKind kind, std::string_view code,
               std::string_view message, std::string_view db_path, std::int64_t user_schema_version,
               std::int64_t expected_schema_version, const base::Clock& clock) {
  Issue issue;
  issue.store_name = base::TrimSpace(store_name);
  issue.kind = std::move(kind);
  issue.code = base::TrimSpace(code);
  issue.message = base::TrimSpace(message);
  issue.db_path = base::TrimSpace(db_path);
  issue.user_schema_version = user_schema_version;
  issue.expected_schema_version = expected_schema_version;
  issue.timestamp = clock.Now().UTC().Format(base::kRFC3339Nano);
  return issue;
}

base::Error NewOpenError(Issue issue, base::Error cause) {
  // The text is taken before `issue` is moved into the payload below.
  std::string text = FormatIssue(issue);
  return base::Error::Typed(std::move(text), OpenError{std::move(issue), cause}, cause);
}

std::optional<Issue> IssueFromError(const base::Error& err) {
  if (const OpenError* open = base::As<OpenError>(err)) return open->issue;
  return std::nullopt;
}

std::string FormatIssue(const Issue& issue) {
  std::string out = issue.message;
  auto part = [&out](std::string_view key, const std::string& value) {
    if (!value.empty()) out.append(" ").append(key).append(value);
  };
  part("code=", issue.code);
  part("report=", issue.report_path);
  part("db=", issue.db_path);
  return out;
}

base::Result<std::string> ReportPathFor(std::string_view db_path, std::string_view timestamp) {
  std::string dir = fp::Dir(db_path);
  // A bare file name gives Dir ".". Clearing it keeps the report name relative and skips making a
  // directory.
  if (dir == ".") dir.clear();
  if (!dir.empty()) TALVOR_RETURN_IF_ERROR(EnsurePrivateDir(dir));
  std::string name = fp::Base(db_path);
  std::string stem = name.substr(0, name.size() - fp::Ext(name).size());
  if (stem.empty()) stem = "store";
  std::string stamp;
  // For example "09:15:02.5Z" becomes "0915025Z", so the file name carries no colons.
  for (char c : timestamp) {
    if (c != ':' && c != '.' && c != '-') stamp.push_back(c);
  }
  std::string file = stem + ".issue-" + stamp + ".json";
  return dir.empty() ? file : fp::Join(dir, file);
}

std::string EncodeIssue(const Issue& issue) {
  base::json::Value v = base::json::Value::object();
  v["store_name"] = issue.store_name;
  v["kind"] = issue.kind;
  v["code"] = issue.code;
  v["message"] = issue.message;
  v["db_path"] = issue.db_path;
  if (issue.user_schema_version != 0) v["user_schema_version"] = issue.user_schema_version;
  if (issue.expected_schema_version != 0) {
    v["expected_schema_version"] = issue.expected_schema_version;
  }
  if (!issue.report_path.empty()) v["report_path"] = issue.report_path;
  v["timestamp"] = issue.timestamp;
  // Only strings and integers: the encoding cannot fail.
  return base::json::MarshalIndent(v, "", "  ").value();
}

base::Error WriteIssueReport(Issue& issue) {
  // report_path is filled in before encoding, so the written JSON includes its own path.
  TALVOR_ASSIGN_OR_RETURN(std::string path, ReportPathFor(issue.db_path, issue.timestamp));
  issue.report_path = std::move(path);
  return WritePrivateFile(issue.report_path, EncodeIssue(issue));
}

}  // namespace talvor::store
