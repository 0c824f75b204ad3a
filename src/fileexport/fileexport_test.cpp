/*
 * Tests the transcript export. A fixture writes all four formats for one request into a fresh
 * folder and compares them byte for byte with golden files in testdata/. External tools (ffprobe,
 * ffmpeg, Python) then read the files back to check cues, decoded texts and JSON key order. Table
 * tests pin down format-list normalizing, output-path building, timestamp formatting, cue
 * rendering and the JSON shape. The WriteAll tests cover failing requests and replacing an
 * existing export.
 */
#include "fileexport/fileexport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/json_decode.h"
#include "proc/runner.h"
#include "testing/files.h"
#include "testing/source_path.h"
#include "testing/temp_home.h"

namespace talvor::fileexport {
namespace {

using base::kMillisecond;
using transcribe::TranscriptSegment;

// The base folder for every file these tests create.
std::string Home() { return talvor::testing::TempHome(); }

// Builds a segment from millisecond times; Seg(1500, 2000, ...) spans 1.5 s to 2 s as
// base::Duration values.
TranscriptSegment Seg(int64_t start_ms, int64_t end_ms, std::string text) {
  return {start_ms * kMillisecond, end_ms * kMillisecond, std::move(text)};
}

// The request behind the golden files in testdata/.
ExportRequest TalkRequest(const std::string& dir) {
  ExportRequest req;
  req.SourcePath = dir + "/talk.m4a";
  // Two entries holding comma lists, spaces and upper case; NormalizeFormats turns them into json,
  // md, srt, vtt, the order in which the fixture expects the artifacts.
  req.Formats = {"md,srt", " VTT , json"};
  req.Text = "# Notes\n\nHello there. <b> & co";
  // Covers text that gets trimmed, a whitespace-only segment the renderers skip (so four cues, not
  // five), markup characters only WebVTT escapes, a multi-byte sequence that stays inside its line
  // because only '\n' splits lines, and a two-line text.
  req.Segments = {
      Seg(0, 1500, "  Hello there. "),
      Seg(1500, 2000, " \t "),
      Seg(3723004, 3725000, "<b> & co"),
      Seg(3725000, 3726500, "line\xE2\x80\xA8" "break"),
      Seg(3726500, 3728000, "first line\nsecond line"),
  };
  // The JSON document is filled separately from Segments; its own segment list and source path
  // need not match the request.
  JSONDocument& d = req.Document;
  d.SourcePath = "/media/talk.m4a";
  d.DurationMs = 3728000;
  d.Mode = "Default";
  d.Model = "small";
  d.LLMEnabled = true;
  d.LLMProvider = "ollama";
  d.LLMModel = "llama3.2";
  d.RawText = "hello there <b> & co";
  d.ReplacementText = "Hello there. <b> & co";
  d.ProcessedText = "Hello there. <b> & co\xE2\x80\xA8";
  d.Segments = {{0, 1500, "Hello there."}, {3723004, 3725000, "<b> & co"}};
  return req;
}

// An empty read fails the test, so an empty golden file cannot pass by matching an empty export.
std::string Golden(const std::string& name) {
  std::string got = talvor::testing::ReadAll(talvor::testing::SourceDirOf(__FILE__) + "/testdata/" + name);
  EXPECT_FALSE(got.empty()) << name;
  return got;
}

// Runs an external program with stdout and stderr captured separately; the tests read err, output
// and error_output from the result.
proc::Completion Tool(const std::string& command, std::vector<std::string> args) {
  proc::Invocation inv;
  inv.command = command;
  inv.args = std::move(args);
  inv.capture = proc::Capture::kSeparate;
  return proc::SystemRunner().Run(inv);
}

class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdir must succeed, so the folder is new and the listing check sees only what WriteAll made.
    ASSERT_EQ(::mkdir(dir_.c_str(), 0755), 0);
    auto got = WriteAll(TalkRequest(dir_));
    ASSERT_TRUE(got.ok()) << got.error().message();
    artifacts_ = std::move(got).value();
  }
  std::string dir_ = Home() + "/a";
  std::vector<Artifact> artifacts_;
};

