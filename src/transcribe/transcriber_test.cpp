/*
 * Exercises Transcriber against a scripted recogniser and fake timers driven by a fake clock, so
 * idle unloads happen only when a test advances that clock. Each test builds a Transcriber through
 * Make, queues answers on the bridge, calls it, and then inspects the bridge's recorded runs,
 * loads, frees and events and the timers' armed and pending counts. UnstoppableTimers takes the
 * place of the factory where a callback must fire after it was meant to be stopped, which
 * exercises the sequence-number check. The last tests cover the default-bridge switch, the build
 * without whisper.cpp, and four threads racing sessions, transcriptions and timeout changes on
 * real timers.
 */
#include "transcribe/transcriber.h"

#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/clock.h"
#include "testing/fake_timers.h"
#include "base/oserror.h"
#include "logsafe/logsafe.h"
#include "testing/files.h"
#include "testing/log_capture.h"
#include "testing/scripted_recogniser.h"
#include "testing/temp_home.h"

namespace talvor::transcribe {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using talvor::testing::ScriptedAnswer;
using talvor::testing::ScriptedRecogniser;

// Writes a small file under the temporary home and returns its full path; the file only needs to
// exist so that the check in Transcriber::New passes.
std::string ModelFile(const std::string& name) {
  std::string path = talvor::testing::TempHome() + "/" + name;
  talvor::testing::WriteAll(path, "model bytes");
  return path;
}

// Builds 1600 samples of 0.25 (the count checked in the first test); the default empty language
// reaches the recogniser as "auto".
TranscribeRequest Request(std::string language = "") {
  TranscribeRequest req;
  req.Samples.assign(1600, 0.25f);
  req.Language = std::move(language);
  return req;
}

class TranscriberTest : public ::testing::Test {
 protected:
  // Uses EXPECT rather than ASSERT because ASSERT cannot be used in a function that returns a
  // value; on failure it returns nullptr and the calling test then fails on use.
  std::unique_ptr<Transcriber> Make(base::Duration timeout = 60 * base::kSecond) {
    auto t = Transcriber::New(path_, timeout, {&bridge_, &timers_});
    EXPECT_TRUE(t.ok()) << t.error().message();
    return t.ok() ? std::move(t).value() : nullptr;
  }

  // Member order matters: timers_ is built from a reference to clock_, so clock_ must be declared
  // before it to be constructed first.
  std::string path_ = ModelFile("ggml-small.bin");
  ScriptedRecogniser bridge_;
  talvor::testing::FakeClock clock_;
  talvor::testing::FakeTimers timers_{clock_};
};

// The first request sets translation, a vocabulary and a progress callback, and the second sets
// none of them, so each parameter is seen both present and absent.
TEST_F(TranscriberTest, ParametersReachTheRecogniser) {
  auto t = Make();
  std::vector<int> seen;
  TranscribeRequest req = Request();
  req.Translate = true;
  req.Vocabulary = {"Kubernetes", "gRPC"};
  req.Progress = [&](int p) { seen.push_back(p); };
  // The scripted answer reports progress 10, 60 and 100, which must arrive at the callback in that
  // order; AddText queues a plain answer for the second run.
  bridge_.AddAnswer(ScriptedAnswer{{{0, 100, " Hello"}}, {10, 60, 100}, ""});
  bridge_.AddText("again");
  ASSERT_TRUE(t->Transcribe(req).ok());
  ASSERT_TRUE(t->Transcribe(Request("de")).ok());

  auto runs = bridge_.runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].language, "auto");
  EXPECT_TRUE(runs[0].translate);
  EXPECT_EQ(runs[0].prompt, "Kubernetes, gRPC");
  EXPECT_TRUE(runs[0].has_progress);
  EXPECT_EQ(runs[0].samples, 1600u);
  EXPECT_GE(runs[0].threads, 1);
  // hardware_concurrency may return 0, so the expected thread count is floored at 1.
  EXPECT_EQ(runs[0].threads, static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
  EXPECT_EQ(seen, (std::vector<int>{10, 60, 100}));

  EXPECT_EQ(runs[1].language, "de");
  EXPECT_FALSE(runs[1].translate);
  EXPECT_EQ(runs[1].prompt, std::nullopt);
  EXPECT_FALSE(runs[1].has_progress);
}

