// The scripted bridge's answers file, as other executables' tests use it, read through a real
// Transcriber.

#include <string>

#include <gtest/gtest.h>

#include "testing/files.h"
#include "testing/scripted_recogniser.h"
#include "testing/temp_home.h"
#include "transcribe/transcriber.h"

namespace talvor::transcribe {
namespace {

using talvor::testing::ScriptedRecogniser;

// Writes the JSON into the temporary home and parses it. On a parse failure it records a test
// failure and returns null, which the caller's ASSERT_TRUE then stops on.
std::unique_ptr<ScriptedRecogniser> FromFile(const std::string& json) {
  const std::string path = talvor::testing::TempHome() + "/answers.json";
  talvor::testing::WriteAll(path, json);
  auto r = ScriptedRecogniser::FromFile(path);
  EXPECT_TRUE(r.ok()) << r.error().message();
  return r.ok() ? std::move(r).value() : nullptr;
}

// The model file only has to exist, because the Transcriber stats the path before handing it to
// the scripted bridge.
std::string Model() {
  const std::string path = talvor::testing::TempHome() + "/ggml-small.bin";
  talvor::testing::WriteAll(path, "m");
  return path;
}

// The three answers are used in turn, and then the last one repeats. Times count 10 ms steps, so
// t1 300 ends at 3 s and t0 5 starts at 50 ms. Leading spaces are trimmed before joining, and each
// progress value reaches the request's callback.
TEST(ScriptedAnswersFile, AnswersInOrderThenTheLastRepeats) {
  auto bridge = FromFile(R"({
    "answers": [
      {"segments": [{"t0": 0, "t1": 150, "text": " Hello"}, {"t0": 150, "t1": 300, "text": " world."}],
       "progress": [40, 100]},
      {"error": "failed to process audio"},
      {"segments": [{"t0": 5, "t1": 7, "text": "last"}]}
    ]})");
  ASSERT_TRUE(bridge);
  // A zero timeout never arms the idle timer, so the model stays loaded across every run.
  auto t = Transcriber::New(Model(), base::Duration{}, {bridge.get(), nullptr});
  ASSERT_TRUE(t.ok());
  std::vector<int> progress;
  TranscribeRequest req;
  req.Samples.assign(10, 0.f);
  req.Progress = [&](int p) { progress.push_back(p); };

  auto first = (*t)->TranscribeDetailed(req);
  ASSERT_TRUE(first.ok()) << first.error().message();
  EXPECT_EQ(first->Text, "Hello world.");
  ASSERT_EQ(first->Segments.size(), 2u);
  EXPECT_EQ(first->Segments[1].End, 3 * base::kSecond);
  EXPECT_EQ(progress, (std::vector<int>{40, 100}));

  auto second = (*t)->Transcribe(req);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().message(), "transcribe: process: failed to process audio");
  for (int i = 0; i < 2; ++i) {
    auto last = (*t)->TranscribeDetailed(req);
    ASSERT_TRUE(last.ok());
    EXPECT_EQ(last->Text, "last");
    EXPECT_EQ(last->Segments[0].Start, 50 * base::kMillisecond);
  }
}

// A model that is not multilingual refuses any language but English or detection. A languages list
// limits what the bridge knows. A load error fails New, and a context error fails each
// transcription.
TEST(ScriptedAnswersFile, ModelAndLanguageSettings) {
  auto english = FromFile(R"({"multilingual": false, "answers": [{"segments": [{"text": "hi"}]}]})");
  ASSERT_TRUE(english);
  auto t = Transcriber::New(Model(), base::Duration{}, {english.get(), nullptr});
  ASSERT_TRUE(t.ok());
  TranscribeRequest req;
  req.Language = "fr";
  EXPECT_EQ((*t)->Transcribe(req).error().message(),
            "transcribe: set language \"fr\": model is not multilingual");

  auto few = FromFile(R"({"languages": ["de"]})");
  ASSERT_TRUE(few);
  EXPECT_TRUE(few->KnownLanguage("de"));
  EXPECT_FALSE(few->KnownLanguage("en"));

  auto broken = FromFile(R"({"load_error": "unable to load model"})");
  ASSERT_TRUE(broken);
  auto failed = Transcriber::New(Model(), base::Duration{}, {broken.get(), nullptr});
  ASSERT_FALSE(failed.ok());
  // Only the tail is matched, because the message also carries the path's label.
  EXPECT_NE(failed.error().message().find(": unable to load model"), std::string::npos);

  auto noctx = FromFile(R"({"context_error": "no state"})");
  ASSERT_TRUE(noctx);
  auto t2 = Transcriber::New(Model(), base::Duration{}, {noctx.get(), nullptr});
  ASSERT_TRUE(t2.ok());
  EXPECT_EQ((*t2)->Transcribe(req).error().message(), "transcribe: new context: no state");
}

// Each bad file is refused with an error naming its path, and a missing file is refused too.
TEST(ScriptedAnswersFile, RefusesMistakes) {
  const std::string path = talvor::testing::TempHome() + "/bad.json";
  for (const char* bad : {R"({"answer": []})", R"({"answers": [{"text": "x"}]})",
                          R"({"answers": [{"segments": [{"t0": 1.5}]}]})", "[", ""}) {
    talvor::testing::WriteAll(path, bad);
    auto r = ScriptedRecogniser::FromFile(path);
    EXPECT_FALSE(r.ok()) << bad;
    if (!r.ok()) {
      EXPECT_NE(r.error().message().find(path), std::string::npos);
    }
  }
  EXPECT_FALSE(ScriptedRecogniser::FromFile(path + ".missing").ok());
}

}  // namespace
}  // namespace talvor::transcribe
