/*
 * Runs upload transcription and watched-folder replay as background jobs, and reports each watched
 * folder's progress from the history log. An upload streams through UploadForm: file parts go into
 * new private temporary files and value parts into memory, and the handler then picks the files
 * and options out of the finished form. Each accepted request takes an id from the server's job
 * store and answers 202 with it at once, while RunJob fills the record from a detached worker and
 * the GET routes read it. Files taken for a job are removed after it runs; the form removes every
 * other file when the handler ends.
 */
#include "ui/job_routes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "base/log.h"
#include "base/oserror.h"
#include "base/quote.h"
#include "base/strings.h"
#include "config/manager.h"
#include "fileexport/fileexport.h"
#include "history/log.h"
#include "store/private_files.h"
#include "ui/settings_server.h"
#include "watchfolders/folder_media.h"

namespace talvor::ui {
namespace {

using base::json::Value;

// TMPDIR when it is set and not empty, else /tmp; it is read on every call, so a changed
// environment applies to the next upload.
std::string TempDir() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

// A new private file in the temporary folder; never follows or replaces an existing name.
base::Result<std::pair<int, std::string>> CreateUploadFile(std::string_view ext) {
  // Seeded once per thread; the random part of each name stays below 10^10.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = TempDir() + "/" + std::string(kUploadFilePrefix) +
                             std::to_string(rng() % 10'000'000'000ULL) + std::string(ext);
    // O_EXCL makes any existing name, a link included, fail with EEXIST, so the loop tries a new
    // name; any other errno ends the search at once. After 100 clashes in a row it gives up.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return std::make_pair(fd, path);
    if (errno != EEXIST) return base::PathError("open", path, errno);
  }
  return base::NewError("create temp upload: too many name clashes");
}

// The form as it streams in: file parts go straight into their temporary files, values into
// memory up to the cap.
class UploadForm {
 public:
  // A file part: its form field, the file name the page sent, the temporary path, and the
  // descriptor, which is -1 once closed.
  struct File {
    std::string field, name, path;
    int fd = -1;
  };

  // Removes every temporary file that Take did not hand out, including those of a form that failed
  // midway; the taken ones belong to the job, whose after-step removes them.
  ~UploadForm() {
    CloseCurrent();
    for (const File& f : files_) {
      if (!f.path.empty() && !kept_.contains(f.path)) ::unlink(f.path.c_str());
    }
  }

  // Called at the start of each part. It closes the previous file and drops the value target, so
  // incoming data only ever goes to the newest part. A part with a filename gets a temporary file
  // that keeps the file's extension. Any other part appends a new string under its field name, so
  // a repeated field keeps every value in arrival order.
  bool Part(const localapi::Request::PartHeader& h) {
    CloseCurrent();
    value_ = nullptr;
    if (!h.filename.empty()) {
      auto made = CreateUploadFile(UploadExtension(h.filename));
      if (!made.ok()) return Fail(500, "create temp upload: " + made.error().message());
      files_.push_back({h.name, h.filename, made->second, made->first});
      current_ = files_.size() - 1;
      return true;
    }
    value_ = &values_[h.name].emplace_back();
    return true;
  }

  // File data is written straight through. Value data counts against one cap shared by all values:
  // for example, values of 70 MiB and 5 MiB add up to more than the 74 MiB cap, so the second one
  // fails. Data that arrives with neither target is ignored.
  bool Data(const char* data, std::size_t n) {
    if (current_) {
      const File& f = files_[*current_];
      if (base::Error err = store::WriteAll(f.fd, std::string_view(data, n), f.path)) {
        return Fail(500, "persist upload: " + err.message());
      }
      return true;
    }
    if (!value_) return true;
    value_bytes_ += n;
    if (value_bytes_ > kMaxUploadFormValueBytes) {
      return Fail(400, "invalid multipart form: multipart: message too large");
    }
    value_->append(data, n);
    return true;
  }

  // Closes the last file so that a close failure can still set the status; the result is true only
  // when no step failed.
  bool Finish() {
    CloseCurrent();
    return status_ == 0;
  }

  // The files of the field; the form keeps every other file for removal.
  std::vector<TranscribeUpload> Take(std::string_view field) {
    // Each path taken here goes into kept_, so the destructor skips it and the job's after-step
    // removes it instead; a field with no file parts gives an empty list.
    std::vector<TranscribeUpload> out;
    for (const File& f : files_) {
      if (f.field != field) continue;
      out.push_back({f.path, f.name});
      kept_.insert(f.path);
    }
    return out;
  }
  // Every value of a field in arrival order; a field that was not sent gives a shared empty list.
  const std::vector<std::string>& Values(const std::string& name) const {
    static const std::vector<std::string> kNone;
    const auto it = values_.find(name);
    return it == values_.end() ? kNone : it->second;
  }
  // Takes the first value, so a repeated mode or model field keeps its first copy, unlike
  // parseMultipartBool, which reads the last.
  std::string First(const std::string& name) const {
    const auto& v = Values(name);
    return v.empty() ? "" : v.front();
  }
  int status() const { return status_; }
  const std::string& message() const { return message_; }

