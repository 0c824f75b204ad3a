/*
 * Checks the byte cut of notification bodies case by case, and that queued deliveries run later,
 * in call order, on the thread servicing the queue. It also checks that the process-wide notifier
 * can be swapped and restored, and that the system notifier keeps the body out of the log.
 */
#include "notify/notify.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "logsafe/logsafe.h"
#include "testing/log_capture.h"
#include "testing/recording_notifier.h"

namespace talvor::notify {
namespace {

TEST(NotifyTest, CutBodyTable) {
  const std::string euro = "\xe2\x82\xac";  // 3 bytes
  // n copies of c, then tail. Appended rather than chained with +: on those temporaries GCC 12
  // warns falsely (-Warray-bounds) in optimised builds.
  auto run = [](std::size_t n, char c, std::string_view tail = {}) {
    std::string s(n, c);
    s.append(tail);
    return s;
  };
  struct Case {
    std::string name;
    std::string body;
    std::string want;
  };
  // With 98 ASCII bytes, the 3-byte euro would end at byte 101, so it is dropped. With 97 bytes it
  // ends at exactly 100 and stays.
  const std::vector<Case> cases = {
      {"empty", "", ""},
      {"exactly 100 bytes whole", run(100, 'a'), run(100, 'a')},
      {"150 ASCII characters give the first 100", run(100, 'b', run(50, 'c')), run(100, 'b')},
      {"3-byte character across byte 100 is cut before it", run(98, 'd', euro + "tail"),
       run(98, 'd')},
      {"3-byte character ending at byte 100 is kept", run(97, 'e', euro + "tail"),
       run(97, 'e', euro)},
      {"an invalid byte is one character", run(99, 'f', "\xe2\x82" "x"), run(99, 'f', "\xe2")},
      {"a NUL byte does not cut", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    // In the invalid case "\xe2\x82" followed by x forms no complete character, so "\xe2" counts
    // as a one-byte character and fills byte 100.
    EXPECT_EQ(std::string(CutBody(c.body)), c.want) << c.name;
  }
}

TEST(NotifyTest, DeliveriesRunInCallOrderOnTheMainQueue) {
  base::MainQueue queue;
  testing::RecordingNotifier notifier;
  Show(notifier, queue, "Talvor", "first");
  Show(notifier, queue, "Talvor", std::string(150, 'x'));
  Show(notifier, queue, "Talvor", "");
  EXPECT_TRUE(notifier.deliveries().empty()) << "nothing runs before the queue is serviced";

  // Only the runner thread services the queue, so each delivery must report that thread's id.
  std::thread runner([&] { queue.Run(); });
  // Waits for all three deliveries before stopping, so none is lost to Stop.
  ASSERT_TRUE(notifier.WaitFor(3));
  queue.Stop();
  const auto id = runner.get_id();
  runner.join();

  const auto got = notifier.deliveries();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].body, "first");
  // The 150-byte body arrives cut to 100 bytes.
  EXPECT_EQ(got[1].body, std::string(100, 'x'));
  EXPECT_EQ(got[2].body, "");
  for (const auto& d : got) {
    EXPECT_EQ(d.title, "Talvor");
    EXPECT_EQ(d.thread, id);
  }
}

TEST(NotifyTest, ShowUsesTheProcessNotifierOnTheSharedQueue) {
  testing::RecordingNotifier notifier;
  Notifier* previous = SetNotifier(&notifier);
  Show("Talvor", "Model downloaded.");
  // Runs the shared queue's pending tasks on the test thread, so the delivery has happened before
  // the notifier is restored.
  base::MainQueue::Shared().RunPending();
  // Restores whatever notifier was set before, so other tests see it again.
  SetNotifier(previous);
  const auto got = notifier.deliveries();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].body, "Model downloaded.");
}

TEST(NotifyTest, SystemNotifierLogsTheTitleAndOnlyALabelOfTheBody) {
  testing::LogCapture log;
  SystemNotifier().Deliver("Talvor", "secret words the user said");
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "notify: Talvor: " + logsafe::Label("secret words the user said"));
  // None of the body's own words may appear anywhere in the log line.
  EXPECT_EQ(lines[0].find("secret"), std::string::npos);
}

}  // namespace
}  // namespace talvor::notify