// Recogniser times are in 10 ms steps: 150 becomes 1500 ms and 480 becomes 4800 ms; the
// whitespace-only segment stays in the list with empty text.
TEST_F(TranscriberTest, SegmentsInTenMillisecondStepsWithTrimmedTexts) {
  auto t = Make();
  bridge_.AddAnswer(ScriptedAnswer{{{0, 150, "  Hello"}, {150, 152, " "}, {152, 480, " world. \n"}},
                                   {},
                                   ""});
  auto res = t->TranscribeDetailed(Request("en"));
  ASSERT_TRUE(res.ok()) << res.error().message();
  EXPECT_EQ(res->Text, "Hello world.");
  EXPECT_THAT(res->Segments,
              ElementsAre(TranscriptSegment{0 * base::kMillisecond, 1500 * base::kMillisecond, "Hello"},
                          TranscriptSegment{1500 * base::kMillisecond, 1520 * base::kMillisecond, ""},
                          TranscriptSegment{1520 * base::kMillisecond, 4800 * base::kMillisecond,
                                            "world."}));
}

// A lone "[BLANK_AUDIO]" and an answer with no segments both count as no speech, while a marker
// next to real words is passed through unchanged.
TEST_F(TranscriberTest, NoSpeechIsRefusedButMarkersAmongWordsAreKept) {
  auto t = Make();
  bridge_.AddText(" [BLANK_AUDIO]");
  bridge_.AddAnswer(ScriptedAnswer{});  // no segments at all
  bridge_.AddText("(music) yes");
  auto blank = t->Transcribe(Request());
  ASSERT_FALSE(blank.ok());
  EXPECT_EQ(blank.error().message(), "transcribe: no speech detected");
  auto nothing = t->Transcribe(Request());
  ASSERT_FALSE(nothing.ok());
  EXPECT_EQ(nothing.error().message(), "transcribe: no speech detected");
  auto music = t->Transcribe(Request());
  ASSERT_TRUE(music.ok()) << music.error().message();
  EXPECT_EQ(*music, "(music) yes");
}

TEST_F(TranscriberTest, FailuresLeaveTheIdleTimerAsItWas) {
  struct Case {
    std::string name;
    std::function<void(Transcriber&)> arrange;
    std::string language;
    std::string want;
  };
  // The quoted-language case checks that a quote inside the code is escaped with a backslash in
  // the error message.
  const std::vector<Case> cases = {
      {"context", [&](Transcriber&) { bridge_.FailNewContext("out of memory"); }, "",
       "transcribe: new context: out of memory"},
      {"unknown language", [](Transcriber&) {}, "xx",
       "transcribe: set language \"xx\": unsupported language"},
      {"language quoted", [](Transcriber&) {}, "d\"e",
       "transcribe: set language \"d\\\"e\": unsupported language"},
      {"process", [&](Transcriber&) { bridge_.AddAnswer(ScriptedAnswer{{}, {}, "failed to process audio"}); },
       "en", "transcribe: process: failed to process audio"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = Make();
    c.arrange(*t);
    // Counts are taken after arrange and before the call, so only the failing transcription itself
    // could change them.
    const uint64_t armed = timers_.Armed();
    const size_t pending = timers_.Pending();
    auto res = t->TranscribeDetailed(Request(c.language));
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.error().message(), c.want);
    EXPECT_EQ(timers_.Armed(), armed);
    EXPECT_EQ(timers_.Pending(), pending);
    bridge_.FailNewContext("");
  }
}

