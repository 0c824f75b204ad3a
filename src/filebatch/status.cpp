/*
 * Turns the batch, file and result records into JSON objects for callers that read progress. Empty
 * optional text fields are left out, and the typed error is never written. Times are formatted
 * separately as local RFC 3339 strings.
 */
#include "filebatch/status.h"

namespace talvor::filebatch {

base::json::Value FileResult::ToJSON() const {
  base::json::Value v = base::json::Value::object();
  v["text"] = Text;
  v["mode"] = UsedMode;
  v["model"] = Model;
  v["used_override"] = UsedOverride;
  // There is no artifacts key at all when nothing was exported.
  if (!Artifacts.empty()) {
    base::json::Value list = base::json::Value::array();
    for (const auto& a : Artifacts) list.push_back(a.ToJSON());
    v["artifacts"] = std::move(list);
  }
  return v;
}

base::json::Value FileStatus::ToJSON() const {
  base::json::Value v = base::json::Value::object();
  v["id"] = ID;
  v["path"] = Path;
  v["name"] = Name;
  v["stage"] = Stage;
  v["progress"] = Progress;
  if (!Message.empty()) v["message"] = Message;
  v["done"] = Done;
  if (!Error.empty()) v["error"] = Error;
  if (Result) v["result"] = Result->ToJSON();
  if (!StartedAt.empty()) v["started_at"] = StartedAt;
  if (!FinishedAt.empty()) v["finished_at"] = FinishedAt;
  return v;
}

base::json::Value BatchStatus::ToJSON() const {
  base::json::Value v = base::json::Value::object();
  v["job_id"] = ID;
  v["stage"] = Stage;
  v["progress"] = Progress;
  if (!Message.empty()) v["message"] = Message;
  v["total"] = Total;
  v["completed"] = Completed;
  v["succeeded"] = Succeeded;
  v["failed"] = Failed;
  v["done"] = Done;
  if (!Error.empty()) v["error"] = Error;
  // null is written only when NullFiles is set and there are no files; with any file, the list is
  // written as usual.
  if (NullFiles && Files.empty()) {
    v["files"] = nullptr;
  } else {
    base::json::Value files = base::json::Value::array();
    for (const auto& f : Files) files.push_back(f->ToJSON());
    v["files"] = std::move(files);
  }
  if (!StartedAt.empty()) v["started_at"] = StartedAt;
  if (!FinishedAt.empty()) v["finished_at"] = FinishedAt;
  return v;
}

// Converts to the local zone first, so the offset shown is that zone's.
std::string FormatStatusTime(const base::Time& t) { return t.Local().Format(base::kRFC3339); }

}  // namespace talvor::filebatch
