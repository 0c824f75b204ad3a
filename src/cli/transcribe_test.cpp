// The transcribe command through the real binary, with the scripted recogniser and the
// recorded clipboard, notification and haptic layers of the test-hook build.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/filepath.h"
#include "base/quote.h"
#include "base/strings.h"
#include "config/datadir.h"
#include "testing/binary_history.h"
#include "testing/files.h"
#include "testing/run_talvor.h"
#include "testing/source_path.h"
#include "testing/temp_home.h"
#include "testing/wav.h"

namespace talvor::cli {
namespace {

namespace fs = std::filesystem;
using base::filepath::Join;
using testing::ReadAll;
using testing::RunResult;
using testing::WriteAll;

// Splits on '\n' and drops the newlines. A trailing newline adds no empty last line, but inner
// empty lines are kept: "a\n\nb\n" gives "a", "", "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

bool Contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

// Each search restarts one past the last match, so overlapping matches count: "aaa" holds "aa"
// twice.
size_t Count(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t pos = hay.find(needle); pos != std::string::npos; pos = hay.find(needle, pos + 1)) ++n;
  return n;
}

// Each test gets a temporary home with a models directory, a media directory for generated WAVs
// and a records directory. The test-hook layers of the binary log clipboard, haptic and
// notification calls there as JSON lines, one file per layer.
class TranscribeBinaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef TALVOR_TEST_HOOKS
    // The tests rely on the TALVOR_TEST_* variables that only a test-hook build of the binary
    // reads.
    GTEST_SKIP() << "the binary of this build has no test hooks";
#endif
    home_ = testing::TempHome();
    auto models = config::DefaultModelsDir();
    ASSERT_TRUE(models);
    fs::create_directories(*models);
    WriteAll(Join(*models, "ggml-small.bin"), "ggml");  // the scripted recogniser loads anything
    media_ = Join(home_, "media");
    records_ = Join(home_, "records");
    fs::create_directories(media_);
    fs::create_directories(records_);
    // The default script has one answer: a single segment from 0 to 150 with the text " Hello
    // there.".
    Answers(R"({"answers": [{"segments": [{"t0": 0, "t1": 150, "text": " Hello there."}]}]})");
  }

  void Answers(const std::string& json) { WriteAll(Join(home_, "answers.json"), json); }

  std::string Wav(const std::string& name) {
    const std::string path = Join(media_, name);
    // The file holds one second of silence: 16000 zero samples at 16 kHz, mono.
    WriteAll(path, testing::Wav16(std::vector<int16_t>(16000, 0), 16000, 1));
    return path;
  }

  // Prepends the subcommand and points the binary at this test's answers file and records
  // directory.
  RunResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), "transcribe");
    testing::RunOptions opts;
    opts.env = {{"TALVOR_TEST_RECOGNISER", Join(home_, "answers.json")}, {"TALVOR_TEST_RECORD_DIR", records_}};
    return testing::RunTalvor(args, opts);
  }

  std::vector<std::string> Records(const std::string& layer) { return Lines(ReadAll(Join(records_, layer + ".jsonl"))); }

  // Returns an empty string when the default data directory cannot be resolved.
  std::string DataDir() {
    auto dir = config::DefaultDataDir();
    return dir ? *dir : "";
  }

  std::string home_, media_, records_;
};

TEST_F(TranscribeBinaryTest, NoPathPrintsTheUsage) {
  RunResult r = Run({});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with(
      "usage: talvor transcribe <file|folder>... [--mode <name>] [--model <id>] [--out-dir <path>] [--format <fmt>] "
      "[--llm <on|off>] [--no-history] [--no-llm] [--config <path>]\n"
      "note: LLM cleanup is only applied when JSON or Markdown export is selected\n"
      "\nSupported formats: WAV, AIFF (native); MP3, M4A, MP4, MOV, M4V, AAC, FLAC (AVFoundation); OGG, Opus, "
      "WebM, MKV (requires ffmpeg)\n"))
      << r.err;
  for (const char* help : {"mode to use (default: current active mode)", "do not save this batch to transcription history",
                           "path to config.yaml (default: ~/Library/Application Support/Talvor/config.yaml)"}) {
    EXPECT_TRUE(Contains(r.err, help)) << help;
  }
}