// Each finished run re-arms once, so Armed grows by one per call, but the earlier arming is
// replaced and Pending stays at 1; the lower-case marker is also refused.
TEST_F(TranscriberTest, SuccessAndNoSpeechReArmTheTimer) {
  auto t = Make();
  bridge_.AddText("hello");
  bridge_.AddText("[blank_audio]");
  uint64_t armed = timers_.Armed();
  ASSERT_TRUE(t->Transcribe(Request()).ok());
  EXPECT_EQ(timers_.Armed(), armed + 1);
  EXPECT_EQ(timers_.Pending(), 1u);
  ASSERT_FALSE(t->Transcribe(Request()).ok());
  EXPECT_EQ(timers_.Armed(), armed + 2);
  EXPECT_EQ(timers_.Pending(), 1u);
}

// Close frees the model exactly once and stops the idle timer, and a later Transcribe fails
// without ever reaching the recogniser.
TEST_F(TranscriberTest, NotLoadedAfterClose) {
  auto t = Make();
  t->Close();
  EXPECT_FALSE(t->IsLoaded());
  EXPECT_EQ(timers_.Pending(), 0u);
  auto res = t->Transcribe(Request());
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().message(), "transcribe: model not loaded");
  EXPECT_EQ(bridge_.frees(), 1);
  EXPECT_TRUE(bridge_.runs().empty());
}

// With an English-only model, empty, "auto" and "en" are all sent as "en"; "de" is refused before
// any run, so the run count stays at 3.
TEST_F(TranscriberTest, EnglishOnlyModelTakesEnglishAndDetectionAsEnglish) {
  bridge_.SetMultilingual(false);
  auto t = Make();
  bridge_.AddText("hello");
  ASSERT_TRUE(t->Transcribe(Request("")).ok());
  ASSERT_TRUE(t->Transcribe(Request("auto")).ok());
  ASSERT_TRUE(t->Transcribe(Request("en")).ok());
  auto runs = bridge_.runs();
  ASSERT_EQ(runs.size(), 3u);
  for (const auto& r : runs) EXPECT_EQ(r.language, "en");

  auto de = t->Transcribe(Request("de"));
  ASSERT_FALSE(de.ok());
  EXPECT_EQ(de.error().message(), "transcribe: set language \"de\": model is not multilingual");
  EXPECT_EQ(bridge_.runs().size(), 3u);
}

// Timeline with a 1 s timeout: a held session survives 2 s, release arms the timer, and 2 s later
// the model is freed. AcquireSession then returns false, yet it still counts the session, as the
// later steps show.
TEST_F(TranscriberTest, SessionKeepsTheModelThenIdleUnloadAndReload) {
  talvor::testing::LogCapture log;
  auto t = Make(base::kSecond);
  EXPECT_TRUE(t->AcquireSession());
  clock_.Advance(2 * base::kSecond);
  EXPECT_TRUE(t->IsLoaded());
  t->ReleaseSession();
  clock_.Advance(2 * base::kSecond);
  EXPECT_FALSE(t->IsLoaded());
  EXPECT_EQ(bridge_.frees(), 1);
  EXPECT_FALSE(t->AcquireSession());

  // base::Error converts to true only when it holds an error, so ASSERT_FALSE here means the
  // reload succeeded.
  ASSERT_FALSE(t->EnsureLoaded());
  EXPECT_TRUE(t->IsLoaded());
  EXPECT_EQ(bridge_.loads(), 2);
  EXPECT_THAT(log.lines(),
              ElementsAre("transcribe: model unloaded after 1s idle",
                          "transcribe: reloading model " + logsafe::Path(path_) +
                              " after idle unload"));
  // The session taken before the reload still pins the model.
  clock_.Advance(5 * base::kSecond);
  EXPECT_TRUE(t->IsLoaded());
  t->ReleaseSession();
  clock_.Advance(base::kSecond);
  EXPECT_FALSE(t->IsLoaded());
  // Loaded again: EnsureLoaded does nothing.
  ASSERT_FALSE(t->EnsureLoaded());
  ASSERT_FALSE(t->EnsureLoaded());
  // Only the first of the two EnsureLoaded calls reloads, which brings the load count to 3.
  EXPECT_EQ(bridge_.loads(), 3);
}

