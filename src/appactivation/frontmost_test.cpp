#include "appactivation/frontmost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "appactivation/settings.h"
#include "testing/fake_timers.h"
#include "testing/fake_runner.h"
#include "testing/fake_workspace.h"
#include "testing/gate.h"

namespace talvor::appactivation {
namespace {

using namespace std::chrono_literals;
using testing::Gate;

const RunningApp kFrontSafari{"com.apple.Safari", "Safari", "/Applications/Safari.app"};
const RunningApp kFrontNotes{"com.apple.Notes", "Notes", "/System/Applications/Notes.app"};
const RunningApp kMail{"com.apple.mail", "Mail", "/System/Applications/Mail.app"};

// What one subscriber received, with bounded waits.
class Received {
 public:
  void Add(const App& app) {
    std::lock_guard lock(mu_);
    apps_.push_back(app);
    cv_.notify_all();
  }
  bool WaitCount(size_t n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 10s, [&] { return apps_.size() >= n; });
  }
  bool WaitFor(std::function<bool(const std::vector<App>&)> pred) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 10s, [&] { return pred(apps_); });
  }
  std::vector<std::string> Summary() {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const App& a : apps_) out.push_back(a.bundle_id + (a.browser_url.empty() ? "" : " " + a.browser_url));
    return out;
  }
  std::vector<App> apps() {
    std::lock_guard lock(mu_);
    return apps_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<App> apps_;
};


bool WaitPending(const base::MainQueue& q, size_t n) {
  return testing::WaitUntil([&] { return q.pending() == n; });
}

class TrackerTest : public ::testing::Test {
 protected:
  TrackerTest() : timers_(clock_), main_([this] { queue_.Run(); }) {}
  ~TrackerTest() override {
    tracker_.reset();
    queue_.Stop();
    main_.join();
  }

  Tracker& tracker() {
    if (!tracker_) tracker_ = std::make_unique<Tracker>(workspace_, scripts_, queue_, timers_);
    return *tracker_;
  }
  StopFunc Watch(Received& r) {
    auto stop = tracker().WatchFrontmostChanges([&r](const App& app) { r.Add(app); });
    EXPECT_TRUE(stop.ok()) << stop.error().message();
    return stop.ok() ? *stop : StopFunc([] {});
  }
  // One poll interval; returns once the poll and its dispatch have run.
  void Poll() { clock_.Advance(kPollInterval); }

  talvor::testing::FakeClock clock_;
  talvor::testing::FakeTimers timers_;
  testing::FakeWorkspace workspace_;
  testing::FakeScriptRunner scripts_;
  // Gates that items on the main queue wait on live until its thread has ended.
  Gate hold_, release_, returned_;
  base::MainQueue queue_;
  std::thread main_;
  std::unique_ptr<Tracker> tracker_;
};

TEST_F(TrackerTest, CurrentFrontmostWithoutAnApplicationIsEmpty) {
  auto app = tracker().CurrentFrontmost();
  ASSERT_TRUE(app.ok());
  EXPECT_EQ(*app, App{});
}

TEST_F(TrackerTest, CurrentFrontmostFailsOnceTheMainQueueStopped) {
  workspace_.SetFront(kFrontNotes);
  queue_.Stop();
  auto app = tracker().CurrentFrontmost();
  ASSERT_FALSE(app.ok());
  EXPECT_EQ(app.error().message(), "appactivation: no frontmost app response: main queue stopped");
  EXPECT_TRUE(base::Is(app.error(), base::kErrMainQueueStopped));
}

