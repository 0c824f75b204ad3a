/*
 * Tests uploadSpecs field by field, the transcribe function end to end over the batch fixture, and
 * the sentence table of formatSettingsTranscribeError. The fixture puts a real transcriber for
 * "small", running on the scripted recogniser bridge_, into the slot and installs a recording
 * notifier. RunUploads builds a fresh function on every run and counts both history callbacks and
 * progress reports. Answers are queued on bridge_ before a run.
 */
#include "app/upload_transcribe.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "app/transcriber_slot.h"
#include "base/main_queue.h"
#include "filebatch/service_test_fixture.h"
#include "models/compat.h"
#include "notify/notify.h"
#include "testing/recording_notifier.h"

namespace talvor::app {
namespace {

// The real batch service of the transcribe function over the batch fixture's configuration and
// history; the application's transcriber (on the scripted recogniser) sits in the slot.
class UploadTranscribeTest : public filebatch::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    // Built on bridge_, so this is the single load that bridge_.loads() counts when the service
    // reuses the slot.
    auto t = transcribe::Transcriber::New(models::ResolvePath(cfg_->ModelsDir(), "small"),
                                          base::kMinute, {&bridge_, nullptr});
    // An assertion in SetUp stops the test before any run uses a missing transcriber.
    ASSERT_TRUE(t.ok()) << t.error().message();
    slot_.Replace(std::shared_ptr<transcribe::RuntimeModel>(std::move(t).value()));
    // The notifier is process-wide, so TearDown must clear it after the pending deliveries have
    // run.
    notify::SetNotifier(&notifier_);
  }
  void TearDown() override {
    // Deliveries still queued hold a reference to this test's notifier.
    base::MainQueue::Shared().RunPending();
    notify::SetNotifier(nullptr);
    // Cases that already emptied the slot get nullptr back here and skip Close.
    if (auto t = slot_.Replace(nullptr)) t->Close();
    ServiceFixture::TearDown();
  }

  ui::TranscribeFunc Fn() {
    // A new function on every call means every run gets its own batch service.
    return buildTranscribeFn(*cfg_, slot_, hist_.get(), [this] { ++history_calls_; });
  }

  ui::JobOutcome RunUploads(const std::vector<ui::TranscribeUpload>& uploads,
                            const ui::TranscribeOptions& options = {}) {
    // Every status report increments reports_, which lets tests check progress was reported more
    // than once per file.
    return Fn()(uploads, options, [this](const filebatch::BatchStatus&) { ++reports_; });
  }

  TranscriberSlot slot_;
  talvor::testing::RecordingNotifier notifier_;
  int history_calls_ = 0;
  int reports_ = 0;
};

// A plain test with no fixture, because uploadSpecs runs nothing.
TEST(UploadSpecsTest, FieldByField) {
  ui::TranscribeOptions opts;
  opts.ModeName = " Notes ";
  opts.RequestedModel = " small";
  opts.OutputDir = "  /out/dir \n";
  opts.Formats = {"txt", "srt"};
  opts.SaveHistory = false;
  opts.EnableLLM = true;
  // The three uploads cover a padded name, a blank name that falls back to the path's base name,
  // and a plain name.
  const std::vector<ui::TranscribeUpload> uploads = {
      {"/tmp/up/1234-a.wav", " talk.wav "},
      {"/tmp/up/5678-b.m4a", " \t"},
      {"/tmp/up/9999-c.mp3", "c.mp3"},
  };
  const auto specs = uploadSpecs(uploads, opts);
  ASSERT_EQ(specs.size(), 3u);
  const char* want_ids[] = {"upload-1", "upload-2", "upload-3"};
  const char* want_names[] = {"talk.wav", "5678-b.m4a", "c.mp3"};
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const filebatch::FileSpec& s = specs[i];
    EXPECT_EQ(s.ID, want_ids[i]);
    EXPECT_EQ(s.Path, uploads[i].Path);
    EXPECT_EQ(s.DisplayName, want_names[i]);
    EXPECT_EQ(s.OutputRelativePath, want_names[i]);
    // The mode and model arrive untrimmed, while the output folder arrives trimmed.
    EXPECT_EQ(s.ModeRef, " Notes ");
    EXPECT_EQ(s.ModelOverride, " small");
    EXPECT_EQ(s.OutputDir, "/out/dir");
    EXPECT_EQ(s.ExportFormats, opts.Formats);
    EXPECT_EQ(s.SaveHistory, std::optional<bool>(false));
    EXPECT_EQ(s.EnableLLM, std::optional<bool>(true));
    EXPECT_EQ(s.Source, "transcribe");
    EXPECT_EQ(s.Ingestion.ingestion_kind, "manual_batch");
    // Uploads carry no source media path and no replay.
    EXPECT_TRUE(s.Ingestion.source_media_path.empty());
    EXPECT_FALSE(s.Replay.has_value());
  }
}

