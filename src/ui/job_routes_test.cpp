/*
 * Exercises the job routes end to end through the history route fixture, posting hand-built
 * multipart bodies and polling the job records. FakeWork takes the place of the runtime's
 * transcription: it records what it was given, reports one progress step, then blocks on a gate so
 * the test can read the running record before releasing it. TMPDIR points at a folder under the
 * fixture's directory, so every temporary upload can be counted and its removal checked. Workers
 * run detached, so tests wait until each job is done before their objects go.
 */
#include "ui/job_routes.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "base/filepath.h"
#include "fileexport/fileexport.h"
#include "testing/files.h"
#include "testing/gate.h"
#include "ui/history_fixture.h"

namespace talvor::ui {
namespace {

using routetest::HistoryRoutesFixture;
using talvor::testing::Gate;
using talvor::testing::ListDir;
using talvor::testing::WaitUntil;

// The boundary named in every multipart Content-Type header the tests send and used by Multipart
// to build the bodies.
constexpr const char* kBoundary = "XyZzY";

struct Part {
  std::string name, filename, content;
};

// Each part gets a disposition line, plus a filename and an octet-stream type when it is a file
// part; the closing boundary ends the body.
std::string Multipart(const std::vector<Part>& parts) {
  std::string body;
  for (const Part& p : parts) {
    // Appended piece by piece: GCC 12 warns falsely (-Warray-bounds) on the chained temporaries.
    body += "--";
    body += kBoundary;
    body += "\r\nContent-Disposition: form-data; name=\"";
    body += p.name;
    body += "\"";
    if (!p.filename.empty()) body += "; filename=\"" + p.filename + "\"\r\nContent-Type: application/octet-stream";
    body += "\r\n\r\n" + p.content + "\r\n";
  }
  return body + "--" + kBoundary + "--\r\n";
}

// A transcription the test steps through: it reports "transcribing" with a progress of 1.7,
// then waits for the gate, then answers the outcome the test set.
struct FakeWork {
  // The test opens it to let the blocked worker return its outcome.
  Gate release;
  // Counts the workers that got past the gate; the refusal tests expect it to stay at 0.
  std::atomic<int> calls{0};
  // Set after the first progress report, so once it is true the record holds that report.
  std::atomic<bool> reported{false};
  std::mutex mu;
  std::vector<TranscribeUpload> uploads;
  TranscribeOptions options;
  std::vector<std::string> modes_at_start;  // file modes while the job ran
  JobOutcome outcome;