TEST_F(TrackerTest, FirstDeliveryThenTabSwitchAtTheNextPoll) {
  workspace_.SetFront(kFrontSafari);
  scripts_.SetTab(kFrontSafari.bundle_id, "https://a.example/", "A");
  Received r;
  StopFunc stop = Watch(r);
  ASSERT_TRUE(r.WaitCount(1));
  EXPECT_EQ(r.apps()[0].browser_url, "https://a.example/");
  EXPECT_TRUE(r.apps()[0].browser_supported);

  scripts_.SetTab(kFrontSafari.bundle_id, "https://b.example/", "B");
  const int before = workspace_.frontmost_calls();
  clock_.Advance(kPollInterval - base::kMillisecond);
  EXPECT_EQ(workspace_.frontmost_calls(), before) << "the first tick comes one interval after the start";
  clock_.Advance(base::kMillisecond);
  ASSERT_TRUE(r.WaitCount(2));
  Poll();  // same tab: nothing new
  stop();
  EXPECT_EQ(r.Summary(), (std::vector<std::string>{"com.apple.Safari https://a.example/",
                                                    "com.apple.Safari https://b.example/"}));
}

TEST_F(TrackerTest, SameApplicationActivatedTwiceIsDeliveredOnce) {
  workspace_.SetFront(kFrontNotes);
  scripts_.SetTab(kFrontSafari.bundle_id, "https://a.example/", "A");
  Received r;
  StopFunc stop = Watch(r);
  ASSERT_TRUE(r.WaitCount(1));
  workspace_.Activate(kFrontSafari);
  workspace_.Activate(kFrontSafari);
  Poll();  // the poll finds the same values
  workspace_.Activate(kMail);
  ASSERT_TRUE(r.WaitCount(3));
  stop();
  EXPECT_EQ(r.Summary(),
            (std::vector<std::string>{"com.apple.Notes", "com.apple.Safari https://a.example/", "com.apple.mail"}));
}

TEST_F(TrackerTest, ADifferentErrorTextAloneIsNoChange) {
  workspace_.SetFront(kFrontSafari);
  scripts_.Deny(kFrontSafari.bundle_id, "Not authorized to send Apple events to Safari.");
  Received r;
  StopFunc stop = Watch(r);
  ASSERT_TRUE(r.WaitCount(1));
  EXPECT_TRUE(r.apps()[0].browser_permission_required);
  scripts_.Deny(kFrontSafari.bundle_id, "Another text.");
  Poll();
  workspace_.Activate(kFrontNotes);
  ASSERT_TRUE(r.WaitCount(2));
  stop();
  EXPECT_EQ(r.Summary(), (std::vector<std::string>{"com.apple.Safari", "com.apple.Notes"}));
}

TEST_F(TrackerTest, TwoSubscribersEachGetEveryChangeOnce) {
  workspace_.SetFront(kFrontNotes);
  Received a, b;
  StopFunc stop_a = Watch(a);
  StopFunc stop_b = Watch(b);
  ASSERT_TRUE(a.WaitCount(1));
  ASSERT_TRUE(b.WaitCount(1));
  workspace_.Activate(kMail);
  workspace_.Activate(kFrontSafari);
  ASSERT_TRUE(a.WaitCount(3));
  ASSERT_TRUE(b.WaitCount(3));
  stop_a();
  stop_b();
  const std::vector<std::string> want = {"com.apple.Notes", "com.apple.mail", "com.apple.Safari"};
  EXPECT_EQ(a.Summary(), want);
  EXPECT_EQ(b.Summary(), want);
}

TEST_F(TrackerTest, StoppingTheOnlySubscriptionEndsThePollerAndAResubscribeStartsAgain) {
  workspace_.SetFront(kFrontNotes);
  Received r;
  StopFunc stop = Watch(r);
  ASSERT_TRUE(r.WaitCount(1));
  EXPECT_EQ(timers_.Pending(), 1u);
  stop();
  stop();  // a second call does nothing
  EXPECT_EQ(timers_.Pending(), 0u) << "poller ended before stop returned";
  const int calls = workspace_.frontmost_calls();
  Poll();
  EXPECT_EQ(workspace_.frontmost_calls(), calls);

  Received again;
  StopFunc stop_again = Watch(again);
  ASSERT_TRUE(again.WaitCount(1));
  EXPECT_EQ(again.apps()[0].bundle_id, kFrontNotes.bundle_id) << "a first delivery even though nothing changed";
  EXPECT_EQ(timers_.Pending(), 1u);
  stop_again();
  EXPECT_EQ(workspace_.observe_calls(), 1) << "the observer is requested once";
}