TEST_F(ExportTest, GoldenFilesByteForByte) {
  // Artifacts come back in sorted format order, each beside the source with the extension
  // replaced.
  EXPECT_EQ(artifacts_, (std::vector<Artifact>{{"json", dir_ + "/talk.json"},
                                               {"md", dir_ + "/talk.md"},
                                               {"srt", dir_ + "/talk.srt"},
                                               {"vtt", dir_ + "/talk.vtt"}}));
  for (const char* name : {"talk.srt", "talk.vtt", "talk.json", "talk.md"}) {
    EXPECT_EQ(talvor::testing::ReadAll(dir_ + "/" + name), Golden(name)) << name;
    // 0644 for each file, because ReplaceFile sets the mode with fchmod before renaming.
    EXPECT_EQ(talvor::testing::ModeOf(dir_ + "/" + name), 0644u) << name;
  }
  // Nothing but the exports: no temporary file is left behind.
  EXPECT_EQ(talvor::testing::ListDir(dir_),
            (std::vector<std::string>{"talk.json", "talk.md", "talk.srt", "talk.vtt"}));
}

TEST_F(ExportTest, SubtitleReadersFindEveryCue) {
  // ffprobe reads each cue as a packet with its start and duration.
  const std::string want =
      "0.000000,1.500000\n3723.004000,1.996000\n3725.000000,1.500000\n3726.500000,1.500000\n";
  // Four cues, because the whitespace-only segment is skipped; the second cue lasts 3725000 -
  // 3723004 = 1996 ms.
  for (const char* name : {"talk.srt", "talk.vtt"}) {
    auto done = Tool("ffprobe", {"-v", "error", "-show_entries", "packet=pts_time,duration_time",
                                 "-of", "csv=p=0", dir_ + "/" + name});
    ASSERT_FALSE(done.err) << "ffprobe (installed by scripts/setup): " << done.err.message()
                           << done.error_output;
    EXPECT_EQ(done.output, want) << name;
  }
  // The WebVTT cues come back with their texts as typed.
  auto srt = Tool("ffmpeg", {"-v", "error", "-i", dir_ + "/talk.vtt", "-f", "srt", "-"});
  ASSERT_FALSE(srt.err) << srt.error_output;
  EXPECT_THAT(srt.output, ::testing::HasSubstr("\nHello there.\n"));
  EXPECT_THAT(srt.output, ::testing::HasSubstr("\n<b> & co\n"));
  EXPECT_THAT(srt.output, ::testing::HasSubstr("\nline\xE2\x80\xA8" "break\n"));
  // ffmpeg's SubRip writer breaks lines inside a cue with CR LF.
  EXPECT_THAT(srt.output, ::testing::HasSubstr("\nfirst line\r\nsecond line\n"));
}

// Key order must match the insertion order in JSONDocument::ToJSON; llm_provider and llm_model
// appear because both are set.
TEST_F(ExportTest, PythonReadsTheJSONWithKeysInOrder) {
  auto done = Tool("/usr/bin/python3", {"-c",
                               "import json,sys\n"
                               "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
                               "print(','.join(d.keys()))\n"
                               "print(d['processed_text'].encode('unicode_escape').decode())\n"
                               "print(d['segments'][1]['start_ms'], d['segments'][1]['text'])\n",
                               dir_ + "/talk.json"});
  ASSERT_FALSE(done.err) << done.error_output;
  EXPECT_EQ(done.output,
            "source_path,duration_ms,mode,model,llm_enabled,llm_provider,llm_model,raw_text,"
            "replacement_text,processed_text,segments\n"
            "Hello there. <b> & co\\u2028\n"
            "3723004 <b> & co\n");
}

TEST(NormalizeFormats, Table) {
  // The pieces are trimmed and lower-cased, the empty piece between the two commas is dropped, and
  // the result is sorted.
  auto got = NormalizeFormats({"SRT, json,,md"});
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, (std::vector<std::string>{"json", "md", "srt"}));
  EXPECT_EQ(NormalizeFormats({})->size(), 0u);
  // Duplicates across entries collapse, and " , " yields only empty pieces.
  EXPECT_EQ(*NormalizeFormats({"vtt", "srt,vtt", " , "}), (std::vector<std::string>{"srt", "vtt"}));
  EXPECT_EQ(NormalizeFormats({"srt,PDF"}).error().message(), "unsupported export format \"pdf\"");
  // Quote escapes the double quote inside the rejected piece.
  EXPECT_EQ(NormalizeFormats({"s\"rt"}).error().message(), "unsupported export format \"s\\\"rt\"");

  EXPECT_TRUE(SupportsLLMCleanup({"srt, MD"}));
  // pdf is unknown but ignored, because SupportsLLMCleanup does not validate.
  EXPECT_TRUE(SupportsLLMCleanup({"pdf", "json"}));
  EXPECT_FALSE(SupportsLLMCleanup({"srt,vtt", "pdf"}));
  EXPECT_FALSE(SupportsLLMCleanup({}));
}

