/*
 * Drives FileBackend through its CaptureStream interface with ramp samples, collecting deliveries
 * in a Sink that records both the samples and each block's size under its mutex. The tests check
 * paced block sizes and the minimum duration, and that Stop ends delivery. They also check that
 * unpaced streams drain and report it through WaitDrained while stopped ones do not, along with
 * device listing and refusal and reading raw float files.
 */
#include "audio/file_backend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "testing/files.h"
#include "testing/temp_home.h"

namespace talvor::audio {
namespace {

// Collects what a stream delivers and wakes the test when `want` samples arrived.
struct Sink {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<float> got;
  std::vector<std::size_t> blocks;

  // The callback runs on the stream's player thread, so each append happens under mu and wakes
  // WaitFor.
  DataCallback Callback() {
    return [this](std::span<const float> s) {
      std::lock_guard lock(mu);
      got.insert(got.end(), s.begin(), s.end());
      blocks.push_back(s.size());
      cv.notify_all();
    };
  }
  bool WaitFor(std::size_t want) {
    std::unique_lock lock(mu);
    // The 30-second bound only turns a hang into a failure.
    return cv.wait_for(lock, std::chrono::seconds(30), [&] { return got.size() >= want; });
  }
};

std::vector<float> Ramp(std::size_t n) {
  std::vector<float> v(n);
  // Value i/n gives every sample a distinct value, so a lost, repeated or reordered block changes
  // got.
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<float>(i) / static_cast<float>(n);
  return v;
}

TEST(FileBackendTest, PlaysEverySampleInBlocksAtRealTimePace) {
  // 840 samples: five full 160-frame blocks and a 40-frame tail.
  std::vector<float> samples = Ramp(5 * 160 + 40);
  FileBackend backend(samples, "dictation.wav");
  Sink sink;
  auto stream = backend.Open(std::nullopt, sink.Callback());
  ASSERT_TRUE(stream.ok());
  auto started = std::chrono::steady_clock::now();
  ASSERT_FALSE((*stream)->Start());
  ASSERT_TRUE(sink.WaitFor(samples.size()));
  auto took = std::chrono::steady_clock::now() - started;
  (*stream)->Stop();
  std::lock_guard lock(sink.mu);
  EXPECT_EQ(sink.got, samples);
  EXPECT_EQ(sink.blocks, (std::vector<std::size_t>{160, 160, 160, 160, 160, 40}));
  // Six blocks of 10 ms each cannot arrive sooner than 60 ms after the start.
  EXPECT_GE(took, std::chrono::milliseconds(60));
}

TEST(FileBackendTest, StopEndsPlayingAtOnceAndNothingArrivesAfter) {
  // A minute of audio at 16 kHz plays for a minute when paced, so Stop lands long before the end.
  FileBackend backend(Ramp(16000 * 60), "long");
  Sink sink;
  auto stream = backend.Open("long", sink.Callback());
  ASSERT_TRUE(stream.ok());
  ASSERT_FALSE((*stream)->Start());
  ASSERT_TRUE(sink.WaitFor(160));
  (*stream)->Stop();
  std::size_t at_stop;
  {
    std::lock_guard lock(sink.mu);
    at_stop = sink.got.size();
  }
  EXPECT_LT(at_stop, 16000u * 60);
  // Destroying the stream runs Stop again; the count must stay where it was.
  stream->reset();
  std::lock_guard lock(sink.mu);
  EXPECT_EQ(sink.got.size(), at_stop);
}

TEST(FileBackendTest, UnpacedStreamDrainsAndSaysSo) {
  std::vector<float> samples = Ramp(16000 * 30);
  FileBackend backend(samples, "fast");
  backend.SetPaced(false);
  Sink sink;
  auto stream = backend.Open(std::nullopt, sink.Callback());
  ASSERT_TRUE(stream.ok());
  // A zero timeout only checks the count: nothing has drained before Start.
  EXPECT_FALSE(backend.WaitDrained(1, base::Duration{}));
  ASSERT_FALSE((*stream)->Start());
  // 30 s of audio paced would take 30 s; the bound only catches a hang.
  ASSERT_TRUE(backend.WaitDrained(1, base::kSecond * 30));
  (*stream)->Stop();
  std::lock_guard lock(sink.mu);
  EXPECT_EQ(sink.got, samples);
}

TEST(FileBackendTest, StreamStoppedEarlyDoesNotCountAsDrained) {
  FileBackend backend(Ramp(16000 * 60), "long");
  Sink sink;
  auto stream = backend.Open(std::nullopt, sink.Callback());
  ASSERT_TRUE(stream.ok());
  ASSERT_FALSE((*stream)->Start());
  ASSERT_TRUE(sink.WaitFor(160));
  (*stream)->Stop();
  // Stop returns only after the player thread ends, so this zero-timeout check already sees the
  // final count.
  EXPECT_FALSE(backend.WaitDrained(1, base::Duration{}));
}

TEST(FileBackendTest, ListsItsOneDeviceAndRefusesOthers) {
  FileBackend backend({}, "in.f32");
  auto devices = backend.ListDevices();
  ASSERT_TRUE(devices.ok());
  ASSERT_EQ(devices->size(), 1u);
  EXPECT_EQ((*devices)[0].id, "in.f32");
  auto other = backend.Open("usb", [](std::span<const float>) {});
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error().message().rfind("No device", 0), 0u) << other.error().message();
}

TEST(FileBackendTest, ReadsRawFloatFiles) {
  std::vector<float> samples = {0.5f, -0.25f, 1.0f};
  std::string path = testing::TempHome() + "/in.f32";
  // Writes the three floats' 12 bytes in this machine's byte order, the form FromRawFile reads.
  testing::WriteAll(path, std::string(reinterpret_cast<const char*>(samples.data()), 12));
  auto backend = FileBackend::FromRawFile(path);
  ASSERT_TRUE(backend.ok()) << backend.error().message();
  Sink sink;
  auto stream = (*backend)->Open(std::nullopt, sink.Callback());
  ASSERT_TRUE(stream.ok());
  ASSERT_FALSE((*stream)->Start());
  ASSERT_TRUE(sink.WaitFor(3));
  (*stream)->Stop();
  EXPECT_EQ(sink.got, samples);

  // Five bytes are not a multiple of four, so reading fails; so does reading a missing file.
  testing::WriteAll(path, "12345");
  EXPECT_FALSE(FileBackend::FromRawFile(path).ok());
  EXPECT_FALSE(FileBackend::FromRawFile(testing::TempHome() + "/missing").ok());
}

}  // namespace
}  // namespace talvor::audio