 private:
  // Only the first failure is kept, so a later close error cannot hide the cause. It always
  // returns false, so callers can pass it straight back as the callback's result.
  bool Fail(int status, std::string message) {
    if (status_ == 0) {
      status_ = status;
      message_ = std::move(message);
    }
    return false;
  }
  // A close failure counts as a persist error only when nothing failed before. The descriptor is
  // marked closed either way, so the same file is never closed twice.
  void CloseCurrent() {
    if (current_ && files_[*current_].fd >= 0) {
      File& f = files_[*current_];
      if (::close(f.fd) != 0 && status_ == 0) {
        Fail(500, "persist upload: " + base::PathError("close", f.path, errno).message());
      }
      f.fd = -1;
    }
    current_.reset();
  }

  std::vector<File> files_;
  std::optional<std::size_t> current_;  // the file part being written
  std::map<std::string, std::vector<std::string>> values_;
  // The string of the current value part inside values_. It is reset in every Part before a new
  // emplace_back, because that call can move the strings already held for the same field.
  std::string* value_ = nullptr;
  // The sum over all value parts, compared with kMaxUploadFormValueBytes.
  std::size_t value_bytes_ = 0;
  std::set<std::string> kept_;
  // 0 while nothing has failed, otherwise the HTTP status of the first failure.
  int status_ = 0;
  std::string message_;
};

// Go's mime.ParseMediaType as far as the form needs it: the type and its boundary.
base::Error CheckMultipartType(std::string_view content_type) {
  // Only the type before the first ';' is compared, ignoring case. The boundary check is a
  // substring test over the lower-cased parameters; the boundary's value is not read here.
  const auto [type, params, _] = base::Cut(content_type, ";");
  if (base::ToLower(base::TrimSpace(type)) != "multipart/form-data") {
    return base::NewError("request Content-Type isn't multipart/form-data");
  }
  if (base::ToLower(params).find("boundary=") == std::string::npos) {
    return base::NewError("no multipart boundary param in Content-Type");
  }
  return {};
}

// Called by the transcribe job's after-step, which runs once the work has returned, so files never
// disappear under the running function.
void RemoveUploads(const std::vector<TranscribeUpload>& uploads) {
  for (const TranscribeUpload& u : uploads) ::unlink(u.Path.c_str());
}

Value JobID(const std::string& id) {
  Value v = Value::object();
  v["job_id"] = id;
  return v;
}

void WriteAccepted(localapi::Response& w, const std::string& id, std::string_view log_prefix) {
  localapi::WriteJSON(w, JobID(id), log_prefix);
  w.status = 202;
}

// Runs a job on a worker of its own: progress replaces the record; the end writes the final
// status or the error stage.
void RunJob(std::shared_ptr<JobStore> store, std::string id,
            std::function<JobOutcome(const ProgressFunc&)> work,
            std::function<void(filebatch::BatchStatus&, const base::Error&)> on_error,
            std::function<void()> after) {
  // The worker holds its own copy of the store pointer and of the id, so the record outlives the
  // request. Each progress report copies the whole status over the record.
  std::thread([store = std::move(store), id = std::move(id), work = std::move(work),
               on_error = std::move(on_error), after = std::move(after)] {
    const ProgressFunc progress = [&store, &id](const filebatch::BatchStatus& st) {
      store->Update(id, [&st](filebatch::BatchStatus& r) { r = st; });
    };
    JobOutcome out = work(progress);
    // On failure the record keeps the last reported status and on_error only marks it, so fields
    // such as total survive. On success the returned status replaces the record whole.
    if (out.err) {
      store->Update(id, [&](filebatch::BatchStatus& r) { on_error(r, out.err); });
    } else {
      store->Update(id, [&out](filebatch::BatchStatus& r) { r = std::move(out.status); });
    }
    // The after-step runs in both cases, once the record is final.
    if (after) after();
  }).detach();
}

// An unknown id answers 404 with the job kind and the quoted id, e.g. `transcribe job "4" not
// found`.
void WriteJob(const std::shared_ptr<JobStore>& store, localapi::Response& w,
              const std::string& id, std::string_view kind, std::string_view log_prefix) {
  const auto job = store->Get(id);
  if (!job) {
    return localapi::WriteError(w, 404, std::string(kind) + " job " + base::Quote(id) + " not found");
  }
  localapi::WriteJSON(w, job->ToJSON(), log_prefix);
}

}  // namespace

// Only the last value counts, so "on" followed by "0" gives false. Anything outside the two word
// lists, an empty value included, keeps the fallback.
bool parseMultipartBool(const std::vector<std::string>& values, bool fallback) {
  if (values.empty()) return fallback;
  const std::string v = base::ToLower(base::TrimSpace(values.back()));
  if (v == "1" || v == "true" || v == "yes" || v == "on") return true;
  if (v == "0" || v == "false" || v == "no" || v == "off") return false;
  return fallback;
}

// For "dir.x/name" the last dot is at 3 and the last slash at 5, so there is no extension.
// ".hidden" keeps the whole name, because a dot at 0 still counts. Only '/' is treated as a
// separator.
std::string UploadExtension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "";
  const std::size_t slash = name.rfind('/');
  if (slash != std::string_view::npos && slash > dot) return "";
  return std::string(name.substr(dot));
}

