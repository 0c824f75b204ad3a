/*
 * Drives the Manager's watch path with the fixture's scripted watcher, timers and clock, so a test
 * pushes events, advances time and sees through the recorder exactly when a reload lands. The
 * cases cover restarting the quiet period, ignored event kinds and watcher errors, a timer
 * outliving Close, and destruction with a timer pending; the last test uses the real watcher and
 * timers.
 */
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "base/strings.h"
#include "config/manager.h"
#include "config/manager_test_fixture.h"
#include "testing/log_capture.h"

namespace talvor::config {
namespace {

using talvor::config::testfixture::ManagerFixture;
using talvor::config::testfixture::Recorder;

constexpr const char* kWatchConfig = "model: small\nlanguage: en\n";

// Each save below changes only the language, so a recorded change shows which save a reload read.
std::string WithLanguage(std::string_view lang) {
  return "model: small\nlanguage: " + std::string(lang) + "\n";
}

class ManagerWatchTest : public ManagerFixture {};

TEST_F(ManagerWatchTest, SavesWithinTheQuietPeriodGiveOneReload) {
  WriteConfig(kWatchConfig);
  auto m = Load();
  ASSERT_TRUE(m);
  rec_.Attach(*m);

  SaveAndWait(WithLanguage("de"), 100 * base::kMillisecond);
  SaveAndWait(WithLanguage("fr"), 199 * base::kMillisecond);
  EXPECT_TRUE(rec_.changes().empty());
  // The second save at 100 ms restarts the quiet period, so 199 ms later it is still 1 ms short;
  // this last millisecond fires one reload that reads fr and leaves no timer pending.
  clock_.Advance(base::kMillisecond);
  ASSERT_EQ(rec_.changes().size(), 1u);
  EXPECT_EQ(rec_.changes()[0].language, "fr");
  EXPECT_EQ(timers_.Pending(), 0u);
}

TEST_F(ManagerWatchTest, SavesFurtherApartGiveTwoReloads) {
  WriteConfig(kWatchConfig);
  auto m = Load();
  ASSERT_TRUE(m);
  rec_.Attach(*m);

  // 300 ms covers the whole quiet period each time, so each save gets its own reload, in order.
  SaveAndWait(WithLanguage("de"), 300 * base::kMillisecond);
  ASSERT_EQ(rec_.changes().size(), 1u);
  SaveAndWait(WithLanguage("fr"), 300 * base::kMillisecond);
  ASSERT_EQ(rec_.changes().size(), 2u);
  EXPECT_EQ(rec_.changes()[0].language, "de");
  EXPECT_EQ(rec_.changes()[1].language, "fr");
}

TEST_F(ManagerWatchTest, OnlyCreationAndWritesArmTheTimer) {
  WriteConfig(kWatchConfig);
  auto m = Load();
  ASSERT_TRUE(m);
  rec_.Attach(*m);
  testing::LogCapture log;

  // Removing config.yaml, renames and attribute changes leave the settings alone.
  watcher_->Push(fswatch::Event{path_, fswatch::kRemove});
  watcher_->Push(fswatch::Event{path_, fswatch::kRename});
  watcher_->Push(fswatch::Event{path_, fswatch::kChmod});
  watcher_->Push(base::Error(base::NewError("event queue overflow")));
  // A replace of community-assets.json reloads too.
  WriteConfig(WithLanguage("pt"));
  // The config was rewritten first because a reload always reads path_, here giving pt, even when
  // the event names another file.
  watcher_->Push(fswatch::Event{dir_ + "/community-assets.json", fswatch::kCreate});
  // WaitArmed lets the watch thread catch up; a count of exactly one shows that the four items
  // pushed earlier armed nothing, and that the error was only logged.
  ASSERT_TRUE(timers_.WaitArmed(1, 5 * base::kSecond));
  EXPECT_EQ(timers_.Armed(), 1u);
  clock_.Advance(kReloadDebounce);
  ASSERT_EQ(rec_.changes().size(), 1u);
  EXPECT_EQ(m->Language(), "pt");
  bool logged = false;
  for (const auto& l : log.lines()) logged |= l == "config: watcher error: event queue overflow";
  EXPECT_TRUE(logged);
}

TEST_F(ManagerWatchTest, ArmedTimerStillFiresAfterClose) {
  WriteConfig(kWatchConfig);
  auto m = Load();
  ASSERT_TRUE(m);
  rec_.Attach(*m);
  SaveAndWait(WithLanguage("de"), 50 * base::kMillisecond);
  // Close shuts the watcher but leaves the armed timer, whose reload still lands, and ReloadNow
  // keeps working afterwards.
  m->Close();
  EXPECT_TRUE(watcher_->closed());
  clock_.Advance(kReloadDebounce);
  ASSERT_EQ(rec_.changes().size(), 1u);
  WriteConfig(WithLanguage("fr"));
  m->ReloadNow();
  EXPECT_EQ(m->Language(), "fr");
}

TEST_F(ManagerWatchTest, DestroyingWithATimerPendingIsSafe) {
  WriteConfig(kWatchConfig);
  auto m = Load();
  ASSERT_TRUE(m);
  SaveAndWait(WithLanguage("de"), 10 * base::kMillisecond);
  EXPECT_EQ(timers_.Pending(), 1u);
  // Destruction stops the pending timer, and advancing past the quiet period afterwards must call
  // nothing on the freed manager.
  m.reset();
  EXPECT_EQ(timers_.Pending(), 0u);
  clock_.Advance(kReloadDebounce);
}

// The real watcher and timers: an atomic replace by another writer is seen, twice in a row.
TEST(ManagerInotifyTest, AtomicReplaceReloadsAfterTheQuietPeriod) {
  const std::string dir = talvor::testing::TempHome() + "/data";
  const std::string path = dir + "/config.yaml";
  auto store = std::make_shared<testfixture::FakeStore>();
  ASSERT_FALSE(store::EnsurePrivateDir(dir));
  auto write = [&](const std::string& yaml) {
    ASSERT_FALSE(WriteSecureFile(path, store.get(), kConfigKeyAccount, kConfigFileKind, yaml,
                                 /*atomic=*/true));
  };
  write(kWatchConfig);
  ManagerOptions opts;
  opts.store = store;
  auto m = Manager::Load(path, std::move(opts));
  ASSERT_TRUE(m.ok()) << m.error().message();
  Recorder rec;
  rec.Attach(**m);

  const auto start = std::chrono::steady_clock::now();
  write(WithLanguage("de"));
  ASSERT_TRUE(rec.WaitChanges(1, std::chrono::seconds(10)));
  // The elapsed time must be at least 200 ms, so the reload waited out the quiet period and did
  // not follow the write at once.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_EQ((*m)->Language(), "de");

  // A second replace must also be seen, so the watch keeps working after the first one; exactly
  // two changes means no extra reload.
  write(WithLanguage("fr"));
  ASSERT_TRUE(rec.WaitChanges(2, std::chrono::seconds(10)));
  EXPECT_EQ((*m)->Language(), "fr");
  EXPECT_EQ(rec.changes().size(), 2u);
}

}  // namespace
}  // namespace talvor::config