// Surplus releases neither arm the timer nor push the count below zero, so a single acquire
// afterwards still pins the model through 10 s.
TEST_F(TranscriberTest, ReleaseWithoutAcquireArmsNothing) {
  auto t = Make(base::kSecond);
  const uint64_t armed = timers_.Armed();
  t->ReleaseSession();
  t->ReleaseSession();
  EXPECT_EQ(timers_.Armed(), armed);
  // The count never went below zero: one session now pins the model.
  EXPECT_TRUE(t->AcquireSession());
  clock_.Advance(10 * base::kSecond);
  EXPECT_TRUE(t->IsLoaded());
}

// A zero timeout stops the pending timer. A new timeout arms from the current time, so 3 s set now
// unloads after 3 s, not 2 s. It arms nothing while unloaded, and with a session held it is stored
// and armed only on release.
TEST_F(TranscriberTest, SetTimeout) {
  auto t = Make(base::kSecond);
  t->SetTimeout(base::Duration{});
  EXPECT_EQ(timers_.Pending(), 0u);
  clock_.Advance(base::kHour);
  EXPECT_TRUE(t->IsLoaded());

  t->SetTimeout(3 * base::kSecond);
  EXPECT_EQ(timers_.Pending(), 1u);
  clock_.Advance(2 * base::kSecond);
  EXPECT_TRUE(t->IsLoaded());
  clock_.Advance(base::kSecond);
  EXPECT_FALSE(t->IsLoaded());

  // Unloaded: a new timeout arms nothing.
  t->SetTimeout(base::kSecond);
  EXPECT_EQ(timers_.Pending(), 0u);

  // With a session held the timeout is stored but not armed.
  ASSERT_FALSE(t->EnsureLoaded());
  EXPECT_TRUE(t->AcquireSession());
  t->SetTimeout(2 * base::kSecond);
  EXPECT_EQ(timers_.Pending(), 0u);
  t->ReleaseSession();
  clock_.Advance(base::kSecond);
  EXPECT_TRUE(t->IsLoaded());
  clock_.Advance(base::kSecond);
  EXPECT_FALSE(t->IsLoaded());
}

// Timers that cannot be stopped, as when a timer fires just before it is stopped or re-armed:
// the test fires the callbacks itself.
class UnstoppableTimers final : public base::TimerFactory {
 public:
  // Records the callback and returns a timer whose Stop reports false, so the Transcriber cannot
  // cancel a firing and must detect stale ones itself.
  std::unique_ptr<base::Timer> AfterFunc(base::Duration, std::function<void()> fn) override {
    fns_.push_back(std::move(fn));
    struct Late final : base::Timer {
      bool Stop() override { return false; }
    };
    return std::make_unique<Late>();
  }
  // Runs the i-th recorded callback on the test thread; at() throws on an index that was never
  // armed.
  void Fire(size_t i) { fns_.at(i)(); }
  size_t armed() const { return fns_.size(); }

 private:
  std::vector<std::function<void()>> fns_;
};

// Arming 0 comes from New, arming 1 from the release and arming 2 from the new timeout. Only the
// current arming (2) unloads; arming 0 is stale twice, arming 1 is stale after the zero timeout,
// and a second firing of 2 frees nothing, so frees stays 1.
TEST_F(TranscriberTest, StaleTimerFiringDoesNothing) {
  UnstoppableTimers timers;
  auto made = Transcriber::New(path_, base::kSecond, {&bridge_, &timers});
  ASSERT_TRUE(made.ok());
  auto& t = *made;
  ASSERT_EQ(timers.armed(), 1u);
  EXPECT_TRUE(t->AcquireSession());
  timers.Fire(0);  // stopped by the session start
  EXPECT_TRUE(t->IsLoaded());
  t->ReleaseSession();
  ASSERT_EQ(timers.armed(), 2u);
  timers.Fire(0);  // stale again after the re-arming
  EXPECT_TRUE(t->IsLoaded());
  t->SetTimeout(base::Duration{});
  timers.Fire(1);  // stopped by the zero timeout
  EXPECT_TRUE(t->IsLoaded());
  t->SetTimeout(base::kSecond);
  ASSERT_EQ(timers.armed(), 3u);
  timers.Fire(2);
  EXPECT_FALSE(t->IsLoaded());
  timers.Fire(2);  // a second firing finds nothing loaded
  EXPECT_EQ(bridge_.frees(), 1);
}