TEST(OutputPath, Table) {
  struct Case {
    std::string source, out, rel, format, want;
  };
  const std::vector<Case> cases = {
      {"/a/talk.m4a", "", "", "srt", "/a/talk.srt"},
      {"/a/talk.m4a", "  ", "sub/talk.m4a", "json", "/a/talk.json"},
      {"/a/in/sub/talk.m4a", "/out", "sub/talk.m4a", "srt", "/out/sub/talk.srt"},
      {"/a/in/sub/talk.m4a", "/out", "../../x/talk.m4a", "srt", "/out/x/talk.srt"},
      {"/a/in/sub/talk.m4a", "/out", "", "srt", "/out/talk.srt"},
      {"/a/in/sub/talk.m4a", "/out/", "/abs/x/talk.m4a", "vtt", "/out/abs/x/talk.vtt"},
      {"/a/in/sub/talk.m4a", "/out", "..", "srt", "/out/talk.srt"},
      {"/a/in/sub/talk.m4a", "/out", "./", "srt", "/out/talk.srt"},
      {"/a/in/sub/talk.m4a", "/out/./x/..", "a/./b//c.wav", "md", "/out/a/b/c.md"},
      {"/a/archive.tar.gz", "", "", "md", "/a/archive.tar.md"},
      {"/a/README", "", "", "srt", "/a/README.srt"},
      {"/a/README", "/out", "docs/README", "srt", "/out/docs/README.srt"},
      {"/a/.wav", "", "", "srt", "/a/.srt"},
      {"talk.m4a", "", "", "srt", "talk.srt"},
      {"/a.b/talk", "", "", "srt", "/a.b/talk.srt"},
  };
  // A blank output folder, even one made of spaces, puts the file beside the source and ignores
  // the relative path. Leading .. pieces are dropped instead of leaving the output folder, and an
  // absolute relative path is still placed under it. Only the last extension is replaced; a name
  // without one just gets the format appended.
  for (const Case& c : cases) {
    auto got = outputPath(c.source, c.out, c.rel, c.format);
    ASSERT_TRUE(got.ok()) << c.source;
    EXPECT_EQ(*got, c.want) << c.source << " | " << c.out << " | " << c.rel;
  }
  EXPECT_EQ(outputPath("  ", "/out", "x", "srt").error().message(), "missing source path");
  // Clean folds a/.. away, leaving ../../../b.wav, and then each leading .. is stripped.
  EXPECT_EQ(sanitizedRelativePath(" ../../../a/../b.wav "), "b.wav");
  EXPECT_EQ(sanitizedRelativePath("/"), "");
}