// Flag errors exit with 2, with the usage first and the error last, and --help exits with 0. A
// single-dash long flag such as -config is read as shorthand letters, and 'c' is unknown.
TEST_F(TranscribeBinaryTest, FlagErrorsAndHelp) {
  RunResult bad = Run({"--nope", "a.wav"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_TRUE(bad.err.starts_with("usage: talvor transcribe")) << bad.err;
  EXPECT_TRUE(bad.err.ends_with("\nunknown flag: --nope\n")) << bad.err;
  RunResult help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.err.starts_with("usage: talvor transcribe")) << help.err;
  RunResult shorthand = Run({"-config", "x"});
  EXPECT_EQ(shorthand.status, 2);
  EXPECT_TRUE(shorthand.err.ends_with("unknown shorthand flag: 'c' in -config\n")) << shorthand.err;
}

// Input expansion runs before the --llm value is checked. A missing file is reported by its path
// without any mention of --llm, and only a real WAV gets as far as the --llm error. The clipboard
// is never written.
TEST_F(TranscribeBinaryTest, InputErrorsComeBeforeTheLLMValue) {
  WriteAll(Join(media_, "notes.txt"), "x");
  RunResult none = Run({media_, media_});
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(none.err.ends_with("error: no supported media files found\n")) << none.err;

  RunResult missing = Run({Join(media_, "gone.wav"), "--llm", "yes"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(Contains(missing.err, "error: ")) << missing.err;
  EXPECT_TRUE(Contains(missing.err, "gone.wav")) << missing.err;
  EXPECT_FALSE(Contains(missing.err, "--llm")) << missing.err;

  RunResult bad_llm = Run({Wav("a.wav"), "--llm", "yes"});
  EXPECT_EQ(bad_llm.status, 1);
  EXPECT_TRUE(bad_llm.err.ends_with("error: --llm must be on or off\n")) << bad_llm.err;
  EXPECT_FALSE(fs::exists(Join(records_, "clipboard.jsonl")));
}

TEST_F(TranscribeBinaryTest, LLMNoteOnlyWhenAskedForAndUnusable) {
  const std::string a = Wav("a.wav");
  const std::string note = "note: ignoring --llm on because cleanup is only available with --format json or --format md\n";
  struct Case {
    std::vector<std::string> args;
    size_t notes;
  };
  // The note appears only for an explicit --llm on with an export that cannot carry cleanup.
  // Adding --no-llm, leaving --llm out, giving OFF or choosing a JSON export all stay quiet.
  const Case cases[] = {
      {{a, "--llm", "on", "--format", "srt", "--no-history"}, 1},
      {{a, "--llm", " ON ", "--format", "srt", "--no-llm", "--no-history"}, 0},
      {{a, "--format", "srt", "--no-history"}, 0},
      {{a, "--llm", "OFF", "--format", "srt", "--no-history"}, 0},
      {{a, "--llm", "on", "--format", "json", "--no-history"}, 0},
  };
  for (const Case& c : cases) {
    RunResult r = Run(c.args);
    SCOPED_TRACE(base::Join(c.args, " "));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Count(r.err, note), c.notes) << r.err;
  }
}

TEST_F(TranscribeBinaryTest, OneOfTwoFailingPrintsTheOtherAndSucceeds) {
  // The second answer is an error, so b.wav fails. The status stays 0, only a.wav's text is
  // printed and copied, and one history entry is written.
  Answers(R"({"answers": [{"segments": [{"t0": 0, "t1": 150, "text": " Hello there."}]},
                          {"error": "failed to process audio"}]})");
  RunResult r = Run({Wav("a.wav"), Wav("b.wav")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Hello there.\n");
  EXPECT_TRUE(Contains(r.err, "failed: b.wav: ")) << r.err;
  EXPECT_TRUE(Contains(r.err, "failed to process audio")) << r.err;
  const auto clips = Records("clipboard");
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_EQ(clips[0], R"({"text":"Hello there.","local_only":true})");
  EXPECT_EQ(testing::BinaryHistoryCount(DataDir()), 1) << "one entry for the file that succeeded";
}

TEST_F(TranscribeBinaryTest, AllFailingIsAnErrorAndLeavesTheClipboard) {
  // When every file fails, the command returns before the per-file listing, so no "failed:" lines
  // appear, only the batch error.
  Answers(R"({"answers": [{"error": "failed to process audio"}]})");
  RunResult r = Run({Wav("a.wav"), Wav("b.wav")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.ends_with("error: All files failed.\n")) << r.err;
  EXPECT_FALSE(Contains(r.err, "failed: ")) << r.err;
  EXPECT_TRUE(Records("clipboard").empty());
}

TEST_F(TranscribeBinaryTest, TwoEmptyTranscriptsStillPrintTheSeparator) {
  // The recogniser heard a word that a replacement then removes: the file succeeds with an
  // empty text.
  const std::string data = DataDir();
  fs::create_directories(data);
  // Replacing "hush" with an empty string leaves each transcript empty although the file succeeds.
  WriteAll(Join(data, "config.yaml"), "replacements:\n  - from: hush\n    to: \"\"\n");
  Answers(R"({"answers": [{"segments": [{"t0": 0, "t1": 100, "text": " hush"}]}]})");
  RunResult r = Run({Wav("a.wav"), Wav("b.wav"), "--no-history"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The output is two empty texts joined by the separator, plus the final newline.
  EXPECT_EQ(r.out, "\n\n\n");
  EXPECT_EQ(Records("clipboard").size(), 1u);

  // A single empty transcript leaves the joined text empty. Nothing is printed, and the clipboard
  // record count stays at 1 from the earlier run.
  RunResult one = Run({Wav("c.wav"), "--no-history"});
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out, "");
  EXPECT_EQ(Records("clipboard").size(), 1u) << "an empty transcript leaves the clipboard alone";
}

TEST_F(TranscribeBinaryTest, ProgressLineBytes) {
  // The answer reports 50% progress once before the stage changes.
  Answers(R"({"answers": [{"segments": [{"t0": 0, "t1": 150, "text": " Hi."}], "progress": [50]}]})");
  RunResult r = Run({Wav("a.wav"), "--no-history"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The bar redraws in place; the next stage line starts on a line of its own.
  const std::string bar = "\rtranscribing a.wav [############------------]  50%\n";
  const size_t at = r.err.find(bar);
  ASSERT_NE(at, std::string::npos) << base::Quote(r.err);
  EXPECT_EQ(Count(r.err, "50%"), 1u) << base::Quote(r.err);
  EXPECT_TRUE(r.err.ends_with("Transcription complete. (a.wav)\n")) << base::Quote(r.err);
  // No carriage return after the bar shows the reporter has moved to a fresh line for the next
  // stage.
  EXPECT_EQ(r.err.find('\r', at + 1), std::string::npos) << "no progress line after the stage change";
}

TEST_F(TranscribeBinaryTest, JsonAndMarkdownExportsMatchTheGoldenFiles) {
  const std::string a = Wav("talk.wav");
  const std::string out = Join(home_, "exports");
  RunResult r = Run({a, "--format", "json,md", "--out-dir", out, "--no-history"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testing::ListDir(out), (std::vector<std::string>{"talk.json", "talk.md"}));
  const std::string golden = Join(testing::SourceDirOf(__FILE__), "testdata");
  std::string json = ReadAll(Join(golden, "talk.json"));
  // The golden JSON holds {{SOURCE}} in place of the absolute path of the generated WAV, which
  // differs with each temporary home.
  json = base::ReplaceAll(json, "{{SOURCE}}", a);
  EXPECT_EQ(ReadAll(Join(out, "talk.json")), json);
  EXPECT_EQ(ReadAll(Join(out, "talk.md")), ReadAll(Join(golden, "talk.md")));
}

// With --no-history, the damaged file stays byte for byte and no -wal file appears, which shows
// history::Open never ran.
TEST_F(TranscribeBinaryTest, NoHistoryNeverOpensADamagedDatabase) {
  const std::string data = DataDir();
  fs::create_directories(data);
  const std::string db = Join(data, "history.db");
  const std::string damaged = "this is not a database, and must stay as it is\n";
  WriteAll(db, damaged);
  RunResult r = Run({Wav("a.wav"), "--no-history"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Hello there.\n");
  EXPECT_FALSE(Contains(r.err, "history")) << r.err;
  EXPECT_EQ(ReadAll(db), damaged);
  EXPECT_FALSE(fs::exists(db + "-wal"));
}

// Without --no-history the open fails, the warning is printed and the transcription still
// succeeds, with the damaged file left as it was.
TEST_F(TranscribeBinaryTest, UnopenableHistoryWarnsAndGoesOn) {
  const std::string data = DataDir();
  fs::create_directories(data);
  const std::string db = Join(data, "history.db");
  const std::string damaged = "this is not a database, and must stay as it is\n";
  WriteAll(db, damaged);
  RunResult r = Run({Wav("a.wav")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Hello there.\n");
  EXPECT_TRUE(Contains(r.err, "warning: history unavailable; transcripts will not be saved: ")) << r.err;
  EXPECT_EQ(ReadAll(db), damaged) << "a failed open never replaces the file";
}

// An unparseable config.yaml falls back to defaults. The fallback sentence must appear as a whole
// line, exactly one haptic is recorded and no notification is sent.
TEST_F(TranscribeBinaryTest, BrokenConfigFallsBackWithOneHapticAndNoNotification) {
  const std::string data = DataDir();
  fs::create_directories(data);
  WriteAll(Join(data, "config.yaml"), "modes: [unclosed\n  :: nonsense\n");
  RunResult r = Run({Wav("a.wav"), "--no-history"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Hello there.\n");
  // Dated log lines of the configuration's own notes may come too.
  const std::string sentence =
      "Your config.yaml is invalid and no last known good configuration was found. Talvor is using defaults. "
      "Fix the file or run `talvor config repair`.";
  bool found = false;
  for (const std::string& line : Lines(r.err)) found = found || line == sentence;
  EXPECT_TRUE(found) << r.err;
  EXPECT_EQ(Records("haptics").size(), 1u);
  EXPECT_TRUE(Records("notifications").empty());
}

// universal_clipboard: true in config.yaml turns local_only off in the clipboard record.
TEST_F(TranscribeBinaryTest, UniversalClipboardIsNotLocalOnly) {
  const std::string data = DataDir();
  fs::create_directories(data);
  WriteAll(Join(data, "config.yaml"), "universal_clipboard: true\n");
  RunResult r = Run({Wav("a.wav"), "--no-history"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto clips = Records("clipboard");
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_EQ(clips[0], R"({"text":"Hello there.","local_only":false})");
}

}  // namespace
}  // namespace talvor::cli
