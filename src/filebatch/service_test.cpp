/*
 * Drives the batch service end to end through the fixture. Each test queues scripted recogniser
 * answers, builds a service, runs a list of file specs and checks what comes back: the returned
 * status, the recorded progress reports, the history store, exported files, clean-up calls,
 * notifications and haptics. Answers are queued in file order, so each Answer or AnswerError call
 * lines up with the file at the same position. Progress is compared as text through Line, which
 * flattens a status and every file into one string. Pure helpers (completion body, status time
 * format and spec building) are checked in plain tests without the fixture.
 */
#include "filebatch/service.h"

#include <gtest/gtest.h>

#include <mutex>

#include "base/json.h"
#include "filebatch/service_test_fixture.h"
#include "llm/processor.h"
#include "models/compat.h"

namespace talvor::filebatch {
namespace {

using BatchTest = ServiceFixture;

// A clean-up client that answers the same text and counts its calls.
class CountingProcessor final : public llm::Processor {
 public:
  explicit CountingProcessor(std::string reply) : reply_(std::move(reply)) {}
  // Ignores both inputs and returns the fixed reply. The counter is mutable and locked so that
  // Process can stay const and calls() can be read while a run uses the processor.
  base::Result<std::string> Process(std::string_view, std::string_view) const override {
    std::lock_guard lock(mu_);
    ++calls_;
    return reply_;
  }
  int calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  std::string reply_;
  mutable std::mutex mu_;
  // Counts every Process call. When one processor is reused across runs, tests compare the value
  // before and after each run instead of its total.
  mutable int calls_ = 0;
};

// stage|message|progress of the batch, then of each file.
std::string Line(const BatchStatus& s) {
  // Batch progress gets three decimals and each file two, so values such as 0.475 and 0.95 appear
  // exactly in the expected lines.
  std::string out = fmt::format("{}|{}|{:.3f}", s.Stage, s.Message, s.Progress);
  for (const auto& f : s.Files) out += fmt::format(" ; {}|{}|{:.2f}", f->Stage, f->Message, f->Progress);
  return out;
}

TEST_F(BatchTest, ReportSequenceOfTwoFiles) {
  // Each file's recogniser reports 0, 50 and 100 percent, which become the Transcribing... N%
  // messages below.
  Answer("we run k8s daily", {0, 50, 100});
  Answer("second file", {0, 50, 100});
  RecordingReporter rec;
  Service& svc = MakeService();
  const BatchStatus got = svc.Run(base::Context::Background(), "job-1",
                                  {Spec(Wav("a.wav")), Spec(Wav("b.wav"))}, rec.Fn());
  std::vector<std::string> lines;
  for (const auto& r : rec.reports()) lines.push_back(Line(r));
  // Batch progress is the mean of the file progresses. With file one at 0.95 while cleaning up and
  // file two at 0, the batch shows 0.475; with file one done and file two decoding at 0.20, (1.00
  // + 0.20) / 2 gives 0.600. While the first file runs, the batch stage stays queued; it then
  // follows the second file's stage until done|Completed.
  const std::vector<std::string> want = {
      "queued|Queued|0.000 ; queued|Queued|0.00 ; queued|Queued|0.00",
      "queued|Queued|0.000 ; decoding|Decoding audio...|0.00 ; queued|Queued|0.00",
      "queued|Queued|0.100 ; decoding|Decoding audio...|0.20 ; queued|Queued|0.00",
      "queued|Queued|0.000 ; transcribing|Transcribing...|0.00 ; queued|Queued|0.00",
      "queued|Queued|0.000 ; transcribing|Transcribing... 0%|0.00 ; queued|Queued|0.00",
      "queued|Queued|0.250 ; transcribing|Transcribing... 50%|0.50 ; queued|Queued|0.00",
      "queued|Queued|0.500 ; transcribing|Transcribing... 100%|1.00 ; queued|Queued|0.00",
      "queued|Queued|0.475 ; cleaning_up|Finalizing transcript...|0.95 ; queued|Queued|0.00",
      "queued|Queued|0.500 ; done|Transcription complete.|1.00 ; queued|Queued|0.00",
      "decoding|Decoding audio...|0.500 ; done|Transcription complete.|1.00 ; decoding|Decoding audio...|0.00",
      "decoding|Decoding audio...|0.600 ; done|Transcription complete.|1.00 ; decoding|Decoding audio...|0.20",
      "transcribing|Transcribing...|0.500 ; done|Transcription complete.|1.00 ; transcribing|Transcribing...|0.00",
      "transcribing|Transcribing... 0%|0.500 ; done|Transcription complete.|1.00 ; transcribing|Transcribing... 0%|0.00",
      "transcribing|Transcribing... 50%|0.750 ; done|Transcription complete.|1.00 ; transcribing|Transcribing... 50%|0.50",
      "transcribing|Transcribing... 100%|1.000 ; done|Transcription complete.|1.00 ; transcribing|Transcribing... 100%|1.00",
      "cleaning_up|Finalizing transcript...|0.975 ; done|Transcription complete.|1.00 ; cleaning_up|Finalizing transcript...|0.95",
      "cleaning_up|Finalizing transcript...|1.000 ; done|Transcription complete.|1.00 ; done|Transcription complete.|1.00",
      "done|Completed.|1.000 ; done|Transcription complete.|1.00 ; done|Transcription complete.|1.00",
  };
  EXPECT_EQ(lines, want);
  EXPECT_EQ(Line(got), want.back());
  EXPECT_EQ(got.Succeeded, 2);
  ASSERT_TRUE(got.Files[0]->Result.has_value());
  EXPECT_EQ(got.Files[0]->Result->Text, "We run Kubernetes every day.");  // global, then Notes' rule
  EXPECT_EQ(got.Files[0]->Result->UsedMode, "Notes");
  // small is the configured global model; no override was given, so UsedOverride stays false.
  EXPECT_EQ(got.Files[0]->Result->Model, "small");
  EXPECT_FALSE(got.Files[0]->Result->UsedOverride);
}


TEST_F(BatchTest, Endings) {
  struct Case {
    const char* name;
    std::vector<bool> ok;  // per file: the recogniser answers, or fails
    std::string stage, message, error;
    std::int64_t succeeded, failed;
    // Any failed file stays at progress 0, which pulls the batch mean below one.
    bool progress_below_one;
  } cases[] = {
      {"second of three fails", {true, false, true}, "done", "Completed with 1 failure(s).", "",
       2, 1, true},
      {"all fail", {false, false}, "error", "All files failed.", "All files failed.", 0, 2, true},
      {"all succeed", {true}, "done", "Completed.", "", 1, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<FileSpec> specs;
    for (std::size_t i = 0; i < c.ok.size(); ++i) {
      if (c.ok[i]) {
        // The answer for file i is the i-th one queued, so failures land on the files marked
        // false.
        Answer("fine");
      } else {
        AnswerError("failed to process audio");
      }
      specs.push_back(Spec(Wav("f" + std::to_string(i) + ".wav")));
    }
    RecordingReporter rec;
    // A fresh service per case, replacing the one the fixture held from the previous case.
    const BatchStatus got = MakeService().Run(base::Context::Background(), "j", specs, rec.Fn());
    EXPECT_TRUE(got.Done);
    EXPECT_EQ(got.Stage, c.stage);
    EXPECT_EQ(got.Message, c.message);
    EXPECT_EQ(got.Error, c.error);
    EXPECT_EQ(got.Succeeded, c.succeeded);
    EXPECT_EQ(got.Failed, c.failed);
    EXPECT_EQ(got.Completed, c.succeeded + c.failed);
    EXPECT_EQ(got.Progress < 1.0, c.progress_below_one) << got.Progress;
    for (std::size_t i = 0; i < c.ok.size(); ++i) {
      if (c.ok[i]) continue;
      // A failed file keeps the progress it reached while transcribing.
      EXPECT_EQ(got.Files[i]->Stage, "error");
      EXPECT_DOUBLE_EQ(got.Files[i]->Progress, 0.0);
      // A failed file carries no message, so its JSON has an error key but no message key.
      EXPECT_EQ(got.Files[i]->Message, "");
      EXPECT_FALSE(got.Files[i]->Result.has_value());
      // The file error wraps the recogniser's text, so only a substring is checked.
      EXPECT_NE(got.Files[i]->Error.find("failed to process audio"), std::string::npos)
          << got.Files[i]->Error;
    }
    // The last report equals the returned status, so a reporter sees the final state.
    EXPECT_EQ(Line(rec.reports().back()), Line(got));
    EXPECT_EQ(bridge_.live_models(), 0);  // every handle was given back
  }
}

TEST_F(BatchTest, NoFiles) {
  RecordingReporter rec;
  const BatchStatus got = MakeService().Run(base::Context::Background(), "j", {}, rec.Fn());
  // With no files Run reports only once, while still queued, and then finishes done with Total 0.
  ASSERT_EQ(rec.reports().size(), 1u);
  EXPECT_EQ(rec.reports()[0].Stage, "queued");
  EXPECT_EQ(got.Stage, "done");
  EXPECT_TRUE(got.Done);
  EXPECT_EQ(got.Message, "No supported media files found.");
  EXPECT_EQ(got.Total, 0);
  auto text = base::json::Marshal(got.ToJSON());
  ASSERT_TRUE(text.ok());
  // An empty file list is written as []; null appears only for statuses with NullFiles set.
  EXPECT_NE(text->find("\"files\":[]"), std::string::npos) << *text;
  // No file was transcribed, so no completion notification or haptic is sent.
  EXPECT_TRUE(notifications().empty());
  EXPECT_TRUE(haptics().empty());
}

TEST_F(BatchTest, CancelledBeforeTheFirstFile) {
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  // The context is cancelled before Run starts, so no file is begun.
  cancel();
  // An empty Reporter is accepted here.
  const BatchStatus got = MakeService().Run(ctx, "j", {Spec(Wav("a.wav")), Spec(Wav("b.wav"))}, {});
  EXPECT_EQ(got.Stage, "error");
  EXPECT_EQ(got.Error, "context canceled");
  EXPECT_EQ(got.Message, "context canceled");
  EXPECT_TRUE(got.Done);
  // Every file is still listed, in its initial queued stage.
  for (const auto& f : got.Files) EXPECT_EQ(f->Stage, "queued");
  // The recogniser was never called.
  EXPECT_TRUE(bridge_.runs().empty());
  EXPECT_TRUE(notifications().empty());
  EXPECT_TRUE(haptics().empty());
}

TEST_F(BatchTest, FileErrorTexts) {
  const std::string wav = Wav("a.wav");
  // 0.05 s at 16 kHz is 800 samples, too short for the service to transcribe.
  const std::string short_wav = Wav("short.wav", 0.05);
  mode::Mode spanish;
  spanish.name = "Spanish";
  spanish.language = "es";
  // The expected incompatible-mode text is produced by the models package rather than written out.
  const base::Error compat =
      models::CheckModeCompatibilityWithGlobal("distil-large-v3.5-q5_0", "en", spanish);
  // The conversion is true when the Error holds a failure, so this asserts the pairing really is
  // incompatible.
  ASSERT_TRUE(compat);
  // Which typed payload, if any, the file's error must carry.
  enum Payload { kNone, kNotInstalled, kIncompatible };
  struct Case {
    const char* name;
    std::string mode_ref, model, path;
    std::string want;
    Payload payload = kNone;
  } cases[] = {
      {"unknown mode", "nope", "", wav, "mode \"nope\" not found"},
      {"unknown model", "", "huge", wav, models::ValidIDsError("huge").message()},
      {"model not installed", "", "medium", wav,
       fmt::format("model \"medium\" is not installed at {}",
                   models::ResolvePath(cfg_->ModelsDir(), "medium")),
       kNotInstalled},
      {"incompatible mode", "Spanish", "distil-large-v3.5-q5_0", wav, compat.message(),
       kIncompatible},
      {"too short", "", "", short_wav, "audio too short to transcribe"},
  };
  // The distil model has no file under the models directory, yet its case expects the
  // compatibility error, so compatibility is checked before installation.
  Service& svc = MakeService();
  for (const auto& c : cases) {
    FileSpec s = Spec(c.path);
    // An empty ModeRef or ModelOverride leaves the configured mode or model in place.
    s.ModeRef = c.mode_ref;
    s.ModelOverride = c.model;
    const BatchStatus got = svc.Run(base::Context::Background(), "j", {s}, {});
    ASSERT_EQ(got.Files.size(), 1u);
    EXPECT_EQ(got.Files[0]->Error, c.want) << c.name;
    // The failure itself stays beside its text, typed payload included.
    const base::Error& err = got.Files[0]->Err;
    EXPECT_EQ(err.message(), c.want) << c.name;
    // base::As gives the typed payload or null, so each case must carry exactly the payload it
    // names and no other.
    EXPECT_EQ(base::As<transcribe::ModelNotInstalledError>(err) != nullptr,
              c.payload == kNotInstalled)
        << c.name;
    EXPECT_EQ(base::As<models::ModeCompatibilityError>(err) != nullptr, c.payload == kIncompatible)
        << c.name;
  }
  // Every case fails before recognition, so the recogniser recorded no runs.
  EXPECT_TRUE(bridge_.runs().empty());
}

TEST_F(BatchTest, CleanupDecisionFollowsTheFormats) {
  // Every call returns the same text, so the final Text shows whether clean-up ran.
  auto client = std::make_shared<CountingProcessor>("Cleaned text.");
  // This one scripted answer serves all three runs below.
  Answer("we run k8s daily");
  RecordingReporter rec;
  Service& svc = MakeService();
  svc.SetLLMConfig(client, "Fix it.", "fake", "m1");
  struct Case {
    std::vector<std::string> formats;
    std::optional<bool> enable;
    int calls;
    std::string message;
  } cases[] = {
      {{"srt"}, std::nullopt, 0, "Finalizing transcript..."},
      {{"srt,json"}, std::nullopt, 1, "Applying cleanup..."},
      {{"md"}, false, 0, "Finalizing transcript..."},
  };
  for (const auto& c : cases) {
    // The client is shared across cases, so the difference gives this case's calls.
    const int before = client->calls();
    FileSpec s = Spec(Wav("c.wav"));
    // The second case passes srt,json as one string; it still counts as a JSON request and
    // triggers clean-up.
    s.ExportFormats = c.formats;
    // md alone does call clean-up elsewhere in this file, so the third case shows that false turns
    // it off.
    s.EnableLLM = c.enable;
    // Exports go under out, which the JSON check after the loop reads.
    s.OutputDir = data_ + "/out";
    RecordingReporter r;
    const BatchStatus got = svc.Run(base::Context::Background(), "j", {s}, r.Fn());
    ASSERT_EQ(got.Succeeded, 1) << got.Files[0]->Error;
    EXPECT_EQ(client->calls() - before, c.calls) << c.formats[0];
    bool saw = false;
    // The cleaning_up message shows which path was taken: Applying cleanup... with a clean-up
    // call, Finalizing transcript... without one.
    for (const auto& rep : r.reports()) saw |= rep.Files[0]->Stage == "cleaning_up" &&
                                              rep.Files[0]->Message == c.message;
    EXPECT_TRUE(saw) << c.formats[0];
    // Without clean-up, Text is the replaced and normalised transcript.
    EXPECT_EQ(got.Files[0]->Result->Text,
              c.calls ? "Cleaned text." : "We run Kubernetes every day.");
  }
  // The JSON segments carry the replacements, not the clean-up.
  const std::string json = talvor::testing::ReadAll(data_ + "/out/c.json");
  auto doc = base::json::Value::parse(json, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << json;
  ASSERT_EQ(doc["segments"].size(), 1u);
  // Segment text has both replacement rules but not the capitalisation and final period that Text
  // gets.
  EXPECT_EQ(doc["segments"][0]["text"], "we run Kubernetes every day");
  EXPECT_EQ(doc["processed_text"], "Cleaned text.");
}

TEST_F(BatchTest, HistoryEntries) {
  Answer("stored text");
  int changed = 0;
  Service& svc = MakeService();
  // Counts history-change callbacks.
  svc.SetHistoryChangedFunc([&] { ++changed; });

  FileSpec kept = Spec(Wav("kept.wav"));
  // This ingestion metadata must come back unchanged on the stored entry.
  kept.Ingestion = {"run-1", "job-7", "manual_batch", "/src/kept.wav", "wf-1", 0};
  FileSpec unsaved = Spec(Wav("unsaved.wav"));
  // This file is exported but not stored.
  unsaved.SaveHistory = false;
  unsaved.ExportFormats = {"srt"};
  const BatchStatus got = svc.Run(base::Context::Background(), "j", {kept, unsaved}, {});
  ASSERT_EQ(got.Succeeded, 2);
  // One callback for the one stored file.
  EXPECT_EQ(changed, 1);
  // With no OutputDir, exports land beside the source file in media.
  EXPECT_FALSE(talvor::testing::ReadAll(data_ + "/media/unsaved.srt").empty());
  auto recent = hist_->Recent(10);
  ASSERT_TRUE(recent.ok()) << recent.error().message();
  ASSERT_EQ(recent->size(), 1u);
  const history::Entry& e = recent->front();
  EXPECT_EQ(e.source, "transcribe");
  EXPECT_EQ(e.ingestion, kept.Ingestion);
  EXPECT_EQ(e.processed_text, "Stored text");
  EXPECT_EQ(e.mode_id, "notes");
  // Notes has language global in the config, so the entry takes the top-level en.
  EXPECT_EQ(e.language, "en");
}

TEST_F(BatchTest, FailingStoreFailsTheFileAndKeepsItsExports) {
  Answer("text");
  int changed = 0;
  Service& svc = MakeService();
  svc.SetHistoryChangedFunc([&] { ++changed; });
  // Closing the log makes the store step fail for this run.
  ASSERT_TRUE(hist_->Close().ok());
  FileSpec s = Spec(Wav("a.wav"));
  s.ExportFormats = {"srt", "md"};
  const BatchStatus got = svc.Run(base::Context::Background(), "j", {s}, {});
  EXPECT_EQ(got.Failed, 1);
  EXPECT_NE(got.Files[0]->Error, "");
  // The change callback fires only after a successful store.
  EXPECT_EQ(changed, 0);
  // Both exports exist, so they are written before the store is attempted and are not removed when
  // it fails.
  EXPECT_FALSE(talvor::testing::ReadAll(data_ + "/media/a.srt").empty());
  EXPECT_FALSE(talvor::testing::ReadAll(data_ + "/media/a.md").empty());
}

TEST_F(BatchTest, LLMSettingsAreReadOncePerFileAndRepeatedPercentagesMakeNoUpdate) {
  // Percentages 50, 50, 100: the repeated 50 must produce one report, not two.
  Answer("first", {50, 50, 100});
  Answer("second", {50, 50, 100});
  auto one = std::make_shared<CountingProcessor>("From one.");
  auto two = std::make_shared<CountingProcessor>("From two.");
  Service& svc = MakeService();
  svc.SetLLMConfig(one, "p", "fake", "m");
  bool swapped = false;
  RecordingReporter rec;
  auto record = rec.Fn();
  // Runs inside Run's reporting, so SetLLMConfig is called while the batch is still in progress.
  Reporter reporter = [&](const BatchStatus& s) {
    record(s);
    // While the first file transcribes, the settings change: only the next file sees them.
    if (!swapped && s.Files[0]->Stage == "transcribing") {
      swapped = true;
      svc.SetLLMConfig(two, "p", "fake", "m");
    }
  };
  FileSpec a = Spec(Wav("a.wav"));
  a.ExportFormats = {"md"};
  FileSpec b = Spec(Wav("b.wav"));
  b.ExportFormats = {"md"};
  const BatchStatus got = svc.Run(base::Context::Background(), "j", {a, b}, reporter);
  ASSERT_EQ(got.Succeeded, 2);
  // The first file keeps the processor it read before the swap.
  EXPECT_EQ(got.Files[0]->Result->Text, "From one.");
  EXPECT_EQ(got.Files[1]->Result->Text, "From two.");
  int fifty = 0;
  // Counts the reports whose first file shows 50%.
  for (const auto& r : rec.reports()) fifty += r.Files[0]->Message == "Transcribing... 50%";
  EXPECT_EQ(fifty, 1);
}

TEST_F(BatchTest, ReplayUsesTheRecordedRulesAndKeepsTheLLMOnlyForDocuments) {
  Answer("hello world");
  auto client = std::make_shared<CountingProcessor>("Cleaned.");
  Service& svc = MakeService();
  svc.SetLLMConfig(client, "p", "fake", "m");
  ReplaySpec replay;
  replay.OriginalEntry.id = 5;
  // The original run had clean-up on; the replay honours it only for formats that use clean-up.
  replay.OriginalEntry.llm_enabled = true;
  replay.OriginalModeSnapshot.mode_id = "notes";
  replay.OriginalModeSnapshot.mode_name = "Notes";
  replay.OriginalModeSnapshot.language = "en";
  // The recorded snapshot brings its own global rule, hello to goodbye, which the current config
  // lacks.
  replay.OriginalReplacementSnapshot.global_replacements = {{"hello", "goodbye", false}};
  FileSpec s = Spec(Wav("r.wav"));
  s.Replay = replay;
  s.ExportFormats = {"srt"};
  s.OutputDir = data_ + "/out";
  BatchStatus got = svc.Run(base::Context::Background(), "j", {s}, {});
  ASSERT_EQ(got.Succeeded, 1) << got.Files[0]->Error;
  EXPECT_EQ(got.Files[0]->Result->Text, "goodbye world");  // To as written, after normalising
  // An srt-only replay makes no clean-up call despite llm_enabled on the entry.
  EXPECT_EQ(client->calls(), 0);
  EXPECT_NE(talvor::testing::ReadAll(data_ + "/out/r.srt").find("goodbye world"), std::string::npos);

  Answer("hello world");
  s.ExportFormats = {"json"};
  // With json requested, the recorded llm_enabled leads to one clean-up call.
  got = svc.Run(base::Context::Background(), "j", {s}, {});
  ASSERT_EQ(got.Succeeded, 1) << got.Files[0]->Error;
  EXPECT_EQ(got.Files[0]->Result->Text, "Cleaned.");
  EXPECT_EQ(client->calls(), 1);

  // An unrecognised mode_source fails the file with an error naming it; no answer is queued for
  // this run.
  s.Replay->Selectors.mode_source = "bogus";
  got = svc.Run(base::Context::Background(), "j", {s}, {});
  EXPECT_EQ(got.Files[0]->Error, "invalid mode source \"bogus\"");
}

TEST(BatchCompletionBodyTest, Table) {
  // Builds a finished file; a non-empty error marks it failed.
  auto file = [](std::string name, std::string error, std::string path = "/x/clip.wav") {
    auto f = std::make_shared<FileStatus>();
    f->Name = std::move(name);
    f->Path = std::move(path);
    f->Done = true;
    f->Error = std::move(error);
    return FileStatusPtr(f);
  };
  auto status = [](std::vector<FileStatusPtr> files) {
    BatchStatus s;
    // Counts each file as succeeded or failed by whether its error is empty.
    for (const auto& f : files) (f->Error.empty() ? s.Succeeded : s.Failed)++;
    s.Files = std::move(files);
    return s;
  };
  struct Case {
    BatchStatus status;
    std::string want;
  } cases[] = {
      {status({file("talk.m4a", "")}), "talk.m4a transcribed"},
      {status({file(" ", "")}), "clip.wav transcribed"},
      {status({file("talk.m4a", "boom")}), "talk.m4a failed: boom"},
      {status({file("a", ""), file("b", "")}), "2 files transcribed"},
      {status({file("a", ""), file("b", "x"), file("c", "")}), "2 files transcribed with 1 failure(s)"},
      {status({file("a", "x"), file("b", "y")}), "2 files failed"},
  };
  // A single file gives its name and outcome, and a blank name falls back to its path's base name,
  // clip.wav. Several files give counts: failures are appended, or only the failed count is given
  // when none succeeded.
  for (const auto& c : cases) EXPECT_EQ(batchCompletionBody(c.status), c.want);
}

TEST_F(BatchTest, NotificationAndHapticOnlyForManualBatches) {
  Answer("hello");
  Service& svc = MakeService();
  FileSpec manual = Spec(Wav("talk.wav"));
  manual.DisplayName = "Talk";
  // A manual batch notifies with the display name and plays one haptic.
  svc.Run(base::Context::Background(), "j", {manual}, {});
  EXPECT_EQ(notifications(), std::vector<std::string>{"Talvor|Talk transcribed"});
  EXPECT_EQ(haptics(), std::vector<haptic::Kind>{1});

  FileSpec watched = Spec(Wav("w.wav"));
  // A watched-folder file gets neither, so both counts stay at one from the first run.
  watched.Ingestion.ingestion_kind = "watched_folder_event";
  svc.Run(base::Context::Background(), "j", {watched}, {});
  EXPECT_EQ(notifications().size(), 1u);
  EXPECT_EQ(haptics().size(), 1u);
}

TEST_F(BatchTest, GoldenStatus) {
  Answer("hello there");
  AnswerError("failed to process audio");
  Service& svc = MakeService();
  FileSpec ok = Spec(Wav("ok.wav"));
  // The JSON shows this ID trimmed to first. The second file, given no ID, gets file-2 from its
  // one-based position.
  ok.ID = " first ";
  ok.ExportFormats = {"srt"};
  ok.OutputDir = data_ + "/out";
  FileSpec bad = Spec(Wav("bad.wav"));
  const BatchStatus got = svc.Run(base::Context::Background(), "job-9", {ok, bad}, {});
  auto text = base::json::Marshal(got.ToJSON());
  ASSERT_TRUE(text.ok());
  // The fake clock does not move during the run, so every start and finish time is this one
  // string.
  const std::string t = FormatStatusTime(clock_.Now());
  // Batch progress 0.5 is the mean of 1 and 0. The failed file has no message or result keys, and
  // the result lists the srt artifact under out.
  const std::string want = fmt::format(
      R"({{"job_id":"job-9","stage":"done","progress":0.5,"message":"Completed with 1 failure(s).",)"
      R"("total":2,"completed":2,"succeeded":1,"failed":1,"done":true,"files":[)"
      R"({{"id":"first","path":"{0}/media/ok.wav","name":"ok.wav","stage":"done","progress":1,)"
      R"("message":"Transcription complete.","done":true,"result":{{"text":"Hello there",)"
      R"("mode":"Notes","model":"small","used_override":false,"artifacts":[{{"format":"srt",)"
      R"("path":"{0}/out/ok.srt"}}]}},"started_at":"{1}","finished_at":"{1}"}},)"
      R"({{"id":"file-2","path":"{0}/media/bad.wav","name":"bad.wav","stage":"error","progress":0,)"
      R"("done":true,"error":"{2}","started_at":"{1}","finished_at":"{1}"}}],)"
      R"("started_at":"{1}","finished_at":"{1}"}})",
      data_, t, got.Files[1]->Error);
  EXPECT_EQ(*text, want);
}

TEST(StatusTimeTest, LocalRFC3339WithSeconds) {
  // The half-second fraction is dropped: the output equals the same time with zero nanoseconds.
  const std::string t = FormatStatusTime(base::Date(2026, 3, 1, 9, 15, 7, 500000000, base::Location::kUTC));
  EXPECT_EQ(t, base::Date(2026, 3, 1, 9, 15, 7, 0, base::Location::kUTC).Local().Format(base::kRFC3339));
  EXPECT_EQ(t.find('.'), std::string::npos);
  // Characters 17 and 18 hold the seconds in the date-time layout.
  EXPECT_EQ(t.substr(17, 2), "07");
}

TEST(BuildSpecsTest, FieldByField) {
  // The second and third display names are padded or blank, to check trimming and fallback.
  const std::vector<ExpandedInput> inputs = {{"/in/a.wav", "a.wav"}, {"/in/sub/b.mp3", " sub/b.mp3 "},
                                             {"/in/c.wav", " "}};
  const history::IngestionMetadata ing{"run", "", "manual_batch", "", "", 0};
  // The output directory has surrounding spaces, which the specs drop.
  const auto specs = BuildSpecsFromExpandedInputs(inputs, "Notes", "small", " /out ", {"srt", "md"},
                                                  false, std::nullopt, "transcribe", ing);
  ASSERT_EQ(specs.size(), 3u);
  // IDs are file- plus the one-based position.
  EXPECT_EQ(specs[1].ID, "file-2");
  EXPECT_EQ(specs[1].Path, "/in/sub/b.mp3");
  EXPECT_EQ(specs[1].DisplayName, "sub/b.mp3");
  // The relative output path is kept exactly, spaces included, unlike DisplayName.
  EXPECT_EQ(specs[1].OutputRelativePath, " sub/b.mp3 ");
  // A blank display name falls back to the base name of the path.
  EXPECT_EQ(specs[2].DisplayName, "c.wav");
  for (const auto& s : specs) {
    EXPECT_EQ(s.ModeRef, "Notes");
    EXPECT_EQ(s.ModelOverride, "small");
    EXPECT_EQ(s.OutputDir, "/out");
    EXPECT_EQ(s.ExportFormats, (std::vector<std::string>{"srt", "md"}));
    // The false passed for history saving stays an explicit false.
    EXPECT_EQ(s.SaveHistory, std::optional<bool>(false));
    // std::nullopt for clean-up stays unset.
    EXPECT_FALSE(s.EnableLLM.has_value());
    EXPECT_EQ(s.Source, "transcribe");
    EXPECT_EQ(s.Ingestion, ing);
    EXPECT_FALSE(s.Replay.has_value());
  }
}

}  // namespace
}  // namespace talvor::filebatch