TEST(FormatTimestamp, Table) {
  struct Case {
    base::Duration d;
    std::string sep, want;
  };
  // -5 s clamps to zero. 3723004 ms is 1 h, 62 % 60 = 2 min, 3723 % 60 = 3 s and 4 ms. Hours are
  // not capped at two digits, and sub-millisecond parts are cut rather than rounded, so 999.9 ms
  // gives 999.
  const std::vector<Case> cases = {
      {-5 * base::kSecond, ",", "00:00:00,000"},
      {base::Duration{}, ".", "00:00:00.000"},
      {3723004 * kMillisecond, ",", "01:02:03,004"},
      {100 * base::kHour, ",", "100:00:00,000"},
      {999 * kMillisecond + 900 * base::kMicrosecond, ".", "00:00:00.999"},
      {59 * base::kMinute + 59 * base::kSecond + 999999999 * base::kNanosecond, ",", "00:59:59,999"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatTimestamp(c.d, c.sep), c.want);
}

TEST(Render, EmptyAndEscapes) {
  EXPECT_EQ(renderSRT({}), "");
  // A whitespace-only cue is skipped entirely, so SubRip yields nothing and WebVTT only its
  // header.
  EXPECT_EQ(renderSRT({Seg(0, 1, " ")}), "");
  EXPECT_EQ(renderVTT({Seg(0, 1, "\n")}), "WEBVTT\n");
  // Numbering counts only written cues, so the empty first segment does not take number 1.
  EXPECT_EQ(renderSRT({Seg(0, 1000, ""), Seg(1000, 2000, "only")}),
            "1\n00:00:01,000 --> 00:00:02,000\nonly\n");
  // An empty line would end the cue: it is left out; SRT keeps the text otherwise as written.
  EXPECT_EQ(renderSRT({Seg(0, 1000, "a < b & c --> d\n\n \nnext")}),
            "1\n00:00:00,000 --> 00:00:01,000\na < b & c --> d\nnext\n");
  // WebVTT escapes &, < and >. The \r before each \n stays on its line, and the line holding only
  // \r trims to empty and is dropped.
  EXPECT_EQ(renderVTT({Seg(0, 1000, "a < b & c --> d\r\n\r\nnext"), Seg(1000, 2000, "x")}),
            "WEBVTT\n\n00:00:00.000 --> 00:00:01.000\na &lt; b &amp; c --&gt; d\r\nnext\n\n"
            "00:00:01.000 --> 00:00:02.000\nx\n");
}

// A default document leaves out llm_provider and llm_model but still writes segments as an empty
// array.
TEST(JSONDocument, OptionalKeysAndEmptySegments) {
  JSONDocument d;
  d.SourcePath = "/a/x.wav";
  auto json = base::json::MarshalIndentLine(d.ToJSON(), "", "  ");
  ASSERT_TRUE(json.ok());
  EXPECT_EQ(*json,
            "{\n  \"source_path\": \"/a/x.wav\",\n  \"duration_ms\": 0,\n  \"mode\": \"\",\n"
            "  \"model\": \"\",\n  \"llm_enabled\": false,\n  \"raw_text\": \"\",\n"
            "  \"replacement_text\": \"\",\n  \"processed_text\": \"\",\n  \"segments\": []\n}\n");
  auto art = base::json::Marshal(Artifact{"srt", "/a/<x>.srt"}.ToJSON());
  EXPECT_EQ(*art, "{\"format\":\"srt\",\"path\":\"/a/\\u003cx\\u003e.srt\"}");
}

TEST(WriteAll, Failures) {
  ExportRequest req;
  req.SourcePath = Home() + "/talk.wav";
  req.Formats = {"pdf,srt"};
  // Formats are checked before anything is written, so srt in the same list leaves no file.
  EXPECT_EQ(WriteAll(req).error().message(), "unsupported export format \"pdf\"");
  EXPECT_EQ(::access((Home() + "/talk.srt").c_str(), F_OK), -1);

  req.Formats = {};
  // An empty format list is not an error; it yields an empty artifact list.
  EXPECT_TRUE(WriteAll(req)->empty());

  // An output folder that is a file.
  talvor::testing::WriteAll(Home() + "/out", "file");
  req.Formats = {"srt"};
  req.OutputDir = Home() + "/out";
  // MkdirAll fails because the output path is a regular file.
  EXPECT_EQ(WriteAll(req).error().message(),
            "create export directory: mkdir " + Home() + "/out: not a directory");

  // The second format fails (its target is a folder): the first stays, no list comes back.
  req.OutputDir = Home() + "/o2";
  ASSERT_EQ(::mkdir(req.OutputDir.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((req.OutputDir + "/talk.srt").c_str(), 0755), 0);
  // Sorting puts md before srt, so md is already in place when the rename of srt onto a folder
  // fails; the listing shows the failed temporary file was removed.
  req.Formats = {"srt", "md"};
  req.Text = "text";
  auto got = WriteAll(req);
  ASSERT_FALSE(got.ok());
  EXPECT_THAT(got.error().message(), ::testing::StartsWith("write srt export: rename "));
  EXPECT_EQ(talvor::testing::ReadAll(req.OutputDir + "/talk.md"), "text");
  EXPECT_EQ(talvor::testing::ListDir(req.OutputDir), (std::vector<std::string>{"talk.md", "talk.srt"}));
}

TEST(WriteAll, ReplacesAnExistingExport) {
  ExportRequest req;
  req.SourcePath = Home() + "/talk.wav";
  req.Formats = {"md"};
  // The old file is longer and has mode 0600. The rename replaces it whole, so no old tail remains
  // and the new file's 0644 applies.
  talvor::testing::WriteAll(Home() + "/talk.md", "an older and longer export");
  ASSERT_EQ(::chmod((Home() + "/talk.md").c_str(), 0600), 0);
  req.Text = "new";
  ASSERT_TRUE(WriteAll(req).ok());
  EXPECT_EQ(talvor::testing::ReadAll(Home() + "/talk.md"), "new");
  EXPECT_EQ(talvor::testing::ModeOf(Home() + "/talk.md"), 0644u);
}

}  // namespace
}  // namespace talvor::fileexport