// The callback outlives the Transcriber because it holds the shared State; firing it after
// destruction neither reloads nor frees a second time.
TEST_F(TranscriberTest, TimerFiringAfterDestructionIsHarmless) {
  UnstoppableTimers timers;
  {
    auto made = Transcriber::New(path_, base::kSecond, {&bridge_, &timers});
    ASSERT_TRUE(made.ok());
  }
  timers.Fire(0);
  EXPECT_EQ(bridge_.loads(), 1);
  EXPECT_EQ(bridge_.frees(), 1);
}

// A failed swap keeps the not-exist classification and the safe path label, and it leaves the idle
// timer stopped. The old model keeps serving with no extra load or free.
TEST_F(TranscriberTest, SwapToMissingFileKeepsTheOldModel) {
  auto t = Make();
  const std::string missing = talvor::testing::TempHome() + "/private/ggml-medium.bin";
  base::Error err = t->Swap(missing);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "transcribe: swap model " + logsafe::Path(missing) +
                               ": no such file or directory");
  EXPECT_TRUE(base::IsNotExist(err));
  EXPECT_EQ(timers_.Pending(), 0u);  // armed again by the next release or timeout change
  bridge_.AddText("still here");
  ASSERT_TRUE(t->Transcribe(Request()).ok());
  EXPECT_EQ(bridge_.runs().back().model_path, path_);
  EXPECT_EQ(bridge_.loads(), 1);
  EXPECT_EQ(bridge_.frees(), 0);
}

// The event order proves the new model is loaded before the old one is freed; a held session does
// not block the swap, and its release arms the timer.
TEST_F(TranscriberTest, SwapLoadsTheNewModelBeforeFreeingTheOld) {
  auto t = Make();
  const std::string other = ModelFile("ggml-medium.bin");
  EXPECT_TRUE(t->AcquireSession());  // sessions do not prevent a swap
  ASSERT_FALSE(t->Swap(other));
  t->ReleaseSession();
  EXPECT_EQ(timers_.Pending(), 1u);
  bridge_.AddText("new");
  ASSERT_TRUE(t->Transcribe(Request()).ok());
  EXPECT_THAT(bridge_.events(),
              ElementsAre("load " + path_, "load " + other, "free " + path_, "run " + other));

  // The new path is the one reloaded after an idle unload.
  t->SetTimeout(base::kSecond);
  clock_.Advance(base::kSecond);
  ASSERT_FALSE(t->IsLoaded());
  ASSERT_FALSE(t->EnsureLoaded());
  EXPECT_EQ(bridge_.events().back(), "load " + other);
}

// A missing file is rejected before the bridge is called, and only the safe label appears in the
// message. Armed stays 0 across both failed New calls on the shared timers.
TEST_F(TranscriberTest, LoadErrorsShowOnlyTheSafeLabel) {
  const std::string missing = talvor::testing::TempHome() + "/secret-name/ggml-small.bin";
  auto res = Transcriber::New(missing, base::kSecond, {&bridge_, &timers_});
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().message(),
            "transcribe: load model " + logsafe::Path(missing) + ": no such file or directory");
  EXPECT_THAT(res.error().message(), Not(HasSubstr("secret-name")));
  EXPECT_TRUE(base::IsNotExist(res.error()));
  EXPECT_EQ(bridge_.loads(), 0);  // the file is checked before the recogniser sees it

  bridge_.FailLoad("unable to load model");
  auto bad = Transcriber::New(path_, base::kSecond, {&bridge_, &timers_});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(),
            "transcribe: load model " + logsafe::Path(path_) + ": unable to load model");
  EXPECT_EQ(timers_.Armed(), 0u);
}

