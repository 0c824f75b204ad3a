/*
 * Tests the HUD's state helpers and then the controller end to end. Every render goes through a
 * TapSink, which records each bridge call and then passes it to the real HudBridge. That bridge
 * drives a Hud panel on a MainQueue, served by the fixture's loop thread. Fake timers on a fake
 * clock let poll ticks and the timed hide fire on demand, and one test uses system timers to race
 * real ticks against Hide. Levels stands in for the microphone and counts how often it is polled.
 */
#include "ui/recording_hud.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/clock.h"
#include "testing/fake_timers.h"
#include "glyphs/glyphs.h"
#include "testing/recording_surface.h"

namespace talvor::ui {
namespace {

constexpr base::Duration kHudWait = base::kSecond * 10;
constexpr base::Duration kDelay = base::kMillisecond * 650;

// The mode name and app path carry blanks so tests can check that windowState trims them to
// "Email" and "/Applications/Mail.app"; the source kind decides whether the app icon path is kept.
TrayStatus Status(std::string kind, std::string name = "Mail", std::string bundle = "com.apple.mail") {
  TrayStatus s;
  s.ModeName = " Email ";
  s.SourceKind = std::move(kind);
  s.CurrentApp.name = std::move(name);
  s.CurrentApp.bundle_id = std::move(bundle);
  s.CurrentApp.path = " /Applications/Mail.app ";
  return s;
}

TEST(HudWindowState, Values) {
  // Only the exact kind "auto" keeps the app path as the icon; the loop below shows that "manual",
  // "override" and the capitalised "Auto" all give "".
  const auto st = windowState("Recording", {0.5, 1}, "compact", "orbs", Status("auto"));
  EXPECT_EQ(st, (hudWindowState{"Recording", "Email", "Mail", "/Applications/Mail.app",
                                *glyphs::Path("recording"), {0.5, 1}, "compact", "orbs"}));
  for (std::string kind : {"manual", "override", "Auto"}) {
    EXPECT_EQ(windowState("Recording", {}, "full", "ribbon", Status(kind)).appIconPath, "") << kind;
  }
  // A name of only blanks trims to empty, so the bundle id is shown instead.
  EXPECT_EQ(windowState("Recording", {}, "full", "ribbon", Status("auto", "  ")).app, "com.apple.mail");
  EXPECT_EQ(hudAppName(appmode::App{}), "");
}

TEST(HudStateIconPath, ByPhase) {
  struct Case {
    std::string phase, state;
  };
  // Phase matching ignores case and surrounding blanks; "LOADING" expects the processing glyph,
  // and any other phase, "" included, expects idle.
  for (const Case& c : {Case{"Recording", "recording"}, Case{" processing ", "processing"},
                        Case{"LOADING", "processing"}, Case{"Cancelled", "idle"}, Case{"", "idle"}}) {
    EXPECT_EQ(hudStateIconPath(c.phase), *glyphs::Path(c.state)) << c.phase;
  }
}

// Records every call with its values, then passes it on to the real bridge.
class TapSink final : public windowing::HudSink {
 public:
  explicit TapSink(windowing::HudSink& next) : next_(next) {}
  void ShowRecordingHUD(std::string_view phase, std::string_view mode, std::string_view app,
                        std::string_view app_icon_path, std::string_view state_icon_path,
                        std::span<const double> levels, std::string_view layout, std::string_view style) override {
    {
      std::lock_guard lock(mu_);
      // Every view and span is copied into owned values, because the caller's buffers need not
      // outlive the call.
      calls_.push_back(hudWindowState{std::string(phase), std::string(mode), std::string(app),
                                      std::string(app_icon_path), std::string(state_icon_path),
                                      std::vector<double>(levels.begin(), levels.end()), std::string(layout),
                                      std::string(style)});
    }
    // The call is forwarded after the tap's lock is released, so calls() from the test thread is
    // not blocked while the bridge works.
    next_.ShowRecordingHUD(phase, mode, app, app_icon_path, state_icon_path, levels, layout, style);
  }
  void CloseRecordingHUD() override {
    {
      std::lock_guard lock(mu_);
      // A close is recorded as a state whose phase is "close" and whose other fields are empty, so
      // tests can find it by phase alone.
      calls_.push_back(hudWindowState{"close", "", "", "", "", {}, "", ""});
    }
    next_.CloseRecordingHUD();
  }
  std::vector<hudWindowState> calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }
  std::size_t size() const { return calls().size(); }