TEST_F(UploadTranscribeTest, UploadsRunInOrderOnTheApplicationsTranscriber) {
  Answer("first");
  Answer("second");
  Answer("third");
  ui::TranscribeOptions opts;
  opts.SaveHistory = true;
  // The second upload has an empty name, so its display name comes from "t2.wav".
  const auto out = RunUploads({{Wav("t1.wav"), "one.wav"}, {Wav("t2.wav"), ""},
                               {Wav("t3.wav"), "three.wav"}},
                              opts);
  ASSERT_FALSE(out.err) << out.err.message();
  // Checks that the id starts with "settings-" and that something follows the prefix.
  EXPECT_EQ(out.status.ID.rfind("settings-", 0), 0u) << out.status.ID;
  EXPECT_GT(out.status.ID.size(), std::string_view("settings-").size());
  EXPECT_EQ(out.status.Succeeded, 3);
  ASSERT_EQ(out.status.Files.size(), 3u);
  const char* ids[] = {"upload-1", "upload-2", "upload-3"};
  const char* names[] = {"one.wav", "t2.wav", "three.wav"};
  // The scripted answers come back capitalized, for example "first" becomes "First".
  const char* texts[] = {"First", "Second", "Third"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(out.status.Files[i]->ID, ids[i]);
    EXPECT_EQ(out.status.Files[i]->Name, names[i]);
    ASSERT_TRUE(out.status.Files[i]->Result.has_value());
    EXPECT_EQ(out.status.Files[i]->Result->Text, texts[i]);
  }
  // The loaded transcriber ran every file: the service loaded no model of its own.
  EXPECT_EQ(bridge_.runs().size(), 3u);
  // One load, the one from SetUp, shows the service loaded no model of its own.
  EXPECT_EQ(bridge_.loads(), 1);
  // history_changed runs once for the whole batch even though three files succeeded.
  EXPECT_EQ(history_calls_, 1);
  // More than three reports means more than one report per file.
  EXPECT_GT(reports_, 3);
  auto entries = hist_->Recent(10);
  ASSERT_TRUE(entries.ok());
  EXPECT_EQ(entries->size(), 3u);
  // The batch service notifies through the process's notifier.
  base::MainQueue::Shared().RunPending();
  // The batch service sends one notification for the whole batch.
  ASSERT_EQ(notifier_.deliveries().size(), 1u);
  EXPECT_EQ(notifier_.deliveries()[0].title, "Talvor");
}

TEST_F(UploadTranscribeTest, FormatsWithoutAnOutputFolderRunNothing) {
  // The answer is queued but never used, because the folder check returns before the service runs.
  Answer("never");
  ui::TranscribeOptions opts;
  opts.Formats = {"txt"};
  opts.OutputDir = " \t ";
  const auto out = RunUploads({{Wav("t1.wav"), "one.wav"}}, opts);
  EXPECT_EQ(out.err.message(),
            "choose an output folder before exporting files from Settings uploads");
  // An empty id shows that the batch never started.
  EXPECT_TRUE(out.status.ID.empty());
  EXPECT_TRUE(out.status.Files.empty());
  EXPECT_EQ(reports_, 0);
  EXPECT_TRUE(bridge_.runs().empty());
  EXPECT_EQ(history_calls_, 0);
}

TEST_F(UploadTranscribeTest, OneSuccessAmongFailuresIsNoError) {
  // The first file fails and the second succeeds.
  AnswerError("failed to process audio");
  Answer("kept");
  const auto out = RunUploads({{Wav("bad.wav"), ""}, {Wav("good.wav"), ""}});
  // One success is enough to suppress the error sentence.
  EXPECT_FALSE(out.err) << out.err.message();
  EXPECT_EQ(out.status.Failed, 1);
  EXPECT_EQ(out.status.Succeeded, 1);
  EXPECT_EQ(history_calls_, 1);
}