  TranscribeFunc Func() {
    // Each file is stat'ed while the job runs, which shows it still exists and records its
    // permission bits.
    return [this](const std::vector<TranscribeUpload>& up, const TranscribeOptions& opts,
                  const ProgressFunc& progress) {
      {
        std::lock_guard g(mu);
        uploads = up;
        options = opts;
        for (const auto& u : up) {
          struct stat st {};
          ::stat(u.Path.c_str(), &st);
          modes_at_start.push_back(std::to_string(st.st_mode & 0777));
        }
      }
      filebatch::BatchStatus st;
      st.ID = "batch-1";
      st.Stage = "transcribing";
      st.Progress = 1.7;
      st.Total = static_cast<std::int64_t>(up.size());
      progress(st);
      reported = true;
      // Blocks the worker thread until the test opens release, keeping the job in its running
      // state.
      release.Wait();
      ++calls;
      std::lock_guard g(mu);
      return outcome;
    };
  }
};

class JobRoutesTest : public HistoryRoutesFixture {
 protected:
  // Saves TMPDIR and points it at a folder of the fixture; the route reads it on each upload.
  void SetUp() override {
    HistoryRoutesFixture::SetUp();
    tmp_ = manager_->Dir() + "/tmp";
    std::filesystem::create_directories(tmp_);
    const char* old = std::getenv("TMPDIR");
    old_tmpdir_ = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("TMPDIR", tmp_.c_str(), 1);
  }
  // Restores TMPDIR after the fixture is torn down, and unsets it when it was unset before.
  void TearDown() override {
    HistoryRoutesFixture::TearDown();
    if (old_tmpdir_) {
      ::setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  testing::RawResponse Upload(const std::vector<Part>& parts) {
    return Call("POST", "/transcribe", Multipart(parts),
                {std::string("Content-Type: multipart/form-data; boundary=") + kBoundary});
  }
  base::json::Value Job(const std::string& path) {
    auto got = Call("GET", path);
    EXPECT_EQ(got.status, 200) << path << ": " << got.body;
    return JSONOf(got);
  }
  // Polls until the record's done flag is true; each poll expects a 200.
  bool WaitDone(const std::string& path) {
    return WaitUntil([&] { return Job(path)["done"] == true; });
  }

  std::string tmp_;
  std::optional<std::string> old_tmpdir_;
  FakeWork work_;
};

// The order matters: with no function even a good upload gets 503. Then plain JSON fails the type
// check, a body with no valid part fails parsing, and a form with only a value field has no file.
// None of them reaches the work or leaves a file in TMPDIR.
TEST_F(JobRoutesTest, UploadsNeedAFunctionAFormAndAFile) {
  Start();
  auto none = Upload({{"file", "a.wav", "x"}});
  EXPECT_EQ(none.status, 503);
  EXPECT_EQ(none.body, "transcription unavailable \xE2\x80\x94 no model loaded\n");
  server_->SetTranscribeFunc(work_.Func());

  auto plain = Call("POST", "/transcribe", "{}");
  EXPECT_EQ(plain.status, 400);
  EXPECT_EQ(plain.body, "invalid multipart form: request Content-Type isn't multipart/form-data\n");
  auto broken = Call("POST", "/transcribe", "--XyZzY\r\nnot a part",
                     {std::string("Content-Type: multipart/form-data; boundary=") + kBoundary});
  EXPECT_EQ(broken.status, 400);
  EXPECT_TRUE(base::HasPrefix(broken.body, "invalid multipart form: ")) << broken.body;
  auto no_file = Upload({{"mode", "", "Default"}});
  EXPECT_EQ(no_file.status, 400);
  EXPECT_EQ(no_file.body, "missing file field\n");
  EXPECT_EQ(work_.calls.load(), 0);
  EXPECT_TRUE(ListDir(tmp_).empty());
}

TEST_F(JobRoutesTest, AnUploadJobFromQueuedToDone) {
  Start();
  server_->SetTranscribeFunc(work_.Func());
  work_.outcome.status.ID = "batch-1";
  work_.outcome.status.Stage = "done";
  work_.outcome.status.Progress = 1;
  work_.outcome.status.Done = true;
  // The two "files" parts win over the "file" part. The names test the extension rule: ".WAV" is
  // kept from the last dot, and "dir.x/name" has none because its dot comes before the slash. "
  // YES " parses true after trimming and lower-casing.
  auto started = Upload({{"files", "a.b.WAV", "one"},
                         {"file", "ignored.wav", "zero"},
                         {"files", "dir.x/name", "two"},
                         {"mode", "", "Notes"},
                         {"output_dir", "", "  /tmp/out  "},
                         {"format", "", "srt"},
                         {"format", "", "vtt"},
                         {"save_history", "", " YES "},
                         {"llm_cleanup", "", "true"}});
  ASSERT_EQ(started.status, 202) << started.body;
  EXPECT_EQ(started.Header("Content-Type"), "application/json");
  EXPECT_EQ(started.body, "{\"job_id\":\"1\"}\n");
  // The worker holds at its first report; the record then reads the batch's progress, held at 1.
  ASSERT_TRUE(WaitUntil([&] { return work_.reported.load(); }));
  const auto running = Job("/transcribe/1");
  EXPECT_EQ(running["stage"], "transcribing");
  EXPECT_EQ(running["progress"], 1);
  EXPECT_EQ(running["job_id"], "batch-1");
  {
    std::lock_guard g(work_.mu);
    ASSERT_EQ(work_.uploads.size(), 2u);
    EXPECT_EQ(work_.uploads[0].Name, "a.b.WAV");
    EXPECT_TRUE(base::HasSuffix(work_.uploads[0].Path, ".WAV"));
    EXPECT_EQ(work_.uploads[1].Name, "dir.x/name");
    EXPECT_EQ(base::filepath::Ext(work_.uploads[1].Path), "");
    EXPECT_EQ(testing::ReadAll(work_.uploads[0].Path), "one");
    EXPECT_EQ(testing::ReadAll(work_.uploads[1].Path), "two");
    EXPECT_EQ(work_.modes_at_start, (std::vector<std::string>{"384", "384"}));  // 0600
    EXPECT_EQ(work_.options.ModeName, "Notes");
    EXPECT_EQ(work_.options.OutputDir, "/tmp/out");
    EXPECT_EQ(work_.options.Formats, (std::vector<std::string>{"srt", "vtt"}));
    EXPECT_TRUE(work_.options.SaveHistory);
    EXPECT_FALSE(work_.options.EnableLLM);  // neither srt nor vtt carries the clean-up
  }
  EXPECT_EQ(ListDir(tmp_).size(), 2u);  // the unused "file" part is gone already
  work_.release.Open();
  ASSERT_TRUE(WaitDone("/transcribe/1"));
  EXPECT_EQ(Job("/transcribe/1")["stage"], "done");
  // The after-step removes the two taken files once the outcome is written.
  ASSERT_TRUE(WaitUntil([&] { return ListDir(tmp_).empty(); }));
  EXPECT_EQ(history_changes_.load(), 0);  // the installed function's business
}

// Job ids count from 1 in each store: the direct New takes 1 in the transcribe store, so the two
// uploads get 2 and 3, while the replay store starts again at 1.
TEST_F(JobRoutesTest, TheQueuedRecordAndJobIds) {
  Start();
  server_->SetTranscribeFunc(work_.Func());
  work_.outcome.status.Done = true;
  server_->SetWatchFolderReplayFunc(
      [this](std::string_view, const WatchFolderReplayRequest&, const ProgressFunc&) {
        work_.release.Wait();
        JobOutcome out;
        out.status.Done = true;
        return out;
      });
  // The record as filed, before any worker touched it.
  const std::string id = server_->transcribe_jobs()->New();
  EXPECT_EQ(id, "1");
  EXPECT_EQ(Call("GET", "/transcribe/1").body,
            "{\"job_id\":\"1\",\"stage\":\"queued\",\"progress\":0,\"message\":\"Waiting to "
            "start...\",\"total\":0,\"completed\":0,\"succeeded\":0,\"failed\":0,\"done\":false,"
            "\"files\":null}\n");
  EXPECT_EQ(Upload({{"file", "a.wav", "x"}}).body, "{\"job_id\":\"2\"}\n");
  EXPECT_EQ(Upload({{"file", "b.wav", "x"}}).body, "{\"job_id\":\"3\"}\n");
  auto missing = Call("GET", "/transcribe/4");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "transcribe job \"4\" not found\n");

  EXPECT_EQ(Call("POST", "/watch-folders/inbox/replay", R"({"action":"reprocess"})").body,
            "{\"job_id\":\"1\"}\n");
  EXPECT_EQ(Call("POST", "/watch-folders/inbox/replay", "{}").body, "{\"job_id\":\"2\"}\n");
  // "%201" decodes to " 1": the replay lookup trims it and finds job 1, while the transcribe
  // lookup uses it as sent and finds nothing.
  EXPECT_EQ(Call("GET", "/watch-folders/replay/%201").status, 200);
  EXPECT_EQ(Call("GET", "/transcribe/%201").status, 404);
  EXPECT_EQ(Call("GET", "/watch-folders/replay/3").body, "replay job \"3\" not found\n");
  work_.release.Open();
  // Every worker past the test's objects before they go.
  for (const char* path : {"/transcribe/2", "/transcribe/3", "/watch-folders/replay/1",
                           "/watch-folders/replay/2"}) {
    ASSERT_TRUE(WaitDone(path)) << path;
  }
}

// A transcription failure keeps the total from the last progress report and has no message; a
// replay failure repeats its error as the message.
TEST_F(JobRoutesTest, FailedJobsEndInTheErrorStage) {
  Start();
  server_->SetTranscribeFunc(work_.Func());
  work_.outcome.err = base::NewError("Talvor couldn’t transcribe that file. Please try again.");
  work_.release.Open();
  ASSERT_EQ(Upload({{"file", "a.wav", "x"}}).status, 202);
  ASSERT_TRUE(WaitDone("/transcribe/1"));
  const auto failed = Job("/transcribe/1");
  EXPECT_EQ(failed["stage"], "error");
  EXPECT_EQ(failed["error"], "Talvor couldn’t transcribe that file. Please try again.");
  EXPECT_FALSE(failed.contains("message"));
  EXPECT_EQ(failed["total"], 1);  // the last report stays
  ASSERT_TRUE(WaitUntil([&] { return ListDir(tmp_).empty(); }));

  server_->SetWatchFolderReplayFunc(
      [](std::string_view folder, const WatchFolderReplayRequest& req, const ProgressFunc&) {
        return JobOutcome{{}, base::NewError("unknown watch folder \"" + std::string(folder) +
                                             "\" for " + req.Action)};
      });
  // The folder " nope " reaches the replay function trimmed, as the error text shows.
  EXPECT_EQ(Call("POST", "/watch-folders/%20nope%20/replay", R"({"action":"retranscribe"})").status,
            202);
  ASSERT_TRUE(WaitDone("/watch-folders/replay/1"));
  const auto replay = Job("/watch-folders/replay/1");
  EXPECT_EQ(replay["stage"], "error");
  EXPECT_EQ(replay["error"], "unknown watch folder \"nope\" for retranscribe");
  EXPECT_EQ(replay["message"], replay["error"]);

  // A blank folder id is refused before the body is read, and a body with the field "act", which
  // the request does not name, gets 400 from decoding.
  EXPECT_EQ(Call("POST", "/watch-folders/%20/replay", "{}").body, "missing watch folder id\n");
  EXPECT_EQ(Call("POST", "/watch-folders/x/replay", R"({"act":1})").status, 400);
}

TEST_F(JobRoutesTest, WithoutAReplayFunctionNothingIsRead) {
  Start();
  // The body is never decoded: the missing function gives 503 before invalid JSON could fail.
  auto got = Call("POST", "/watch-folders/x/replay", "not json");
  EXPECT_EQ(got.status, 503);
  EXPECT_EQ(got.body, "watch folder replay unavailable\n");
}

// A 1 MiB file part completes and a second file part begins, then the body ends with no closing
// boundary. Parsing fails, the form's destructor removes both temporary files, and the work never
// runs.
TEST_F(JobRoutesTest, ARequestThatFailsPartWayLeavesNoFile) {
  Start();
  server_->SetTranscribeFunc(work_.Func());
  // The first file is complete, the second is cut off before the closing boundary.
  std::string body = Multipart({{"files", "a.wav", std::string(1 << 20, 'a')}});
  // Drops the closing boundary so that the second part can follow the first.
  body.resize(body.size() - std::string("--XyZzY--\r\n").size());
  body += std::string("--") + kBoundary +
          "\r\nContent-Disposition: form-data; name=\"files\"; filename=\"b.wav\"\r\n\r\npartial";
  auto got = Call("POST", "/transcribe", body,
                  {std::string("Content-Type: multipart/form-data; boundary=") + kBoundary});
  EXPECT_EQ(got.status, 400);
  EXPECT_TRUE(base::HasPrefix(got.body, "invalid multipart form: ")) << got.body;
  EXPECT_EQ(work_.calls.load(), 0);
  EXPECT_TRUE(ListDir(tmp_).empty());
}

// Covers trimming and case, the last value winning over earlier ones, and the fallback for an
// empty list or an unknown word.
TEST(ParseMultipartBoolTest, Table) {
  struct Case {
    std::vector<std::string> values;
    bool fallback, want;
  };
  for (const Case& c : std::vector<Case>{
           {{}, true, true},
           {{" YES "}, false, true},
           {{"maybe"}, true, true},
           {{"off"}, true, false},
           {{"on", "0"}, true, false},
           {{"no", "On"}, false, true},
           {{"1"}, false, true},
       }) {
    EXPECT_EQ(parseMultipartBool(c.values, c.fallback), c.want) << ::testing::PrintToString(c.values);
  }
}

TEST(UploadExtensionTest, Table) {
  for (const auto& [name, want] : std::vector<std::pair<std::string, std::string>>{
           {"a.b.WAV", ".WAV"}, {"noext", ""}, {"dir.x/name", ""}, {"dir/x.mp3", ".mp3"},
           {".hidden", ".hidden"}}) {
    EXPECT_EQ(UploadExtension(name), want) << name;
  }
}

// A single comma-joined "srt,md" counts as supporting clean-up, unlike srt and vtt sent as
// separate formats.
TEST(EnableLLMTest, FollowsTheFormats) {
  EXPECT_FALSE(parseMultipartBool({"true"}, true) && fileexport::SupportsLLMCleanup({"srt", "vtt"}));
  EXPECT_TRUE(parseMultipartBool({"true"}, true) && fileexport::SupportsLLMCleanup({"srt,md"}));
}

// First with no history log: the missing folder reports an error and a total of 0, and the real
// folder counts three of its four files, leaving notes.txt out, with 0 pending. Entries are then
// added and the server restarted with history.
TEST_F(JobRoutesTest, FolderStatus) {
  const std::string a = manager_->Dir() + "/watch-a";
  std::filesystem::create_directories(a);
  for (const char* f : {"one.wav", "two.wav", "three.wav", "notes.txt"}) {
    testing::WriteAll(a + "/" + f, "x");
  }
  WriteSettings([&](config::WebConfig& c) {
    c.watch_folders.push_back({.id = "gone", .name = "Gone", .path = manager_->Dir() + "/nowhere"});
    c.watch_folders.push_back({.id = "a", .name = "A", .path = a});
  });
  Start();
  auto without = JSONOf(Call("GET", "/watch-folders/status"));
  ASSERT_EQ(without["folders"].size(), 2u);
  EXPECT_EQ(without["folders"][0]["id"], "gone");
  EXPECT_EQ(without["folders"][0]["total_files"], 0);
  EXPECT_FALSE(without["folders"][0]["error"].get<std::string>().empty());
  EXPECT_EQ(without["folders"][1]["total_files"], 3);
  EXPECT_EQ(without["folders"][1]["pending_files"], 0);
  EXPECT_EQ(without["folders"][1]["history_available"], false);
  EXPECT_FALSE(without["folders"][1].contains("error"));
  server_->Stop();

  // Each add returns the new entry's id. The later two.wav entry has the higher id of folder a's
  // entries, so it becomes latest_entry_id.
  auto add = [&](const std::string& file, const std::string& folder, int minutes) {
    history::Entry e;
    e.timestamp = base::Unix(1'750'000'000 + minutes * 60, 0).Local();
    e.source = "transcribe";
    e.raw_text = e.processed_text = "t";
    e.ingestion.source_media_path = a + "/" + file;
    e.ingestion.watch_folder_id = folder;
    return *log_->AddEntry(e, 0);
  };
  add("one.wav", "a", 0);
  const std::int64_t newest = add("two.wav", "a", 5);
  add("three.wav", "other", 9);  // another folder's transcript does not count
  StartWithHistory();
  const auto with = JSONOf(Call("GET", "/watch-folders/status"));
  const auto& f = with["folders"][1];
  EXPECT_EQ(f["total_files"], 3);
  EXPECT_EQ(f["transcribed_files"], 2);
  EXPECT_EQ(f["pending_files"], 1);
  EXPECT_EQ(f["latest_entry_id"], newest);
  EXPECT_EQ(f["latest_timestamp"], "2025-06-15T15:11:40Z");
  EXPECT_EQ(f["history_available"], true);
}

// The record is read by the page while the worker writes it.
TEST_F(JobRoutesTest, PollingWhileTheWorkerUpdates) {
  // The replay function reports as fast as it can while the test polls. Every read must show
  // progress at most 1, although half the reports carry values from 1 up to 1.98.
  Start();
  std::atomic<bool> stop{false};
  server_->SetWatchFolderReplayFunc(
      [&stop](std::string_view, const WatchFolderReplayRequest&, const ProgressFunc& progress) {
        filebatch::BatchStatus st;
        for (int i = 0; !stop && i < 100000; ++i) {
          st.Progress = (i % 100) / 50.0;
          st.Completed = i;
          progress(st);
        }
        st.Done = true;
        return JobOutcome{st, {}};
      });
  ASSERT_EQ(Call("POST", "/watch-folders/a/replay", "{}").status, 202);
  for (int i = 0; i < 20; ++i) {
    const auto v = Job("/watch-folders/replay/1");
    EXPECT_LE(v["progress"].get<double>(), 1.0);
  }
  // Ending the loop early lets the job finish before the test does.
  stop = true;
  ASSERT_TRUE(WaitDone("/watch-folders/replay/1"));
}

}  // namespace
}  // namespace talvor::ui
