/*
 * Drives a Capturer over testing::ManualBackend. That backend passes samples to the open stream's
 * callback on demand, records the device each Open asked for, and counts live streams. With it the
 * tests check the state cycle idle, recording, processing, idle; the error texts carrying state
 * numbers; the 16-slot level meter and its smoothing; and when the buffer's storage is kept or
 * released. BufferLevel and String are checked directly.
 */
#include "audio/capturer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "testing/manual_backend.h"

namespace talvor::audio {
namespace {

using testing::ManualBackend;

// Each test gets a fresh backend and a capturer built on it.
class CapturerTest : public ::testing::Test {
 protected:
  std::shared_ptr<ManualBackend> backend_ = std::make_shared<ManualBackend>();
  std::unique_ptr<Capturer> capturer_ = Capturer::New(backend_);

  // ASSERT in this void helper returns only from Feed, not from the test. Feed fails when no
  // started stream exists.
  void Feed(std::size_t n, float value) {
    std::vector<float> samples(n, value);
    ASSERT_TRUE(backend_->Feed(samples));
  }
};

TEST(BufferLevelTest, RmsTimesFourOrPeakTimesOnePointFourFiveCappedAtOne) {
  struct Case {
    std::vector<float> samples;
    double want;
  } cases[] = {
      {{}, 0},
      {{0, 0, 0}, 0},
      {{0.5f, 0.5f}, 1},                       // 4 * 0.5 = 2, capped
      {{0.1f, -0.1f}, 4 * 0.1f},               // rms dominates (4 * 0.1 > 1.45 * 0.1)
      {{0.2f, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1.45 * double(0.2f)},                    // one spike in ten: peak dominates
      {{-0.3f}, 1},                             // negative samples count by magnitude
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(BufferLevel(c.samples), c.want, 1e-12) << c.samples.size() << " samples";
  }
}

// Each callback adds one slot holding 0.18 times its level plus 0.82 times the previous slot,
// starting from 0. After three callbacks only slots 0 to 2 are filled. After twenty, the 16 slots
// hold callbacks 5 to 20, which is smoothed[4..19].
TEST_F(CapturerTest, MeterIsZeroAfterStartThenFillsOldestFirst) {
  ASSERT_FALSE(capturer_->Start());
  EXPECT_EQ(capturer_->MeterLevels(), MeterLevelsList{});

  // Callback k carries samples of k/100, whose level is 4 * k/100.
  std::vector<double> smoothed;
  double ema = 0;
  for (int k = 1; k <= 20; ++k) {
    Feed(160, static_cast<float>(k) / 100);
    // The expected value uses the float sample widened to double, so it matches what the capturer
    // computes.
    ema = 0.18 * (4 * double(static_cast<float>(k) / 100)) + 0.82 * ema;
    smoothed.push_back(ema);
    if (k == 3) {
      MeterLevelsList levels = capturer_->MeterLevels();
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(levels[i], smoothed[i], 1e-12) << i;
      for (int i = 3; i < 16; ++i) EXPECT_EQ(levels[i], 0) << i;
    }
  }
  MeterLevelsList levels = capturer_->MeterLevels();
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(levels[i], smoothed[4 + i], 1e-12) << i;
}

TEST_F(CapturerTest, FirstLoudCallbackGivesPointOneEightAndAnEmptyOneDecays) {
  ASSERT_FALSE(capturer_->Start());
  // A sample of 0.5 gives level 4×0.5=2, capped to 1, so the first slot is 0.18. The empty
  // callback has level 0, so the next slot is 0.82×0.18=0.1476.
  Feed(160, 0.5f);
  ASSERT_TRUE(backend_->Feed({}));
  MeterLevelsList levels = capturer_->MeterLevels();
  EXPECT_DOUBLE_EQ(levels[0], 0.18);
  EXPECT_DOUBLE_EQ(levels[1], 0.82 * 0.18);
  EXPECT_EQ(levels[2], 0);
}

TEST_F(CapturerTest, StartResetsTheMeterOfTheLastRecording) {
  ASSERT_FALSE(capturer_->Start());
  Feed(160, 0.5f);
  capturer_->Cancel();
  ASSERT_FALSE(capturer_->Start());
  EXPECT_EQ(capturer_->MeterLevels(), MeterLevelsList{});
  Feed(160, 0.5f);
  EXPECT_DOUBLE_EQ(capturer_->MeterLevels()[0], 0.18);  // the average starts again from 0
}

// Stop leaves the state at processing until SetIdle is called, and it has already released the
// stream.
TEST_F(CapturerTest, StopReturnsWhatWasRecordedInOrder) {
  ASSERT_FALSE(capturer_->Start());
  std::vector<float> a = {0.1f, 0.2f}, b = {-0.3f};
  ASSERT_TRUE(backend_->Feed(a));
  ASSERT_TRUE(backend_->Feed(b));
  auto got = capturer_->Stop();
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(*got, (std::vector<float>{0.1f, 0.2f, -0.3f}));
  EXPECT_EQ(capturer_->CurrentState(), StateProcessing);
  EXPECT_EQ(backend_->LiveStreams(), 0);
  EXPECT_FALSE(backend_->Feed(a)) << "the device is stopped after Stop";
}

TEST_F(CapturerTest, CallbacksOutsideRecordingChangeNothing) {
  std::vector<float> loud(160, 0.5f);
  capturer_->DeliverForTest(loud);  // idle
  ASSERT_FALSE(capturer_->Start());
  EXPECT_EQ(capturer_->MeterLevels(), MeterLevelsList{}) << "an idle callback reached the meter";
  Feed(2, 0.25f);
  auto first = capturer_->Stop();
  ASSERT_TRUE(first.ok());
  // The two samples of 0.25 give level 1, so slot 0 holds 0.18. Callbacks while processing or idle
  // must leave this unchanged.
  MeterLevelsList before = capturer_->MeterLevels();

  capturer_->DeliverForTest(loud);  // processing
  EXPECT_EQ(capturer_->MeterLevels(), before);
  capturer_->SetIdle();
  capturer_->DeliverForTest(loud);  // idle again
  EXPECT_EQ(capturer_->MeterLevels(), before);

  ASSERT_FALSE(capturer_->Start());
  auto second = capturer_->Stop();
  ASSERT_TRUE(second.ok());
  EXPECT_TRUE(second->empty()) << "samples from outside a recording were kept";
}

// The numbers are idle 0, recording 1 and processing 2. A refused Start must not open a device.
TEST_F(CapturerTest, StateErrorsNameTheStateNumber) {
  EXPECT_EQ(capturer_->Stop().error().message(), "audio: cannot stop, current state: 0");
  ASSERT_FALSE(capturer_->Start());
  EXPECT_EQ(capturer_->Start().message(), "audio: cannot start, current state: 1");
  EXPECT_EQ(capturer_->CurrentState(), StateRecording);
  ASSERT_TRUE(capturer_->Stop().ok());
  EXPECT_EQ(capturer_->Start().message(), "audio: cannot start, current state: 2");
  EXPECT_EQ(capturer_->Stop().error().message(), "audio: cannot stop, current state: 2");
  EXPECT_EQ(backend_->Opened().size(), 1u) << "a refused Start opened a device";
}

TEST_F(CapturerTest, CancelDiscardsARecordingOnlyWhileRecording) {
  ASSERT_FALSE(capturer_->Start());
  Feed(10, 0.1f);
  capturer_->Cancel();
  EXPECT_EQ(capturer_->CurrentState(), StateIdle);
  EXPECT_EQ(backend_->LiveStreams(), 0);

  ASSERT_FALSE(capturer_->Start());
  ASSERT_TRUE(capturer_->Stop().ok());
  capturer_->Cancel();
  // After Stop the state is processing, and Cancel does nothing there.
  EXPECT_EQ(capturer_->CurrentState(), StateProcessing);
  capturer_->SetIdle();
  capturer_->Cancel();
  EXPECT_EQ(capturer_->CurrentState(), StateIdle);
}

// Close takes the device but leaves the state at recording. Stop then finds no device, reports it
// and resets the state to idle.
TEST_F(CapturerTest, StopAfterCloseHasNoDeviceAndGoesIdle) {
  ASSERT_FALSE(capturer_->Start());
  capturer_->Close();
  EXPECT_EQ(backend_->LiveStreams(), 0);
  EXPECT_EQ(capturer_->CurrentState(), StateRecording) << "Close leaves the state alone";
  EXPECT_EQ(capturer_->Stop().error().message(), "audio: stop requested without an active device");
  EXPECT_EQ(capturer_->CurrentState(), StateIdle);
}

// Each failure, whether opening or starting the stream, leaves the capturer idle. A stream that
// fails to start is released, and a later Start works once the error is cleared.
TEST_F(CapturerTest, DeviceFailuresLeaveTheCapturerIdle) {
  backend_->SetOpenError(base::NewError("No device: source \"usb\": No such entity"));
  base::Error err = capturer_->Start();
  EXPECT_EQ(err.message(), "audio: init device: No device: source \"usb\": No such entity");
  EXPECT_EQ(capturer_->CurrentState(), StateIdle);

  backend_->SetOpenError({});
  backend_->SetStartError(base::NewError("busy"));
  EXPECT_EQ(capturer_->Start().message(), "audio: start device: busy");
  EXPECT_EQ(capturer_->CurrentState(), StateIdle);
  EXPECT_EQ(backend_->LiveStreams(), 0) << "the device that failed to start was not released";

  backend_->SetStartError({});
  EXPECT_FALSE(capturer_->Start());
}

// The device is read at each Start, so choosing one during a recording affects only the next
// recording.
TEST_F(CapturerTest, EveryStartOpensTheDeviceChosenThen) {
  ASSERT_FALSE(capturer_->Start());
  capturer_->SetDevice("usb-mic");  // the recording in progress keeps its device
  capturer_->Cancel();
  ASSERT_FALSE(capturer_->Start());
  capturer_->Cancel();
  capturer_->SetDevice(std::nullopt);
  ASSERT_FALSE(capturer_->Start());
  EXPECT_EQ(backend_->Opened(),
            (std::vector<std::optional<std::string>>{std::nullopt, "usb-mic", std::nullopt}));
}

TEST_F(CapturerTest, ListDevicesWrapsTheLayersError) {
  backend_->SetDevices({{"a", "Built-in"}, {"b", "USB"}});
  auto devices = capturer_->ListDevices();
  ASSERT_TRUE(devices.ok());
  ASSERT_EQ(devices->size(), 2u);
  EXPECT_EQ((*devices)[1].name, "USB");
  backend_->SetListError(base::NewError("gone"));
  EXPECT_EQ(capturer_->ListDevices().error().message(), "audio: list devices: gone");
}

// The boundary is 960,000 samples, which is 60 seconds. A buffer at the limit keeps its storage
// and one sample over drops it, after Stop (which reserves the same capacity again) and after
// Cancel (which clears instead of swapping) alike.
TEST_F(CapturerTest, BufferStorageKeptUpToSixtySecondsAndReleasedAbove) {
  struct Case {
    std::size_t samples;
    bool kept;
  } cases[] = {{kKeptBufferSamples, true}, {kKeptBufferSamples + 1, false}};
  for (const auto& c : cases) {
    for (bool cancel : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.samples << (cancel ? " cancel" : " stop"));
      auto capturer = Capturer::New(backend_);
      ASSERT_FALSE(capturer->Start());
      std::vector<float> samples(c.samples, 0.01f);
      ASSERT_TRUE(backend_->Feed(samples));
      ASSERT_EQ(capturer->BufferCapacityForTest(), c.samples) << "the fixture needs an exact capacity";
      if (cancel) {
        capturer->Cancel();
      } else {
        auto got = capturer->Stop();
        ASSERT_TRUE(got.ok());
        EXPECT_EQ(got->size(), c.samples);
        EXPECT_EQ(got->capacity(), c.samples) << "the copy is exactly as long as the recording";
        capturer->SetIdle();
      }
      EXPECT_EQ(capturer->BufferCapacityForTest(), c.kept ? c.samples : 0);
      // Start clears the buffer without shrinking it, so the storage kept above is still there
      // while the next recording runs.
      ASSERT_FALSE(capturer->Start());
      EXPECT_EQ(capturer->BufferCapacityForTest(), c.kept ? c.samples : 0);
      capturer->Cancel();
    }
  }
}

// Stop moves the buffer out, so the first result keeps its own storage and its data pointer while
// the next recording fills fresh storage.
TEST_F(CapturerTest, StoppedCopyIsUnchangedByTheNextRecording) {
  ASSERT_FALSE(capturer_->Start());
  Feed(100, 0.25f);
  auto first = capturer_->Stop();
  ASSERT_TRUE(first.ok());
  const float* data = first->data();
  capturer_->SetIdle();
  ASSERT_FALSE(capturer_->Start());
  Feed(100, -0.75f);
  EXPECT_EQ(first->data(), data);
  EXPECT_EQ(*first, std::vector<float>(100, 0.25f));
  auto second = capturer_->Stop();
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, std::vector<float>(100, -0.75f)) << "the second recording did not start empty";
  EXPECT_EQ(*first, std::vector<float>(100, 0.25f));
}

TEST(StateTest, Names) {
  EXPECT_EQ(String(StateIdle), "idle");
  EXPECT_EQ(String(StateRecording), "recording");
  EXPECT_EQ(String(StateProcessing), "processing");
  // Any value outside the three states gives "unknown".
  EXPECT_EQ(String(static_cast<State>(7)), "unknown");
}

}  // namespace
}  // namespace talvor::audio
