/*
 * Exercises the control bridges on fake timers whose deadlines pass only when a test advances the
 * fake clock, so each limit is checked to the millisecond without waiting. Queues of four are
 * filled to force the offer timeout. A plain thread receives and answers requests to test the way
 * back. The last two tests run the real event loop to see what it does with an abandoned start and
 * with a claimed one.
 */
#include "app/control_bridge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app/test_rig.h"
#include "runtimecontrol/errors.h"
#include "testing/fake_clock.h"
#include "testing/fake_timers.h"

namespace talvor::app {
namespace {

using ::testing::IsEmpty;

class BridgeTest : public ::testing::Test {
 protected:
  talvor::testing::FakeClock clock_;
  talvor::testing::FakeTimers timers_{clock_};
  base::Chan<dictationControlRequest> dictation_{4};
  base::Chan<modeControlRequest> mode_{4};
};

TEST_F(BridgeTest, FullQueueIsUnavailableAfterTwoSeconds) {
  // Four sends fill the queue to capacity, so the bridge's Send can only wait out its 2 s
  // deadline.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(dictation_.TrySend({}));
  auto bridge = DictationControlBridge(dictation_, timers_);
  auto call = std::async(std::launch::async, [&] { return bridge({"start", "", "", ""}); });
  // Waiting until the timer is armed keeps the clock from moving before the deadline that should
  // expire exists.
  ASSERT_TRUE(timers_.WaitArmed(1, base::kSecond * 30));
  clock_.Advance(base::kSecond * 2 - base::kMillisecond);
  // One millisecond short of 2 s the call is still pending; the last millisecond ends it.
  EXPECT_EQ(call.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  clock_.Advance(base::kMillisecond);
  auto got = call.get();
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(base::Is(got.error(), runtimecontrol::kErrControlUnavailable));
  // The queue still holds only the four fillers, so the timed-out request was never enqueued.
  EXPECT_EQ(dictation_.Len(), 4u);
}

TEST_F(BridgeTest, FullModeQueueIsUnavailableAfterTwoSeconds) {
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(mode_.TrySend({}));
  auto bridge = ModeControlBridge(mode_, timers_);
  auto call = std::async(std::launch::async, [&] { return bridge("notes"); });
  ASSERT_TRUE(timers_.WaitArmed(1, base::kSecond * 30));
  clock_.Advance(base::kSecond * 2);
  auto got = call.get();
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(base::Is(got.error(), runtimecontrol::kErrControlUnavailable));
}

TEST_F(BridgeTest, AnswersTravelBack) {
  auto dictation = DictationControlBridge(dictation_, timers_);
  auto mode = ModeControlBridge(mode_, timers_);
  std::thread loop([&] {
    auto d = dictation_.Recv();
    // The thread claims the dictation request before answering it, as the loop does.
    ASSERT_TRUE(d && d->claim->Claim());
    EXPECT_EQ(d->request.action, "stop");
    d->reply.Set({{"processing", "dictation"}, {}});
    auto m = mode_.Recv();
    ASSERT_TRUE(m);
    // The mode reference reaches the queue untrimmed, with its leading space.
    EXPECT_EQ(m->modeRef, " x");
    m->reply.Set({{}, base::NewError("mode \" x\" not found")});
  });
  auto got = dictation({"stop", "", "", ""});
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, (runtimecontrol::DictationStatus{"processing", "dictation"}));
  auto missing = mode(" x");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "mode \" x\" not found");
  loop.join();
}

TEST_F(BridgeTest, ModeRequestUnansweredForTenSecondsIsUnavailable) {
  auto bridge = ModeControlBridge(mode_, timers_);
  auto call = std::async(std::launch::async, [&] { return bridge(""); });
  ASSERT_TRUE(timers_.WaitArmed(2, base::kSecond * 30));  // the offer's, then the reply's
  clock_.Advance(base::kSecond * 10);
  auto got = call.get();
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(base::Is(got.error(), runtimecontrol::kErrControlUnavailable));
  // The late answer goes into the slot nobody reads and never blocks the answerer.
  auto req = mode_.TryRecv();
  ASSERT_TRUE(req);
  // Set returns true even though no bridge reads the slot any longer.
  EXPECT_TRUE(req->reply.Set({}));
}

// A start nobody claimed within 10 s is reported unavailable and the loop, when it gets to it,
// leaves it alone: the microphone never starts for a client that was told "unavailable".
TEST(BridgeLoopTest, UnclaimedStartIsSkippedByTheLoopLater) {
  rig::LoopRig rig;
  rig.Standard();
  talvor::testing::FakeClock clock;
  talvor::testing::FakeTimers timers{clock};
  LoopInputs in = LoopInputs::WithActions(rig.hotkeys->C());
  auto bridge = DictationControlBridge(in.dictation, timers);
  auto call = std::async(std::launch::async, [&] { return bridge({"start", "", "", ""}); });
  // The offer succeeded because the queue had room. With no loop running to claim the request, the
  // reply deadline is left to pass.
  ASSERT_TRUE(timers.WaitArmed(2, base::kSecond * 30));
  clock.Advance(base::kSecond * 10);
  auto got = call.get();
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(base::Is(got.error(), runtimecontrol::kErrControlUnavailable));

  const DictationDeps deps = rig.LoopDeps();
  // The loop starts only after the bridge has abandoned its start, so it finds that start first in
  // the queue.
  std::thread loop([&] { runEventLoop(deps, in); });
  // Served after the abandoned start, from the same queue.
  dictationControlRequest status{{"status", "", "", ""}, {}};
  ASSERT_TRUE(in.dictation.SendFor(status, base::kSecond * 30));
  auto answer = status.reply.WaitFor(base::kSecond * 30);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, (runtimecontrol::DictationStatus{"idle", ""}));
  EXPECT_EQ(rig.capturer().CurrentState(), audio::StateIdle);
  // No event matches "acquire" and the capturer is idle, so the queued start was passed over.
  EXPECT_THAT(rig.events.Matching("acquire"), IsEmpty());
  in.toggles.Close();
  loop.join();
}