// Checks come in order: a transcribe callback, the content type, then the streamed form, and only
// then the job id. A refused upload therefore leaves no record, and its temporary files go with
// the form.
void handleTranscribe(SettingsServer& s, localapi::Request& r, localapi::Response& w) {
  const auto cb = s.callbacks();
  if (!cb->transcribe) {
    return localapi::WriteError(w, 503, "transcription unavailable \u2014 no model loaded");
  }
  if (base::Error err = CheckMultipartType(r.Header("Content-Type"))) {
    return localapi::WriteError(w, 400, "invalid multipart form: " + err.message());
  }
  UploadForm form;
  const bool parsed =
      r.multipart && r.multipart([&form](const auto& h) { return form.Part(h); },
                                 [&form](const char* d, std::size_t n) { return form.Data(d, n); });
  // Finish runs before parsed is tested, so the last file is always closed. A form failure reports
  // its own status and message; a parser failure without one gets the generic 400. Both close the
  // connection, since part of the body may still be unread.
  if (!form.Finish() || !parsed) {
    if (form.status() != 0) {
      w.close_connection = true;
      return localapi::WriteError(w, form.status(), form.message());
    }
    w.close_connection = true;
    return localapi::WriteError(w, 400, "invalid multipart form: multipart: malformed form body");
  }
  // "files" wins over "file": when both are sent, the "file" parts are not taken and the form's
  // destructor removes them.
  std::vector<TranscribeUpload> uploads = form.Take("files");
  if (uploads.empty()) uploads = form.Take("file");
  if (uploads.empty()) return localapi::WriteError(w, 400, "missing file field");

  TranscribeOptions opts;
  opts.ModeName = form.First("mode");
  opts.RequestedModel = form.First("model");
  // Only the output directory is trimmed; mode and model are passed on as sent.
  opts.OutputDir = std::string(base::TrimSpace(form.First("output_dir")));
  opts.Formats = form.Values("format");
  // The "format" values win, and "formats" is read only when no "format" part came.
  if (opts.Formats.empty()) opts.Formats = form.Values("formats");
  opts.SaveHistory = parseMultipartBool(form.Values("save_history"), true);
  // Clean-up needs both the flag, which defaults to on, and formats that SupportsLLMCleanup
  // accepts; the tests expect srt together with vtt to turn it off.
  opts.EnableLLM = parseMultipartBool(form.Values("llm_cleanup"), true) &&
                   fileexport::SupportsLLMCleanup(opts.Formats);

  // The lambdas below copy uploads and options, so the worker owns them after the handler and its
  // form are gone.
  const std::string id = s.transcribe_jobs()->New();
  TranscribeFunc fn = cb->transcribe;
  RunJob(
      s.transcribe_jobs(), id,
      [fn, uploads, opts](const ProgressFunc& progress) { return fn(uploads, opts, progress); },
      [id](filebatch::BatchStatus& st, const base::Error& err) {
        base::Logf("ui: POST /transcribe job {}: {}", id, err);
        // The message is cleared, so a failed upload shows only error; a replay failure repeats
        // the text as message.
        st.Stage = std::string(filebatch::kStageError);
        st.Done = true;
        st.Error = err.message();
        st.Message.clear();
      },
      [uploads] { RemoveUploads(uploads); });
  WriteAccepted(w, id, "ui: POST /transcribe ");
}

void handleGetTranscribeJob(SettingsServer& s, localapi::Request& r, localapi::Response& w) {
  const std::string id = r.Param("id");
  if (id.empty()) return localapi::WriteError(w, 400, "missing transcribe job id");
  // The id is used as sent, without trimming, so "%201" (a space, then 1) finds no transcribe job,
  // while the same id finds a replay job.
  WriteJob(s.transcribe_jobs(), w, id, "transcribe", "ui: GET /transcribe/" + id + " ");
}

