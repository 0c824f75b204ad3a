// The PulseAudio layer against a private server whose test source the tests feed.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <numbers>
#include <thread>

#include "audio/capturer.h"
#include "audio/watch.h"
#include "base/strings.h"
#include "testing/pulse_server.h"
#include "testing/temp_home.h"

namespace talvor::audio {
namespace {

using testing::PulseServer;

// The upper bound on each wait for the server or for deliveries. Each wait returns as soon as its
// condition holds.
constexpr auto kPatience = std::chrono::seconds(20);

// Passes streams through and counts the samples their callbacks delivered.
class CountingBackend final : public CaptureBackend {
 public:
  // Every stream this backend opens captures this, so the backend must outlive its streams.
  explicit CountingBackend(std::shared_ptr<CaptureBackend> inner) : inner_(std::move(inner)) {}

  base::Result<std::vector<Device>> ListDevices() override { return inner_->ListDevices(); }
  base::Result<std::unique_ptr<CaptureStream>> Open(const std::optional<std::string>& id,
                                                    DataCallback callback) override {
    // The count is taken after the inner callback runs. So once WaitDelivered returns, the inner
    // callback has already seen those samples.
    return inner_->Open(id, [this, callback = std::move(callback)](std::span<const float> s) {
      callback(s);
      std::lock_guard lock(mu_);
      delivered_ += s.size();
      cv_.notify_all();
    });
  }
  // Returns true once at least n samples have been delivered in total, and false if kPatience
  // passes first.
  bool WaitDelivered(std::size_t n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kPatience, [&] { return delivered_ >= n; });
  }

 private:
  std::shared_ptr<CaptureBackend> inner_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::size_t delivered_ = 0;
};

class PulseTest : public ::testing::Test {
 protected:
  // One server serves the whole suite and is kept as a raw static pointer. If Start fails, server_
  // stays null and SetUp fails every test.
  static void SetUpTestSuite() {
    auto server = PulseServer::Start();
    ASSERT_TRUE(server.ok()) << server.error().message();
    server_ = std::move(server).value().release();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { ASSERT_NE(server_, nullptr); }

  static std::shared_ptr<CaptureBackend> System() {
    auto backend = NewSystemBackend();
    EXPECT_TRUE(backend.ok());
    return *std::move(backend);
  }

  static PulseServer* server_;
};

PulseServer* PulseTest::server_ = nullptr;

TEST_F(PulseTest, ListsTheTestSourceByNameAndDescription) {
  auto capturer = Capturer::New();
  ASSERT_TRUE(capturer.ok()) << capturer.error().message();
  auto devices = (*capturer)->ListDevices();
  ASSERT_TRUE(devices.ok()) << devices.error().message();
  // The private server's only source is the test source.
  ASSERT_EQ(devices->size(), 1u) << "the server has no other source";
  EXPECT_EQ((*devices)[0].id, PulseServer::kSourceName);
  EXPECT_EQ((*devices)[0].name, PulseServer::kSourceDescription);
}

TEST_F(PulseTest, SinkMonitorsAreNotListed) {
  // A null sink brings a monitor source with it, which the listing must leave out.
  auto module = server_->Pactl({"load-module", "module-null-sink", "sink_name=talvor_out"});
  ASSERT_TRUE(module.ok()) << module.error().message();
  auto devices = System()->ListDevices();
  // The module is unloaded before the assertions, so a failing check does not leave the sink there
  // for later tests. The pactl output is trimmed down to the bare module index.
  EXPECT_TRUE(server_->Pactl({"unload-module", std::string(base::TrimSpace(*module))}).ok());
  ASSERT_TRUE(devices.ok()) << devices.error().message();
  ASSERT_EQ(devices->size(), 1u);
  EXPECT_EQ((*devices)[0].id, PulseServer::kSourceName);
}

TEST_F(PulseTest, RecordsAToneAsSixteenKilohertzMono) {
  // 0.25 s of 440 Hz, starting off zero so that its first sample can be found.
  std::vector<float> tone(4000);
  for (std::size_t i = 0; i < tone.size(); ++i) {
    // 4000 samples at 16000 Hz is 0.25 s. The 0.6 phase makes the first sample 0.5·sin(0.6) ≈
    // 0.28, which silence cannot match.
    tone[i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 440 * double(i) / 16000 + 0.6));
  }
  // 1600 zeros (0.1 s) follow the tone, so the tone's last samples are pushed through before the
  // wait ends.
  std::vector<float> trailer(1600, 0.0f);

  auto counting = std::make_shared<CountingBackend>(System());
  auto capturer = Capturer::New(counting);
  capturer->SetDevice(PulseServer::kSourceName);
  ASSERT_FALSE(capturer->Start());
  ASSERT_FALSE(server_->Write(tone));
  ASSERT_FALSE(server_->Write(trailer));
  // This waits for all 5600 written samples, so Stop does not cut off the tone.
  ASSERT_TRUE(counting->WaitDelivered(tone.size() + trailer.size()));
  auto got = capturer->Stop();
  ASSERT_TRUE(got.ok()) << got.error().message();