TEST_F(UploadTranscribeTest, EveryFileFailingGivesTheFirstFailuresSentence) {
  // Uploads' failures are typed where the model is the reason; the sentence follows the first
  // failed file.
  struct Case {
    const char* name;
    std::string model;
    bool short_first;  // a too-short file before one with no speech, or after it
    bool empty_slot;   // the configured model's file removed and nothing loaded
    std::string want;
  } cases[] = {
      {"not installed", "medium", false, false,
       "Medium isn’t installed yet. Download it first or choose a different model."},
      {"unknown model", "huge", false, false,
       "That model isn’t available. Choose another model and try again."},
      {"too short first", "", true, false,
       "Talvor couldn’t transcribe that file. Please try again."},
      {"no speech first", "", false, false, "No speech was detected in that file."},
      {"configured model missing", "", false, true,
       "Small isn’t installed yet. Download it first or choose a different model."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The counter is reset because all cases share one fixture.
    history_calls_ = 0;
    // This case is last in the table because it removes the "small" model file for the rest of the
    // test.
    if (c.empty_slot) {
      if (auto t = slot_.Replace(nullptr)) t->Close();
      std::filesystem::remove(models::ResolvePath(cfg_->ModelsDir(), "small"));
    }
    // A new silent answer is queued for each case.
    talvor::testing::ScriptedAnswer silent;  // no segments: nothing was said
    bridge_.AddAnswer(silent);
    const std::string quiet = Wav("quiet.wav");
    const std::string tiny = Wav("tiny.wav", 0.05);
    std::vector<ui::TranscribeUpload> uploads = {{quiet, ""}, {tiny, ""}};
    // Swapping puts the too-short file first, which changes which failure the sentence follows.
    if (c.short_first) std::swap(uploads[0], uploads[1]);
    ui::TranscribeOptions opts;
    // "medium" is not installed and "huge" is unknown; an empty request falls back to the
    // configured "small".
    opts.RequestedModel = c.model;
    const auto out = RunUploads(uploads, opts);
    EXPECT_EQ(out.err.message(), c.want);
    EXPECT_EQ(out.status.Failed, 2);
    // The batch-level text stays generic, while out.err carries the user sentence.
    EXPECT_EQ(out.status.Error, "All files failed.");
    EXPECT_EQ(history_calls_, 0);
  }
}

TEST(FormatSettingsTranscribeErrorTest, Table) {
  // The sentence names the error's "Distil", not the "tiny" passed as the model.
  const base::Error compat = base::Error::Typed(
      "mode \"Spanish\" is incompatible with Distil: English only",
      models::ModeCompatibilityError{"distil-x", "Distil", "Spanish", "English only"});
  const base::Error not_installed = base::Error::Typed(
      "model \"medium\" is not installed at /m", transcribe::ModelNotInstalledError{"medium", "/m"});
  struct Case {
    const char* name;
    base::Error err;
    std::string model;
    std::string want;
  } cases[] = {
      {"not installed", not_installed, "medium",
       "Medium isn’t installed yet. Download it first or choose a different model."},
      {"not installed, wrapped, unknown id", base::Wrap(not_installed, "load model:"), "my-model",
       "my-model isn’t installed yet. Download it first or choose a different model."},
      {"incompatible", base::Wrap(compat, "transcription:"), "tiny",
       "Distil can’t be used with the selected mode. Choose a different model or mode."},
      {"unknown model wins over load model", base::Error::New("unknown model x; load model: y"),
       "tiny", "That model isn’t available. Choose another model and try again."},
      {"no speech", base::Error::New("x: transcribe: no speech detected"), "tiny",
       "No speech was detected in that file."},
      {"ffmpeg", base::Error::New("formats that require ffmpeg"), "tiny",
       "That file format requires ffmpeg, which isn’t installed. Install it with `brew install "
       "ffmpeg` or use WAV, AIFF, MP3, M4A, MP4, MOV, AAC, or FLAC."},
      {"load model", base::Error::New("x: load model: bad file"), "tiny",
       "Talvor couldn’t load Tiny. Try again or choose a different model."},
      {"load model, unknown id", base::Error::New("load model: bad"), "custom-1",
       "Talvor couldn’t load custom-1. Try again or choose a different model."},
      {"transcription", base::Error::New("transcription: failed"), "tiny",
       "Talvor couldn’t transcribe that file. Try another file or model."},
      {"case matters", base::Error::New("Unknown Model, Load Model:"), "tiny",
       "Talvor couldn’t transcribe that file. Please try again."},
  };
  for (const auto& c : cases) {
    const base::Error got = formatSettingsTranscribeError(c.err, c.model);
    EXPECT_EQ(got.message(), c.want) << c.name;
    // Only the sentence: the failure it came from is not reachable.
    EXPECT_FALSE(base::Is(got, c.err)) << c.name;
    // The typed not-installed error is not reachable from the result, even when the input carried
    // it.
    EXPECT_EQ(base::As<transcribe::ModelNotInstalledError>(got), nullptr) << c.name;
  }
  // A default Error is nil, and nil in gives nil out.
  EXPECT_FALSE(formatSettingsTranscribeError({}, "tiny"));
}

}  // namespace
}  // namespace talvor::app