void handleReplayWatchFolder(SettingsServer& s, localapi::Request& r, localapi::Response& w) {
  const auto cb = s.callbacks();
  // The callback is checked before the body is read, so without a replay function any body,
  // invalid JSON included, gets 503.
  if (!cb->watch_replay) return localapi::WriteError(w, 503, "watch folder replay unavailable");
  // The folder id is trimmed, so " nope " reaches the replay function as "nope"; a blank id is
  // refused before any job is made.
  const std::string folder(base::TrimSpace(r.Param("id")));
  if (folder.empty()) return localapi::WriteError(w, 400, "missing watch folder id");
  WatchFolderReplayRequest req;
  // When decoding fails, decodeJSON has already answered, so the handler only returns; checking
  // the values is left to the replay function.
  if (!s.decodeJSON(w, r, {"ui.WatchFolderReplayRequest", [&req](base::json::ObjectReader& o) {
                             o.Field("action", req.Action);
                             o.Field("mode_source", req.ModeSource);
                             o.Field("mode_ref", req.ModeRef);
                             o.Field("replacement_source", req.ReplacementSource);
                             o.Field("llm_mode", req.LLMMode);
                             o.Field("model_ref", req.ModelRef);
                           }})) {
    return;
  }
  const std::string id = s.replay_jobs()->New();
  WatchFolderReplayFunc fn = cb->watch_replay;
  RunJob(
      s.replay_jobs(), id,
      [fn, folder, req](const ProgressFunc& progress) { return fn(folder, req, progress); },
      [](filebatch::BatchStatus& st, const base::Error& err) {
        st.Stage = std::string(filebatch::kStageError);
        st.Done = true;
        st.Error = err.message();
        st.Message = err.message();
      },
      nullptr);
  WriteAccepted(w, id, "ui: POST /watch-folders/" + folder + "/replay ");
}

void handleGetReplayJob(SettingsServer& s, localapi::Request& r, localapi::Response& w) {
  // Trimmed, unlike the transcribe lookup.
  const std::string id(base::TrimSpace(r.Param("id")));
  if (id.empty()) return localapi::WriteError(w, 400, "missing replay job id");
  WriteJob(s.replay_jobs(), w, id, "replay", "ui: GET /watch-folders/replay/" + id + " ");
}

// Reports each configured folder in config order: the media files on disk and, when there is a
// history log, how many of them have a latest entry from this folder. A listing error leaves the
// counts at 0 and adds the error text. Without a log, transcribed and pending are both 0 and
// history_available is false, so a folder of 3 files shows a total of 3 and 0 pending.
void handleGetWatchFolderStatus(SettingsServer& s, localapi::Request&, localapi::Response& w) {
  history::Log* log = s.hist();
  Value folders = Value::array();
  for (const config::WatchFolder& f : s.cfg().WatchFolders()) {
    Value v = Value::object();
    v["id"] = f.id;
    std::int64_t total = 0, transcribed = 0, latest_id = 0;
    std::string latest_time, error;
    auto media = watchfolders::CollectFolderMedia(f.path, f.include_subfolders);
    if (!media.ok()) {
      error = media.error().message();
    } else {
      total = static_cast<std::int64_t>(media->size());
      // Without a log the loop runs over an empty list, so log is never dereferenced when it is
      // null.
      for (const std::string& path : log ? *media : std::vector<std::string>{}) {
        auto entry = log->LatestBySourcePath(path);
        // Only each path's latest entry counts, so a file last transcribed through another folder
        // is not counted for this one.
        if (!entry.ok() || entry->ingestion.watch_folder_id != f.id) continue;
        ++transcribed;
        // The highest entry id is taken as the latest, with its time written in UTC as RFC 3339.
        if (entry->id > latest_id) {
          latest_id = entry->id;
          latest_time = entry->timestamp.UTC().Format(base::kRFC3339);
        }
      }
    }
    v["total_files"] = total;
    v["transcribed_files"] = transcribed;
    // For example, 3 files with 2 matched give 1 pending.
    v["pending_files"] = log ? std::max<std::int64_t>(0, total - transcribed) : 0;
    v["latest_entry_id"] = latest_id;
    if (!latest_time.empty()) v["latest_timestamp"] = latest_time;
    v["history_available"] = log != nullptr;
    if (!error.empty()) v["error"] = error;
    folders.push_back(std::move(v));
  }
  Value v = Value::object();
  v["folders"] = std::move(folders);
  localapi::WriteJSON(w, v, "ui: GET /watch-folders/status ");
}

}  // namespace talvor::ui