TEST_F(TrackerTest, AFirstReadingOlderThanADeliveredChangeIsDropped) {
  workspace_.SetFront(kFrontNotes);
  Received early;
  StopFunc stop_early = Watch(early);
  ASSERT_TRUE(early.WaitCount(1));
  // The second subscriber's first reading finds Notes, but Mail is activated (and delivered to it)
  // before that reading comes back.
  workspace_.OnNextFrontmost([&] { workspace_.Activate(kMail); });
  Received late;
  StopFunc stop_late = Watch(late);
  ASSERT_TRUE(late.WaitCount(1));
  Poll();  // finds Mail, the last App delivered: nothing new
  workspace_.Activate(kFrontSafari);
  ASSERT_TRUE(late.WaitCount(2));
  ASSERT_TRUE(early.WaitCount(3));
  stop_early();
  stop_late();
  EXPECT_EQ(late.Summary(), (std::vector<std::string>{"com.apple.mail", "com.apple.Safari"}));
  EXPECT_EQ(early.Summary(), (std::vector<std::string>{"com.apple.Notes", "com.apple.mail", "com.apple.Safari"}));
}

TEST_F(TrackerTest, APollReadingOlderThanAnActivationIsDropped) {
  workspace_.SetFront(kFrontNotes);
  Received r;
  StopFunc stop = Watch(r);
  ASSERT_TRUE(r.WaitCount(1));
  // The poll reads Notes; Mail is activated (and delivered) before that reading comes back.
  workspace_.OnNextFrontmost([&] { workspace_.Activate(kMail); });
  Poll();
  Poll();  // finds Mail, the last App delivered: nothing new
  workspace_.Activate(kFrontSafari);
  ASSERT_TRUE(r.WaitFor([](const std::vector<App>& apps) { return apps.back().bundle_id == kFrontSafari.bundle_id; }));
  stop();
  EXPECT_EQ(r.Summary(), (std::vector<std::string>{"com.apple.Notes", "com.apple.mail", "com.apple.Safari"}));
}

TEST_F(TrackerTest, ObserverFailureRegistersNothing) {
  workspace_.FailObserve(base::NewError("no workspace"));
  Received r;
  auto stop = tracker().WatchFrontmostChanges([&](const App& app) { r.Add(app); });
  ASSERT_FALSE(stop.ok());
  EXPECT_EQ(stop.error().message(), "appactivation: failed to start watch");
  EXPECT_EQ(timers_.Pending(), 0u);
  workspace_.FailObserve({});
  StopFunc ok = Watch(r);
  EXPECT_EQ(workspace_.observe_calls(), 2) << "the flag stayed unset";
  ok();
}

TEST_F(TrackerTest, ASlowSubscriberEndsOnTheNewestApp) {
  workspace_.SetFront(kFrontNotes);
  std::atomic<int> calls{0};
  Received slow, other;
  auto stop_slow = tracker().WatchFrontmostChanges([&](const App& app) {
    if (calls.fetch_add(1) % 2 == 1) std::this_thread::sleep_for(5ms);
    slow.Add(app);
  });
  ASSERT_TRUE(stop_slow.ok());
  StopFunc stop_other = Watch(other);
  constexpr int kChanges = 30;
  for (int i = 0; i < kChanges; ++i) {
    workspace_.Activate(RunningApp{"app." + std::to_string(i), "App " + std::to_string(i), ""});
  }
  const std::string last = "app." + std::to_string(kChanges - 1);
  ASSERT_TRUE(other.WaitFor([&](const std::vector<App>& v) { return !v.empty() && v.back().bundle_id == last; }))
      << "a slow callback holds up nobody else";
  ASSERT_TRUE(slow.WaitFor([&](const std::vector<App>& v) { return !v.empty() && v.back().bundle_id == last; }));
  (*stop_slow)();
  stop_other();
  // Every change in order, each once.
  std::vector<std::string> want = {"com.apple.Notes"};
  for (int i = 0; i < kChanges; ++i) want.push_back("app." + std::to_string(i));
  EXPECT_EQ(slow.Summary(), want);
}

