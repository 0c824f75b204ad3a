/*
 * Checks that Play returns before its sound ends, that cues run at the same time, that unknown cue
 * values start nothing, and that the runner-backed player runs nothing here. HeldPlayer makes
 * timing visible by parking each PlayFile call on a condition variable until the test releases it.
 */
#include "sound/sound.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "proc/validate.h"
#include "testing/fake_runner.h"
#include "testing/log_capture.h"

namespace talvor::sound {
namespace {

// Bounds every wait, so a task that never arrives fails the test instead of hanging it.
constexpr auto kPatience = std::chrono::seconds(30);

// Records each file and holds its task until the test releases it.
class HeldPlayer final : public Player {
 public:
  void PlayFile(const std::string& path) override {
    std::unique_lock lock(mu_);
    files_.push_back(path);
    ++playing_;
    cv_.notify_all();
    // Once released_ is set it stays set, so calls that arrive later pass straight through.
    cv_.wait(lock, [this] { return released_; });
    --playing_;
    cv_.notify_all();
  }
  // True once exactly n calls sit inside PlayFile; false after kPatience.
  bool WaitPlaying(int n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kPatience, [&] { return playing_ == n; });
  }
  void Release() {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }
  std::vector<std::string> files() {
    std::lock_guard lock(mu_);
    return files_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> files_;
  int playing_ = 0;
  bool released_ = false;
};

TEST(SoundTest, EachKnownCuePlaysItsFileOnATaskOfItsOwn) {
  struct Case {
    Cue cue;
    std::string file;
  } cases[] = {
      {CueStart, "/System/Library/Sounds/Submarine.aiff"},
      {CueStop, "/System/Library/Sounds/Bottle.aiff"},
      {CueCancel, "/System/Library/Sounds/Basso.aiff"},
  };
  for (const auto& c : cases) {
    auto player = std::make_shared<HeldPlayer>();
    Play(c.cue, player);  // returns while its task is held inside the player
    ASSERT_TRUE(player->WaitPlaying(1)) << c.file;
    EXPECT_EQ(player->files(), std::vector<std::string>{c.file});
    EXPECT_TRUE(proc::ValidSystemSound(c.file)) << "the runner would refuse " << c.file;
    player->Release();
    // Waits for the held task to leave PlayFile before the next case makes its player.
    ASSERT_TRUE(player->WaitPlaying(0));
  }
}

TEST(SoundTest, TwoCallsPlayAtTheSameTime) {
  auto player = std::make_shared<HeldPlayer>();
  Play(CueStart, player);
  Play(CueStop, player);
  // A count of 2 needs both tasks parked inside PlayFile at once.
  ASSERT_TRUE(player->WaitPlaying(2)) << "the second cue waited for the first";
  player->Release();
  ASSERT_TRUE(player->WaitPlaying(0));
}

TEST(SoundTest, UnknownCuesStartNothing) {
  for (int value : {3, -1}) {
    EXPECT_EQ(soundPath(static_cast<Cue>(value)), std::nullopt);
  }
  auto player = std::make_shared<HeldPlayer>();
  Play(static_cast<Cue>(3), player);
  Play(static_cast<Cue>(-1), player);
  Play(CueCancel, player);  // a task for either value above would reach the player too
  ASSERT_TRUE(player->WaitPlaying(1));
  player->Release();
  ASSERT_TRUE(player->WaitPlaying(0));
  EXPECT_EQ(player->files(), std::vector<std::string>{"/System/Library/Sounds/Basso.aiff"});
}

TEST(SoundTest, AfplayIsNotSupportedHereSoNothingRunsOrIsLogged) {
  testing::FakeRunner runner;
  testing::LogCapture log;
  RunnerPlayer(runner)->PlayFile("/System/Library/Sounds/Submarine.aiff");
  EXPECT_TRUE(runner.calls().empty());
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace
}  // namespace talvor::sound