// After an idle unload the file is deleted, so the reload fails under a "reload" prefix, leaves
// the model unloaded and arms nothing.
TEST_F(TranscriberTest, FailedReloadStaysUnloaded) {
  auto t = Make(base::kSecond);
  clock_.Advance(base::kSecond);
  ASSERT_FALSE(t->IsLoaded());
  ASSERT_EQ(::unlink(path_.c_str()), 0);
  base::Error err = t->EnsureLoaded();
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "transcribe: reload " + logsafe::Path(path_) +
                               ": no such file or directory");
  EXPECT_THAT(err.message(), Not(HasSubstr(path_)));
  EXPECT_FALSE(t->IsLoaded());
  EXPECT_EQ(timers_.Pending(), 0u);
}

TEST_F(TranscriberTest, SuppressLogsReachesTheBridge) {
  Transcriber::SuppressLogs(bridge_);
  EXPECT_TRUE(bridge_.suppressed());
}

#ifndef TALVOR_HAVE_WHISPER
// Passes no timer factory and a zero timeout, so nothing is armed; the missing-file case shows
// that the file check still runs before the unavailable bridge is reached.
TEST(UnavailableBridge, FailsAfterTheFileCheck) {
  const std::string path = ModelFile("ggml-tiny.bin");
  auto res = Transcriber::New(path, base::Duration{}, {&BuiltinBridge(), nullptr});
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().message(), "transcribe: load model " + logsafe::Path(path) + ": " +
                                       std::string(kUnavailableMessage));
  auto missing = Transcriber::New(path + ".gone", base::Duration{}, {&BuiltinBridge(), nullptr});
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(base::IsNotExist(missing.error()));
}
#endif

TEST(DefaultBridge, CanBeReplacedAndRestored) {
  ScriptedRecogniser scripted;
  SetDefaultBridge(&scripted);
  EXPECT_EQ(&DefaultBridge(), &scripted);
  // Passing nullptr restores the built-in bridge, so later tests do not see the scripted one.
  SetDefaultBridge(nullptr);
  EXPECT_EQ(&DefaultBridge(), &BuiltinBridge());
}

// Transcriptions, sessions and idle unloads racing on real timers (run under TSan too).
TEST(TranscriberConcurrency, SessionsTranscriptionsAndTimers) {
  const std::string path = ModelFile("ggml-base.bin");
  ScriptedRecogniser bridge;
  bridge.AddText("hello");
  // A 1 ms timeout on real timers makes idle unloads fire between iterations while the workers
  // run.
  auto made = Transcriber::New(path, base::kMillisecond, {&bridge, nullptr});
  ASSERT_TRUE(made.ok());
  Transcriber& t = **made;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < 4; ++w) {
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) {
        // A false return means the model was unloaded. Because the session is taken before
        // EnsureLoaded, the idle timer cannot unload the model again before the transcription.
        if (!t.AcquireSession() && t.EnsureLoaded()) ++failures;
        // A held session keeps the model: this transcription must find it.
        if (!t.Transcribe(Request()).ok()) ++failures;
        t.ReleaseSession();
        // Every tenth iteration changes the timeout, alternating zero (i = 0, 20, ...) and 1 ms (i
        // = 10, 30, ...).
        if (i % 10 == 0) t.SetTimeout(i % 20 == 0 ? base::Duration{} : base::kMillisecond);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  t.Close();
  // After Close no model may remain loaded in the bridge, so every reload during the race was
  // matched by a free.
  EXPECT_EQ(bridge.live_models(), 0);
}

}  // namespace
}  // namespace talvor::transcribe
