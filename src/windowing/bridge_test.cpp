/*
 * Tests the levels text both ways with tables of edge cases. Then it drives a HudBridge whose main
 * queue runs on its own thread and checks, through a recording surface, what the Hud shows after
 * each batch of calls.
 */
#include "windowing/bridge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "testing/recording_surface.h"

namespace talvor::windowing {
namespace {

TEST(LevelsCSV, Table) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<double> levels;
    std::string want;
  };
  // Examples: 0.123456 rounds to "0.1235". 0 and 0.00004 both format as "0.0000" and become empty
  // fields. -1 clamps to an empty field and 2 to "1".
  const Case cases[] = {
      {{}, ""},
      {{0.5, 0.25, 1}, "0.5,0.25,1"},
      {{0, 0.123456, 0.00004}, ",0.1235,"},
      {{-1, 2}, ",1"},
      {{0.00005}, "0.0001"},
      {{0.99999}, "1"},
      {{nan, -0.0}, ","},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(levelsCSV(c.levels), c.want);
  }
  EXPECT_EQ(fmtFloat(0.1), "0.1");
  EXPECT_EQ(fmtFloat(0), "");
}

TEST(LevelsCSV, SixteenLevelsStayWithin111Characters) {
  // 0.123456 writes as "0.1235", the longest form a level can take. Sixteen of them take 16 × 6
  // characters plus 15 commas, which is 111.
  const std::vector<double> worst(16, 0.123456);
  const std::string text = levelsCSV(worst);
  EXPECT_LE(text.size(), 111u);
  EXPECT_EQ(text.size(), 16u * 6 + 15);
  EXPECT_EQ(parseLevelsCSV(text).size(), 16u);
}

TEST(ParseLevelsCSV, Table) {
  struct Case {
    std::string text;
    std::vector<double> want;
  };
  // Examples: "+0.25" loses its sign, "0.5x" stops at the x, and "nan" and "inf" become 0 and 1.
  const Case cases[] = {
      {"", {}},
      {"0.5,0.25,1", {0.5, 0.25, 1}},
      {",0.1235,", {0, 0.1235, 0}},
      {"1,,0.5", {1, 0, 0.5}},
      {"0.5,abc,1", {0.5, 0, 1}},
      {" 0.5,  0.25", {0.5, 0.25}},
      {"0.5x,+0.25", {0.5, 0.25}},
      {"-1,2,nan,inf", {0, 1, 0, 1}},
      {"1e-1", {0.1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseLevelsCSV(c.text), c.want);
  }
}

TEST(ParseLevelsCSV, RoundTrip) {
  const std::vector<double> levels = {0, 0.5, 1, 0.25, 0.75};
  // These values survive the round trip only because fmtFloat writes each of them exactly.
  EXPECT_EQ(parseLevelsCSV(levelsCSV(levels)), levels);
}

class BridgeTest : public ::testing::Test {
 protected:
  // loop is declared last, so its thread starts only after queue, hud and bridge exist. The
  // destructor stops the queue and joins before any member is destroyed.
  BridgeTest() : loop([this] { queue.Run(); }) {}
  ~BridgeTest() override {
    queue.Stop();
    loop.join();
  }
  // Runs on the main queue after everything queued before.
  template <class F>
  void OnMain(F&& f) {
    // RunSync queues f behind earlier work, so every show or close posted before has been applied
    // when the checks run.
    ASSERT_TRUE(queue.RunSync(std::forward<F>(f)).ok());
  }

  testing::RecordingSurface surface;
  testing::FixedScreen screen{Rect{0, 0, 1440, 900}};
  testing::FixedAdvanceMeasure measure;
  testing::MemoryImages images;
  Hud hud{surface, screen, measure, images};
  base::MainQueue queue;
  HudBridge bridge{hud, queue};
  std::thread loop;
};

TEST_F(BridgeTest, ShowCarriesTrimmedValuesAndParsedLevels) {
  const std::vector<double> levels = {0.5, -3, 0.25};
  // -3 must arrive as 0, and every text must arrive trimmed.
  bridge.ShowRecordingHUD(" Recording ", "  Email ", " Mail\n", "", "", levels, " full ", " bars ");
  OnMain([&] {
    ASSERT_TRUE(hud.has_panel());
    EXPECT_EQ(hud.content()->current_layout(), "full");
    EXPECT_EQ(hud.content()->detail_label().text, "Email · Mail");
    EXPECT_EQ(hud.content()->waveform().style, "bars");
    EXPECT_EQ(hud.content()->waveform().levels, (std::vector<double>{0.5, 0, 0.25}));
  });
  bridge.ShowRecordingHUD("Recording", "Email", "", "", "", levels, " compact ", "orbs");
  OnMain([&] { EXPECT_EQ(hud.content()->current_layout(), "compact"); });
}

TEST_F(BridgeTest, CloseRightAfterShowIsAppliedAfterIt) {
  // Fifty show-close pairs must leave one hundred log entries, presents and dismisses alternating
  // in call order, with one new panel per show.
  for (int i = 0; i < 50; ++i) {
    bridge.ShowRecordingHUD("Recording", "Email", "", "", "", {}, "full", "ribbon");
    bridge.CloseRecordingHUD();
  }
  OnMain([&] {
    EXPECT_FALSE(hud.has_panel());
    const auto log = surface.log();
    ASSERT_EQ(log.size(), 100u);
    for (std::size_t i = 0; i < log.size(); i += 2) {
      EXPECT_EQ(log[i].rfind("present", 0), 0u) << i;
      EXPECT_EQ(log[i + 1], "dismiss") << i;
    }
    EXPECT_EQ(hud.panels_created(), 50);
  });
}

TEST_F(BridgeTest, InvalidUTF8CountsAsAbsent) {
  // Each invalid string counts as absent. The mode becomes empty, and layout and style fall back
  // to "full" and "ribbon".
  bridge.ShowRecordingHUD("Processing", "Bad \xff mode", "", "", "", {}, "compact\xfe", "orbs\xff");
  OnMain([&] {
    ASSERT_TRUE(hud.has_panel());
    EXPECT_EQ(hud.content()->detail_label().text, "Mode");
    EXPECT_EQ(hud.content()->current_layout(), "full");
    EXPECT_EQ(hud.content()->waveform().style, "ribbon");
  });
  // With every pointer null, the Hud still shows its default phase.
  bridge.talvor_show_recording_hud(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  OnMain([&] {
    EXPECT_EQ(hud.content()->phase_label().text, "Recording");
    EXPECT_EQ(hud.content()->current_layout(), "full");
  });
  bridge.CloseRecordingHUD();
  bridge.CloseRecordingHUD();  // no panel: nothing
  // The second close added nothing, so the last entry is still the first close's dismiss.
  OnMain([&] { EXPECT_EQ(surface.log().back(), "dismiss"); });
}

}  // namespace
}  // namespace talvor::windowing
