/*
 * Tests TranscribeFile against a real Transcriber driven by a scripted recogniser, using WAV clips
 * sized around the 1600-sample minimum. A live check also runs the real recogniser on speech made
 * by espeak-ng.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "proc/runner.h"
#include "testing/files.h"
#include "testing/scripted_recogniser.h"
#include "testing/temp_home.h"
#include "testing/wav.h"
#include "transcribe/model_manager.h"
#include "transcribe/transcriber.h"

namespace talvor::transcribe {
namespace {

// Writes a 16 kHz mono clip made of the given number of equal samples, overwriting the same file
// on each call.
std::string WavOf(size_t samples) {
  const std::string path = talvor::testing::TempHome() + "/clip.wav";
  talvor::testing::WriteAll(path, talvor::testing::Wav16(std::vector<int16_t>(samples, 100), 16000, 1));
  return path;
}

class TranscribeFileTest : public ::testing::Test {
 protected:
  // The model file only has to exist, and the zero timeout keeps the model loaded.
  void SetUp() override {
    const std::string model = talvor::testing::TempHome() + "/ggml-small.bin";
    talvor::testing::WriteAll(model, "m");
    auto t = Transcriber::New(model, base::Duration{}, {&bridge_, nullptr});
    ASSERT_TRUE(t.ok());
    t_ = std::move(t).value();
  }
  talvor::testing::ScriptedRecogniser bridge_;
  std::unique_ptr<Transcriber> t_;
};

TEST_F(TranscribeFileTest, DurationTextAndSegments) {
  // Times count 10 ms steps, so an end of 100 is 1 s. The recorded run shows that the file's 16000
  // samples replaced the request's three and that the language was passed on.
  bridge_.AddAnswer({{{0, 100, " one"}, {100, 100, " two"}}, {}, ""});
  TranscribeRequest req;
  req.Samples = {1, 2, 3};  // replaced by the file's
  req.Language = "de";
  auto got = TranscribeFile(WavOf(16000), t_.get(), req);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->duration_ms, 1000);
  EXPECT_EQ(got->text, "one two");
  ASSERT_EQ(got->segments.size(), 2u);
  EXPECT_EQ(got->segments[0].End, base::kSecond);
  ASSERT_EQ(bridge_.runs().size(), 1u);
  EXPECT_EQ(bridge_.runs()[0].samples, 16000u);
  EXPECT_EQ(bridge_.runs()[0].language, "de");

  bridge_.AddText("x");
  auto odd = TranscribeFile(WavOf(1601), t_.get(), {});
  ASSERT_TRUE(odd.ok());
  EXPECT_EQ(odd->duration_ms, 100);  // whole milliseconds, rounded down
}

TEST_F(TranscribeFileTest, Errors) {
  // At 1599 samples, one under the minimum, the file is refused before the recogniser runs.
  auto shorter = TranscribeFile(WavOf(1599), t_.get(), {});
  ASSERT_FALSE(shorter.ok());
  EXPECT_EQ(shorter.error().message(), "audio too short to transcribe");
  EXPECT_TRUE(bridge_.runs().empty());

  const std::string missing = talvor::testing::TempHome() + "/none.wav";
  EXPECT_EQ(TranscribeFile(missing, t_.get(), {}).error().message(),
            "open " + missing + ": no such file or directory");

  // The scripted text counts as silence, so a run at exactly the minimum ends in the no-speech
  // error.
  bridge_.AddText("[BLANK_AUDIO]");
  EXPECT_EQ(TranscribeFile(WavOf(1600), t_.get(), {}).error().message(),
            "transcribe: no speech detected");
  EXPECT_EQ(TranscribeFile(WavOf(1600), nullptr, {}).error().message(),
            "transcribe: no runtime model available");
}

// The real recogniser on real speech: only with whisper.cpp built in and a model file named.
TEST(TranscribeFileLive, SpokenHelloWorld) {
#ifndef TALVOR_HAVE_WHISPER
  GTEST_SKIP() << "whisper.cpp was not found at build time";
#else
  const char* model = std::getenv("TALVOR_WHISPER_TEST_MODEL");
  if (!model || !*model) GTEST_SKIP() << "set TALVOR_WHISPER_TEST_MODEL to a model file to run";
  const std::string wav = talvor::testing::TempHome() + "/hello.wav";
  proc::Invocation inv;
  inv.command = "espeak-ng";
  inv.args = {"-w", wav, "hello world"};
  ASSERT_FALSE(proc::SystemRunner().Run(inv).err) << "espeak-ng is installed by scripts/setup";
  Transcriber::SuppressLogs();
  auto t = Transcriber::New(model, base::Duration{});
  ASSERT_TRUE(t.ok()) << t.error().message();
  TranscribeRequest req;
  req.Language = "en";
  auto got = TranscribeFile(wav, t->get(), req);
  ASSERT_TRUE(got.ok()) << got.error().message();
  std::string lower;
  // Lower-casing lets any capitalisation of the word match.
  for (char c : got->text) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  EXPECT_NE(lower.find("hello"), std::string::npos) << got->text;
#endif
}

}  // namespace
}  // namespace talvor::transcribe
