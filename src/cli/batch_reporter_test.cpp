/*
 * Drives cliBatchReporter against an in-memory stream and compares every byte written. The tests
 * cover bar rendering across progress values, the skipping of unchanged lines, stage and message
 * lines closing an open bar, and what finish adds.
 */
#include "cli/batch_reporter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace talvor::cli {
namespace {

class ReporterTest : public ::testing::Test {
 protected:
  // open_memstream gives a growing buffer stream. buf_ and len_ are declared before f_, and f_
  // before rep, so each is set up before the next one uses it.
  ReporterTest() : f_(open_memstream(&buf_, &len_)), rep(f_) {}
  ~ReporterTest() override {
    std::fclose(f_);
    std::free(buf_);
  }
  // buf_ and len_ reflect the output only after a flush.
  std::string Written() {
    std::fflush(f_);
    return std::string(buf_, len_);
  }
  static ProgressFile T(std::string name, double progress) {
    return ProgressFile{std::move(name), "transcribing", progress, "", false};
  }

 private:
  char* buf_ = nullptr;
  size_t len_ = 0;
  std::FILE* f_;

 protected:
  cliBatchReporter rep;
};

TEST_F(ReporterTest, BarTable) {
  struct Case {
    double progress;
    std::string line;
  };
  // Out-of-range progress is held to 0 or 100. 0.04 shows 4% with an empty bar, since 4 * 24 / 100
  // is 0.
  const Case cases[] = {
      {0.5, "\rtranscribing talk.m4a [############------------]  50%"},
      {0.0, "\rtranscribing talk.m4a [------------------------]   0%"},
      {-0.3, "\rtranscribing talk.m4a [------------------------]   0%"},
      {1.0, "\rtranscribing talk.m4a [########################] 100%"},
      {1.7, "\rtranscribing talk.m4a [########################] 100%"},
      {0.499, "\rtranscribing talk.m4a [###########-------------]  49%"},
      {0.0999, "\rtranscribing talk.m4a [##----------------------]   9%"},
      {0.04, "\rtranscribing talk.m4a [------------------------]   4%"},
  };
  std::string want;
  std::string last;
  for (const Case& c : cases) {
    rep.report({T("talk.m4a", c.progress)});
    // The reporter writes nothing for a line equal to the last one, so the expected output skips
    // consecutive duplicates such as 1.0 followed by 1.7.
    if (c.line != last) want += c.line;
    last = c.line;
  }
  EXPECT_EQ(Written(), want);
}

TEST_F(ReporterTest, UnchangedPercentWritesNothingAndAJumpWritesAgain) {
  // 0.491 and 0.499 both truncate to 49%, so the second call writes nothing.
  rep.report({T("a.wav", 0.491)});
  rep.report({T("a.wav", 0.499)});
  rep.report({T("a.wav", 0.501)});
  EXPECT_EQ(Written(),
            "\rtranscribing a.wav [###########-------------]  49%"
            "\rtranscribing a.wav [############------------]  50%");
}

TEST_F(ReporterTest, StageLinesCloseAnOpenProgressLine) {
  // The first file not done is reported: a.wav until it finishes, then b.wav. The fourth call
  // repeats the third and writes nothing. In the fifth all files are done, so the last one, b.wav,
  // is reported. finish adds nothing because the last line is not a bar.
  rep.report({ProgressFile{"a.wav", "decoding", 0, "", false}, ProgressFile{"b.wav", "queued", 0, "", false}});
  rep.report({T("a.wav", 0.5), ProgressFile{"b.wav", "queued", 0, "", false}});
  rep.report({ProgressFile{"a.wav", "done", 1, "Transcription complete.", true}, ProgressFile{"b.wav", "decoding", 0, "", false}});
  rep.report({ProgressFile{"a.wav", "done", 1, "Transcription complete.", true}, ProgressFile{"b.wav", "decoding", 0, "", false}});
  rep.report({ProgressFile{"a.wav", "done", 1, "Transcription complete.", true}, ProgressFile{"b.wav", "error", 0, "", true}});
  rep.finish();
  EXPECT_EQ(Written(),
            "decoding: a.wav\n"
            "\rtranscribing a.wav [############------------]  50%"
            "\ndecoding: b.wav\n"
            "error: b.wav\n");
}

TEST_F(ReporterTest, MessageWinsOverTheStage) {
  rep.report({ProgressFile{"talk.m4a", "done", 1, "Transcription complete.", true}});
  EXPECT_EQ(Written(), "Transcription complete. (talk.m4a)\n");
}

TEST_F(ReporterTest, FinishEndsAnOpenProgressLineOnce) {
  rep.report({T("a.wav", 0.25)});
  rep.finish();
  EXPECT_EQ(Written(), "\rtranscribing a.wav [######------------------]  25%\n");
}

TEST_F(ReporterTest, NoFilesPrintsNothing) {
  rep.report({});
  rep.finish();
  EXPECT_EQ(Written(), "");
}

}  // namespace
}  // namespace talvor::cli