// A model that was unloaded and takes as long to load as the test lets it.
class SlowReload final : public transcribe::RuntimeModel {
 public:
  // Returning false sends startDictation into its reload path. There EnsureLoaded closes entered
  // and blocks until the test closes done.
  bool AcquireSession() override { return false; }
  void Close() override {}
  base::Error EnsureLoaded() override {
    entered.Close();
    done.Wait();
    return {};
  }
  void ReleaseSession() override {}
  base::Result<std::string> Transcribe(const transcribe::TranscribeRequest&) override { return std::string(); }
  base::Result<transcribe::TranscriptResult> TranscribeDetailed(const transcribe::TranscribeRequest&) override {
    return transcribe::TranscriptResult{};
  }
  base::StopSignal entered, done;
};

TEST(BridgeLoopTest, ClaimedStartIsWaitedForThroughALongReload) {
  rig::LoopRig rig;
  rig.Standard();
  auto slow = std::make_shared<SlowReload>();
  if (auto old = rig.slot.Replace(slow)) old->Close();
  talvor::testing::FakeClock clock;
  talvor::testing::FakeTimers timers{clock};
  LoopInputs in = LoopInputs::WithActions(rig.hotkeys->C());
  const DictationDeps deps = rig.LoopDeps();
  std::thread loop([&] { runEventLoop(deps, in); });

  auto bridge = DictationControlBridge(in.dictation, timers);
  auto call = std::async(std::launch::async, [&] { return bridge({"start", "", "", ""}); });
  ASSERT_TRUE(slow->entered.WaitFor(base::kSecond * 30));
  ASSERT_TRUE(timers.WaitArmed(2, base::kSecond * 30));
  clock.Advance(base::kSecond * 12);  // the reply's 10 s pass while the model loads
  // The reply deadline has passed, yet the call is still pending: the loop claimed the start, so
  // the bridge could not abandon it.
  EXPECT_EQ(call.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  slow->done.Close();
  auto got = call.get();
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(*got, (runtimecontrol::DictationStatus{"recording", "dictation"}));
  in.toggles.Close();
  loop.join();
  // The start succeeded, so the capture is cancelled before the rig is destroyed.
  rig.capturer().Cancel();
}

}  // namespace
}  // namespace talvor::app