  std::size_t start = 0;
  // The tone starts where two consecutive samples match tone[0] and tone[1] within 1e-4. If there
  // is no match, start ends at the last index and the size check below fails.
  while (start + 1 < got->size() &&
         !(std::fabs((*got)[start] - tone[0]) < 1e-4 && std::fabs((*got)[start + 1] - tone[1]) < 1e-4)) {
    ++start;
  }
  ASSERT_GE(got->size(), start + tone.size()) << "the tone was not recorded whole";
  for (std::size_t i = 0; i < tone.size(); ++i) {
    ASSERT_NEAR((*got)[start + i], tone[i], 1e-4) << "sample " << i;
  }
}

TEST_F(PulseTest, UnknownDeviceFailsWithNoDeviceAndStaysIdle) {
  auto capturer = Capturer::New(System());
  capturer->SetDevice("talvor_missing_source");
  base::Error err = capturer->Start();
  ASSERT_TRUE(err);
  // An rfind at position 0 returning 0 means the message starts with the prefix.
  EXPECT_EQ(err.message().rfind("audio: init device: No device", 0), 0u) << err.message();
  EXPECT_EQ(capturer->CurrentState(), StateIdle);
}

TEST_F(PulseTest, StopReturnsWhileTheSourceDeliversNothing) {
  std::atomic<int> calls = 0;
  auto stream = System()->Open(PulseServer::kSourceName, [&](std::span<const float>) { ++calls; });
  ASSERT_TRUE(stream.ok()) << stream.error().message();
  ASSERT_FALSE((*stream)->Start());
  (*stream)->Stop();  // would hang if the reader waited for data
  EXPECT_EQ(calls, 0) << "the test source was not silent";
}

TEST_F(PulseTest, NoCallbackAfterStopReturns) {
  std::atomic<bool> stopped = false, late = false;
  std::atomic<std::size_t> delivered = 0;
  auto stream = System()->Open(PulseServer::kSourceName, [&](std::span<const float> s) {
    if (stopped) late = true;
    // Slow callbacks widen the window in which a stop could overtake one.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    delivered += s.size();
  });
  ASSERT_TRUE(stream.ok()) << stream.error().message();
  ASSERT_FALSE((*stream)->Start());

  std::atomic<bool> writing = true;
  std::thread writer([&] {
    // Each block is 160 samples (10 ms at 16 kHz), written about every 2 ms, so data keeps
    // arriving across the Stop.
    std::vector<float> block(160, 0.1f);
    while (writing) {
      if (server_->Write(block)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  // 1600 samples is 0.1 s of audio, so the stream is well into delivery before it is stopped.
  while (delivered < 1600 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  (*stream)->Stop();
  // This is set only after Stop returns. So late marks a callback that started after Stop was
  // done.
  stopped = true;
  std::size_t at_stop = delivered;
  // Data keeps coming for a while; none of it may reach the callback.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  writing = false;
  writer.join();
  // The stream is destroyed only after the writer has stopped.
  stream->reset();
  EXPECT_GE(at_stop, 1600u) << "the stream delivered nothing to stop";
  EXPECT_FALSE(late);
  EXPECT_EQ(delivered, at_stop);
}

TEST_F(PulseTest, ANewSourceGivesOneWatchCall) {
  std::mutex mu;
  std::condition_variable cv;
  int calls = 0;
  auto stop = WatchDevices([&] {
    std::lock_guard lock(mu);
    ++calls;
    cv.notify_all();
  });
  // The pipe source adds a second source to the server, which is one device change.
  auto module = server_->Pactl({"load-module", "module-pipe-source", "source_name=talvor_second",
                                "file=" + server_->dir() + "/second.fifo", "format=float32le",
                                "rate=16000", "channels=1"});
  ASSERT_TRUE(module.ok()) << module.error().message();
  {
    std::unique_lock lock(mu);
    EXPECT_TRUE(cv.wait_for(lock, kPatience, [&] { return calls > 0; }));
  }
  // Anything else from the same change would have come within the debounce of the first call.
  std::this_thread::sleep_for(2 * std::chrono::milliseconds(400));
  // Watching stops before the module is unloaded, so the removal is not counted.
  stop();
  EXPECT_TRUE(server_->Pactl({"unload-module", std::string(base::TrimSpace(*module))}).ok());
  std::lock_guard lock(mu);
  EXPECT_EQ(calls, 1);
}

// Without a server: the capturer is still made, and listing and starting fail as "No device".
TEST(PulseNoServerTest, MissingServerFailsListAndStartNotNew) {
  // The variable's old value is saved and restored at the end, so later tests in the process still
  // see it.
  const char* prev = std::getenv("PULSE_SERVER");
  std::string saved = prev ? prev : "";
  ::setenv("PULSE_SERVER", ("unix:" + testing::TempHome() + "/no-such-socket").c_str(), 1);

  // New succeeds without a server. The failure only shows when listing or starting needs a
  // connection.
  auto capturer = Capturer::New();
  ASSERT_TRUE(capturer.ok()) << capturer.error().message();
  auto devices = (*capturer)->ListDevices();
  ASSERT_FALSE(devices.ok());
  EXPECT_EQ(devices.error().message().rfind("audio: list devices: No device", 0), 0u)
      << devices.error().message();
  base::Error err = (*capturer)->Start();
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message().rfind("audio: init device: No device", 0), 0u) << err.message();
  EXPECT_EQ((*capturer)->CurrentState(), StateIdle);

  if (prev) ::setenv("PULSE_SERVER", saved.c_str(), 1);
  else ::unsetenv("PULSE_SERVER");
}

}  // namespace
}  // namespace talvor::audio