 private:
  windowing::HudSink& next_;
  mutable std::mutex mu_;
  std::vector<hudWindowState> calls_;
};

class Levels {
 public:
  void Set(std::vector<double> v) {
    std::lock_guard lock(mu_);
    v_ = std::move(v);
  }
  // Every poll is counted, so a test can show that the controller never asked for levels.
  std::vector<double> operator()() {
    std::lock_guard lock(mu_);
    ++calls_;
    return v_;
  }
  int calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  std::mutex mu_;
  std::vector<double> v_;
  int calls_ = 0;
};

class HudControllerTest : public ::testing::Test {
 protected:
  HudControllerTest() : loop([this] { queue.Run(); }) {}
  // The HUD is dropped first so its workers are stopped before the queue stops and the loop thread
  // is joined.
  ~HudControllerTest() override {
    hud.reset();
    queue.Stop();
    loop.join();
  }
  template <class F>
  void OnMain(F&& f) {
    // RunSync runs the closure on the loop thread and reports whether it ran; a failed run fails
    // the test.
    ASSERT_TRUE(queue.RunSync(std::forward<F>(f)).ok());
  }
  bool PanelShown() {
    bool shown = false;
    EXPECT_TRUE(queue.RunSync([&] { shown = panel.has_panel(); }).ok());
    return shown;
  }
  std::string PhaseShown() {
    std::string phase;
    EXPECT_TRUE(queue.RunSync([&] { phase = panel.has_panel() ? panel.content()->phase_label().text : ""; }).ok());
    return phase;
  }
  // Waits (generously) until the tap has seen `n` calls.
  bool WaitCalls(std::size_t n) {
    // The deadline is only a guard against a hang; it is needed when a render comes from the poll
    // worker rather than from the calling thread.
    const auto deadline = std::chrono::steady_clock::now() + kHudWait.ToChrono();
    while (tap.size() < n) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  void MakeHud(base::TimerFactory& t) {
    // The level source calls the fixture's Levels, so a test can change the values between ticks.
    hud = NewRecordingHUD(tap, [this] { return levels(); }, t);
  }

  talvor::testing::FakeClock clock;
  talvor::testing::FakeTimers timers{clock};
  testing::RecordingSurface surface;
  testing::FixedScreen screen{windowing::Rect{0, 0, 1440, 900}};
  testing::FixedAdvanceMeasure measure;
  testing::MemoryImages images;
  // The real panel runs on test doubles for surface, screen, measure and images, with a 1440x900
  // screen.
  windowing::Hud panel{surface, screen, measure, images};
  base::MainQueue queue;
  windowing::HudBridge bridge{panel, queue};
  TapSink tap{bridge};
  Levels levels;
  std::unique_ptr<RecordingHUD> hud;
  std::thread loop;
};

TEST_F(HudControllerTest, DisabledIgnoresShowsButHideStillCloses) {
  MakeHud(timers);
  hud->SetEnabled(false);
  // Disabling sends one close at once, even though nothing had been shown.
  EXPECT_EQ(tap.size(), 1u);  // the close
  hud->ShowRecording(Status("auto"));
  hud->ShowProcessing(Status("auto"));
  hud->ShowCancelled(kDelay, Status("auto"));
  EXPECT_EQ(tap.size(), 1u) << "no render";
  // Armed counts timers waiting on the fake clock; zero means neither a poll worker nor a timed
  // hide was started.
  EXPECT_EQ(timers.Armed(), 0u) << "no worker, no timed hide";
  EXPECT_EQ(levels.calls(), 0);

  // The bridge is called directly, past the tap and the controller, to show that Hide closes a
  // panel the controller did not show.
  bridge.ShowRecordingHUD("Recording", "Other", "", "", "", {}, "full", "ribbon");  // shown by someone else
  EXPECT_TRUE(PanelShown());
  hud->Hide();
  EXPECT_FALSE(PanelShown());
  hud->SetLayout("compact");
  EXPECT_EQ(tap.calls().back().phase, "close") << "nothing re-rendered while disabled";
}

TEST_F(HudControllerTest, RecordingPollsAndProcessingKeepsTheLastPolledLevels) {
  MakeHud(timers);
  levels.Set({0.1, 0.2});
  hud->ShowRecording(Status("auto"));
  // The first render happens inside ShowRecording itself, with one poll of the levels.
  ASSERT_EQ(tap.size(), 1u);
  EXPECT_EQ(tap.calls()[0].levels, (std::vector<double>{0.1, 0.2}));
  EXPECT_EQ(PhaseShown(), "Recording");

  // The poll worker arms its 50 ms timer on its own thread, so the clock is advanced only once
  // that timer is waiting; advancing earlier would fire nothing.
  ASSERT_TRUE(timers.WaitArmed(1, kHudWait));
  levels.Set({0.7, 0.8, 0.9});
  clock.Advance(RecordingHUD::kPollInterval);
  // The tick renders from the worker thread, so the test waits for it instead of checking at once.
  ASSERT_TRUE(WaitCalls(2));
  const hudWindowState tick = tap.calls()[1];
  EXPECT_EQ(tick.phase, "Recording");
  EXPECT_EQ(tick.levels, (std::vector<double>{0.7, 0.8, 0.9}));
  EXPECT_EQ(tick.mode, "Email");

  levels.Set({0.0});
  hud->ShowProcessing(Status("manual"));
  const hudWindowState processing = tap.calls().back();
  EXPECT_EQ(processing.phase, "Processing");
  // The source was set to {0.0}, yet processing shows {0.7, 0.8, 0.9}: it reuses the last polled
  // levels rather than polling again.
  EXPECT_EQ(processing.levels, (std::vector<double>{0.7, 0.8, 0.9}));
  // The "manual" kind drops the app icon path, while the state glyph switches to processing.
  EXPECT_EQ(processing.appIconPath, "");
  EXPECT_EQ(processing.stateIconPath, *glyphs::Path("processing"));
  EXPECT_EQ(PhaseShown(), "Processing");

  // The poll worker has stopped: further time sends nothing.
  const std::size_t before = tap.size();
  clock.Advance(RecordingHUD::kPollInterval * 4);
  // Running an empty task on the main queue is a round trip to the loop thread before the calls
  // are counted.
  OnMain([] {});
  EXPECT_EQ(tap.size(), before);
}

TEST_F(HudControllerTest, CancelledHidesAfterTheDelay) {
  MakeHud(timers);
  levels.Set({0.5});
  hud->ShowCancelled(kDelay, Status("auto"));
  // Cancelled renders with no levels, although the source holds {0.5}.
  EXPECT_EQ(tap.calls().back().levels, std::vector<double>{}) << "no levels when cancelled";
  EXPECT_EQ(tap.calls().back().stateIconPath, *glyphs::Path("idle"));
  EXPECT_EQ(PhaseShown(), "Cancelled");
  // At 649 of the 650 ms the panel is still shown; the last millisecond fires the hide.
  clock.Advance(kDelay - base::kMillisecond);
  EXPECT_TRUE(PanelShown());
  clock.Advance(base::kMillisecond);
  EXPECT_FALSE(PanelShown());
}

TEST_F(HudControllerTest, RecordingWithinTheDelayCancelsTheTimedHide) {
  MakeHud(timers);
  hud->ShowCancelled(kDelay, Status("auto"));
  clock.Advance(base::kMillisecond * 300);
  // Recording at 300 ms replaces the pending hide; the clock then passes 700 ms, beyond the 650 ms
  // delay, and nothing may close.
  hud->ShowRecording(Status("auto"));
  clock.Advance(base::kMillisecond * 400);
  EXPECT_EQ(PhaseShown(), "Recording");
  for (const hudWindowState& c : tap.calls()) EXPECT_NE(c.phase, "close");
}

TEST_F(HudControllerTest, LookChangesWhileCancelledReRenderAndStillHideAtTheFirstDelay) {
  MakeHud(timers);
  hud->ShowCancelled(kDelay, Status("auto"));
  clock.Advance(base::kMillisecond * 300);
  hud->SetStyle("bars");
  hud->SetLayout("compact");
  const auto calls = tap.calls();
  // The cancelled render plus one re-render for each look change gives 3 calls.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].phase, "Cancelled");
  EXPECT_EQ(calls[1].style, "bars");
  EXPECT_EQ(calls[2].layout, "compact");
  EXPECT_EQ(calls[2].style, "bars");
  // 300 + 350 = 650 ms, the first delay: re-renders do not restart the timed hide.
  clock.Advance(base::kMillisecond * 350);
  EXPECT_FALSE(PanelShown());
}

TEST_F(HudControllerTest, LayoutWhileHiddenIsStoredForTheNextPhase) {
  MakeHud(timers);
  hud->SetLayout("compact");
  hud->SetStyle("orbs");
  // While hidden, look changes are stored but nothing is rendered.
  EXPECT_EQ(tap.size(), 0u);
  hud->ShowProcessing(Status("override"));
  ASSERT_EQ(tap.size(), 1u);
  EXPECT_EQ(tap.calls()[0].layout, "compact");
  EXPECT_EQ(tap.calls()[0].style, "orbs");
  EXPECT_EQ(tap.calls()[0].appIconPath, "");
  // Processing without an earlier recording has no polled levels, so it renders an empty list.
  EXPECT_EQ(tap.calls()[0].levels, std::vector<double>{}) << "no level source values";
}

TEST_F(HudControllerTest, HideRacingPollTicksAlwaysEndsClosed) {
  // System timers give real 50 ms ticks on other threads, which race Hide.
  MakeHud(base::SystemTimers());
  levels.Set(std::vector<double>(16, 0.5));
  for (int i = 0; i < 60; ++i) {
    hud->ShowRecording(Status("auto"));
    // Let a few real ticks come (up to 150 ms, a little less each time).
    std::this_thread::sleep_for(std::chrono::milliseconds(i % 4 == 0 ? 55 : i % 3));
    hud->Hide();
    // The panel must be closed as soon as Hide returns, even if a tick was running at the same
    // time.
    ASSERT_FALSE(PanelShown()) << "round " << i;
  }
  // After the last Hide no tick renders any more.
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  EXPECT_FALSE(PanelShown());
  EXPECT_EQ(tap.calls().back().phase, "close");
}

}  // namespace
}  // namespace talvor::ui
