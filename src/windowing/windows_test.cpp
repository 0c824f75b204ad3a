/*
 * Drives Windows through a recording backend and a main queue that the tests drain by hand, then
 * checks loads, open count, activation policy, hides and created windows. Each scenario runs its
 * steps on a fresh fixture. A last test posts from a worker thread while another thread runs the
 * queue.
 */
#include "windowing/windows.h"

#include <gtest/gtest.h>

#include "testing/recording_window_backend.h"

namespace talvor::windowing {
namespace {

using talvor::testing::RecordingWindowBackend;

constexpr WindowKind S = WindowKind::kSettings;
constexpr WindowKind O = WindowKind::kOnboarding;

// Members are built in declaration order, so windows comes last because it holds references to
// backend and queue. The backend is then given the Windows object.
struct WindowsFixture {
  WindowsFixture() { backend.Attach(&windows); }
  void Drain() { queue.RunPending(); }

  base::MainQueue queue;
  RecordingWindowBackend backend;
  Windows windows{backend, queue};
};

// kClose goes through Windows, and kUserClose posts a close from the backend's side. kCloseNotice
// posts WindowWillClose straight to Windows, as a repeated notice would arrive.
enum class Op { kOpen, kClose, kUserClose, kCloseNotice };
struct Step {
  Op op;
  WindowKind kind;
  std::string url = "http://127.0.0.1:4000/";
};
struct Expect {
  int loads;
  int open_count;
  ActivationPolicy policy;
  int hides;
};

struct Scenario {
  std::string name;
  std::vector<Step> steps;
  Expect expect;
};

TEST(WindowsTest, OpenCloseAndActivation) {
  // Trace of "close, reopen, close again": the first open loads and counts 1, and the user close
  // counts 0, turns accessory and hides. The reopen on the same URL counts 1 again without
  // loading. The last close counts 0 and hides a second time, giving {1, 0, kAccessory, 2}.
  const std::vector<Scenario> scenarios = {
      {"open twice while shown",
       {{Op::kOpen, S}, {Op::kOpen, S}},
       {1, 1, ActivationPolicy::kRegular, 0}},
      {"close and reopen on the same URL",
       {{Op::kOpen, S}, {Op::kUserClose, S}, {Op::kOpen, S}},
       {1, 1, ActivationPolicy::kRegular, 1}},
      {"close, reopen, close again",
       {{Op::kOpen, S}, {Op::kUserClose, S}, {Op::kOpen, S}, {Op::kClose, S}},
       {1, 0, ActivationPolicy::kAccessory, 2}},
      {"reopen on another URL loads it",
       {{Op::kOpen, S}, {Op::kOpen, S, "http://127.0.0.1:4001/"}},
       {2, 1, ActivationPolicy::kRegular, 0}},
      {"two windows, one closed",
       {{Op::kOpen, S}, {Op::kOpen, O}, {Op::kClose, S}},
       {2, 1, ActivationPolicy::kRegular, 0}},
      {"two windows, both closed",
       {{Op::kOpen, S}, {Op::kOpen, O}, {Op::kClose, S}, {Op::kClose, O}},
       {2, 0, ActivationPolicy::kAccessory, 1}},
      {"a double close counts once",
       {{Op::kOpen, S}, {Op::kOpen, O}, {Op::kUserClose, S}, {Op::kClose, S}},
       {2, 1, ActivationPolicy::kRegular, 0}},
      {"a second close notice for one showing counts once",
       {{Op::kOpen, S}, {Op::kOpen, O}, {Op::kUserClose, S}, {Op::kCloseNotice, S}},
       {2, 1, ActivationPolicy::kRegular, 0}},
      {"closing a window never opened does nothing",
       {{Op::kClose, O}, {Op::kOpen, S}},
       {1, 1, ActivationPolicy::kRegular, 0}},
      {"a text that is no URL opens an empty window",
       {{Op::kOpen, S, "http://[::1"}},
       {0, 1, ActivationPolicy::kRegular, 0}},
  };
  for (const Scenario& sc : scenarios) {
    SCOPED_TRACE(sc.name);
    WindowsFixture f;
    for (const Step& st : sc.steps) {
      switch (st.op) {
        case Op::kOpen:
          if (st.kind == S) {
            EXPECT_FALSE(f.windows.OpenSettingsWindow(st.url, "tok"));
          } else {
            EXPECT_FALSE(f.windows.OpenOnboardingWindow(st.url, "otok"));
          }
          break;
        case Op::kClose:
          if (st.kind == S) {
            f.windows.CloseSettingsWindow();
          } else {
            f.windows.CloseOnboardingWindow();
          }
          break;
        case Op::kUserClose:
          // The user's close is posted so it runs on the queue like the backend's other work.
          f.queue.Post([&f, k = st.kind] { f.backend.UserCloses(k); });
          break;
        case Op::kCloseNotice:
          f.queue.Post([&f, k = st.kind] { f.windows.WindowWillClose(k); });
          break;
      }
      // Draining after each step runs that step's posted work before the next step is issued.
      f.Drain();
    }
    EXPECT_EQ(static_cast<int>(f.backend.loads().size()), sc.expect.loads);
    EXPECT_EQ(f.windows.open_window_count(), sc.expect.open_count);
    EXPECT_EQ(f.backend.policy(), sc.expect.policy);
    EXPECT_EQ(f.backend.hides(), sc.expect.hides);
    // A window is made once and kept.
    EXPECT_LE(f.backend.creates(), 2);
  }
}

TEST(WindowsTest, TokenHeaderAndWindowSizes) {
  WindowsFixture f;
  // A blank token is not empty, so it still goes out as a header.
  EXPECT_FALSE(f.windows.OpenSettingsWindow("http://127.0.0.1:4000/", "  "));
  EXPECT_FALSE(f.windows.OpenOnboardingWindow("http://127.0.0.1:5000/", "otok"));
  f.Drain();
  f.windows.CloseSettingsWindow();
  f.Drain();
  // The settings window exists but is hidden and the URL differs, so this reopen makes the third
  // load and carries the section.
  EXPECT_FALSE(f.windows.OpenSettingsWindow("http://127.0.0.1:4000/x", "tok", "history"));
  f.Drain();

  const auto& loads = f.backend.loads();
  ASSERT_EQ(loads.size(), 3u);
  EXPECT_EQ(loads[0].request.headers,
            (std::vector<std::pair<std::string, std::string>>{{"X-Talvor-Settings-Token", "  "}}));
  EXPECT_EQ(loads[1].kind, O);
  EXPECT_EQ(loads[1].request.headers,
            (std::vector<std::pair<std::string, std::string>>{{"X-Talvor-Onboarding-Token", "otok"}}));
  EXPECT_EQ(loads[2].request.headers,
            (std::vector<std::pair<std::string, std::string>>{{"X-Talvor-Settings-Token", "tok"}}));
  EXPECT_EQ(loads[2].request.section, "history");

  // An empty token adds no header.
  EXPECT_TRUE(settingsRequestWithToken("http://127.0.0.1:1/", "").headers.empty());
  EXPECT_TRUE(onboardingRequestWithToken("http://127.0.0.1:1/", "").headers.empty());

  const WindowParams settings = f.backend.params().at(S);
  const WindowParams onboarding = f.backend.params().at(O);
  EXPECT_TRUE(settings.resizable);
  EXPECT_FALSE(settings.fixed_size);
  EXPECT_EQ(settings.width, 1280);
  EXPECT_EQ(settings.height, 860);
  EXPECT_FALSE(onboarding.resizable);
  EXPECT_TRUE(onboarding.fixed_size);
  EXPECT_EQ(onboarding.width, 1100);
  EXPECT_EQ(onboarding.height, 900);
}

TEST(WindowsTest, BridgeCallsFromWorkersRunInOrderOnTheQueue) {
  WindowsFixture f;
  // The runner thread executes queued work while the worker posts 50 opens and then a close.
  std::thread runner([&] { f.queue.Run(); });
  std::thread worker([&] {
    for (int i = 0; i < 50; ++i) {
      EXPECT_FALSE(f.windows.OpenSettingsWindow("http://127.0.0.1:4000/" + std::to_string(i), "tok"));
    }
    f.windows.CloseSettingsWindow();
  });
  worker.join();
  int count = -1;
  // RunSync is posted after the worker has joined, so it runs after all 51 tasks. The first open
  // counted 1, and the other 49 found a shown window with a new URL and only loaded it. The close
  // then brought the count back to 0.
  ASSERT_FALSE(f.queue.RunSync([&] { count = f.windows.open_window_count(); }));
  // Stop ends Run so the runner thread can be joined.
  f.queue.Stop();
  runner.join();
  EXPECT_EQ(count, 0);
  ASSERT_EQ(f.backend.loads().size(), 50u);
  // The last load carries the last posted URL, so the tasks ran in posting order.
  EXPECT_EQ(f.backend.loads().back().request.url, "http://127.0.0.1:4000/49");
}

}  // namespace
}  // namespace talvor::windowing