TEST_F(TrackerTest, StopFromInsideTheCallbackEndsDeliveries) {
  workspace_.SetFront(kFrontNotes);
  Received r;
  StopFunc stop;
  std::mutex mu;
  auto s = tracker().WatchFrontmostChanges([&](const App& app) {
    r.Add(app);
    StopFunc self;
    {
      std::lock_guard lock(mu);
      self = stop;
    }
    if (app.bundle_id == kMail.bundle_id) {
      self();
      returned_.Open();
    }
  });
  ASSERT_TRUE(s.ok());
  {
    std::lock_guard lock(mu);
    stop = *s;
  }
  ASSERT_TRUE(r.WaitCount(1));
  workspace_.Activate(kMail);
  ASSERT_TRUE(returned_.Wait());
  workspace_.Activate(kFrontSafari);
  EXPECT_EQ(timers_.Pending(), 0u);
  EXPECT_EQ(r.Summary(), (std::vector<std::string>{"com.apple.Notes", "com.apple.mail"}));
}

TEST_F(TrackerTest, StopWhileAPollWaitsOnAStoppedMainQueueReturnsPromptly) {
  workspace_.SetFront(kFrontNotes);
  Received r;
  StopFunc stop = Watch(r);
  ASSERT_TRUE(r.WaitCount(1));

  queue_.Post([&] { hold_.Wait(); });  // the main loop is busy
  ASSERT_TRUE(WaitPending(queue_, 0));
  std::thread poll([&] { Poll(); });
  ASSERT_TRUE(WaitPending(queue_, 1)) << "the poll waits for the main queue";

  queue_.Stop();  // the menu loop ends
  auto stopping = std::async(std::launch::async, [&] { stop(); });
  EXPECT_EQ(stopping.wait_for(10s), std::future_status::ready);
  hold_.Open();
  poll.join();
  stopping.get();
  EXPECT_EQ(timers_.Pending(), 0u);
}

TEST_F(TrackerTest, LastStopOnTheMainThreadDoesNotWaitForAPollWaitingOnIt) {
  workspace_.SetFront(kFrontNotes);
  Received r;
  StopFunc stop = Watch(r);
  ASSERT_TRUE(r.WaitCount(1));

  queue_.Post([&] {
    release_.Wait();
    stop();  // on the main thread, with a poll queued behind this very item
    returned_.Open();
  });
  ASSERT_TRUE(WaitPending(queue_, 0));
  std::thread poll([&] { Poll(); });
  ASSERT_TRUE(WaitPending(queue_, 1));
  release_.Open();
  EXPECT_TRUE(returned_.Wait());
  poll.join();
  EXPECT_EQ(timers_.Pending(), 0u) << "the poll saw the stop and did not re-arm";
}

TEST(AutomationSettingsTest, OpensThePrivacyPageWithoutWaiting) {
  testing::FakeRunner runner;
  runner.AddExecutable("xdg-open", "/usr/bin/xdg-open");
  base::Error err = OpenAutomationSettings(runner);
  ASSERT_TRUE(err.ok()) << err.message();
  const auto calls = runner.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].started);
  EXPECT_EQ(calls[0].argv.back(), "x-apple.systempreferences:com.apple.preference.security?Privacy_Automation");
}

}  // namespace
}  // namespace talvor::appactivation
