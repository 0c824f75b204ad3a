/*
 * Checks the HUD against a recording surface, a fixed screen, a fixed-advance text measure and
 * in-memory images: the size and level helpers, the frames, texts and fonts the layout passes
 * produce, panel reuse and placement through Present and Dismiss, and the draw list's order. Tests
 * start from the fixture's recording update and vary one field at a time.
 */
#include "windowing/hud.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "testing/recording_surface.h"

namespace talvor::windowing {
namespace {

constexpr double kEps = 1e-9;

void ExpectRect(const Rect& got, Rect want, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, kEps) << what;
  EXPECT_NEAR(got.y, want.y, kEps) << what;
  EXPECT_NEAR(got.w, want.w, kEps) << what;
  EXPECT_NEAR(got.h, want.h, kEps) << what;
}

const Rect kZero{};
const Rect kScreen{0, 0, 1440, 875};  // 1440 × 900 with a 25-point menu bar

class HudTest : public ::testing::Test {
 protected:
  HudTest() : screen_(kScreen), hud_(surface_, screen_, measure_, images_) {
    images_.AddFile("/glyph.svg", Image{Image::kSVG, "<svg/>"});
    images_.AddAppIcon("/Applications/Notes.app", Image{Image::kPNG, "png"});
  }
  // Defaults to the app icon path the fixture registered; pass "" to lay out without it.
  HudUpdate Update(std::string phase, std::string layout, std::string app_icon = "/Applications/Notes.app") {
    HudUpdate u;
    u.phase = std::move(phase);
    u.mode = "Dictation";
    u.app = "Notes";
    u.app_icon_path = std::move(app_icon);
    u.state_icon_path = "/glyph.svg";
    u.levels = std::vector<double>(16, 0.5);
    u.layout = std::move(layout);
    u.style = "ribbon";
    return u;
  }
  const ContentView& View() { return *hud_.content(); }

  testing::RecordingSurface surface_;
  testing::FixedScreen screen_;
  testing::FixedAdvanceMeasure measure_{0.5};
  testing::MemoryImages images_;
  Hud hud_;
};

TEST(HudSizesTest, PanelSizesAndTests) {
  struct Case {
    std::string phase, layout;
    Size want;
  };
  // Matching lowers case but does not trim, so "compact " gets the full size; an empty phase is
  // not processing and an empty layout is full.
  const std::vector<Case> cases = {
      {"Processing", "compact", {188, 60}}, {"processing", "COMPACT", {188, 60}}, {"Recording", "Compact", {224, 60}},
      {"", "compact", {224, 60}},           {"Processing", "", {288, 92}},        {"Recording", "full", {288, 92}},
      {"Recording", "compact ", {288, 92}},
  };
  for (const Case& c : cases) EXPECT_EQ(HudPanelSize(c.phase, c.layout), c.want) << c.phase << "/" << c.layout;
  EXPECT_EQ(NormalizedHUDStyle(""), "ribbon");
  EXPECT_EQ(NormalizedHUDStyle("Bars"), "Bars");
}

TEST(HudSizesTest, DownsampleRangesOf16Levels) {
  // Which of the 16 entries each bucket reads, as inclusive ranges.
  auto ranges = [](size_t n) {
    std::vector<std::pair<int, int>> out(n, {-1, -1});
    for (int k = 0; k < 16; ++k) {
      std::vector<double> one_hot(16, 0);
      one_hot[k] = 1;
      auto got = DownsampleLevels(one_hot, n);
      for (size_t i = 0; i < n; ++i) {
        if (got[i] == 1) {
          if (out[i].first < 0) out[i].first = k;
          out[i].second = k;
        }
      }
    }
    return out;
  };
  // With buckets 16/9 ≈ 1.78 wide, neighbours share an entry, e.g. entry 1 feeds buckets 0 and 1.
  EXPECT_EQ(ranges(9), (std::vector<std::pair<int, int>>{
                           {0, 1}, {1, 3}, {3, 5}, {5, 7}, {7, 8}, {8, 10}, {10, 12}, {12, 14}, {14, 15}}));
  // At 16/6 ≈ 2.67, bucket 2 ends before ceil(8) = 8 and bucket 3 starts at floor(8) = 8, so those
  // two share nothing.
  EXPECT_EQ(ranges(6), (std::vector<std::pair<int, int>>{{0, 2}, {2, 5}, {5, 7}, {8, 10}, {10, 13}, {13, 15}}));
  const std::vector<double> few = {0.1, 0.2};
  // Two levels into 6 buckets, or into 0, come back unchanged.
  EXPECT_EQ(DownsampleLevels(few, 6), few);
  EXPECT_EQ(DownsampleLevels(few, 0), few);
  // Buckets {3, −2} and {0.5, 0.25}: the first peak is clamped to 1, the second is 0.5.
  EXPECT_EQ(DownsampleLevels(std::vector<double>{3, -2, 0.5, 0.25}, 2), (std::vector<double>{1, 0.5}));
}

TEST(HudSizesTest, DisplayLevels) {
  const std::vector<double> levels(16, 0.5);
  EXPECT_EQ(DisplayLevels(levels, "Compact", "bars").size(), 9u);
  EXPECT_EQ(DisplayLevels(levels, "compact", "orbs").size(), 6u);
  EXPECT_EQ(DisplayLevels(levels, "compact", "Bars").size(), 16u);
  EXPECT_EQ(DisplayLevels(levels, "compact", "").size(), 16u);
  EXPECT_EQ(DisplayLevels(levels, "full", "bars").size(), 16u);
}

// 288 × 92: content width 288 − 32 = 256; phase starts at 16 + 24 = 40 beside the glyph, detail at
// 16 + 20 = 36 beside the app icon; rows at 92 − 36 = 56 and 92 − 58 = 34.
TEST_F(HudTest, FullLayoutFrames) {
  hud_.Present(Update("Recording", "full"));
  const ContentView& v = View();
  ExpectRect(v.state_icon().frame, {16, 58, 16, 16}, "state icon");
  ExpectRect(v.phase_label().frame, {40, 56, 232, 22}, "phase");
  ExpectRect(v.app_icon().frame, {16, 35, 14, 14}, "app icon");
  ExpectRect(v.detail_label().frame, {36, 34, 236, 16}, "detail");
  ExpectRect(v.waveform().frame, {16, 10, 256, 20}, "levels");
  EXPECT_EQ(v.detail_label().text, "Dictation \u00b7 Notes");
  EXPECT_EQ(v.phase_label().text, "Recording");
  EXPECT_EQ(v.phase_label().font, (Font{17, FontWeight::kSemibold}));
  EXPECT_EQ(v.detail_label().font, (Font{11, FontWeight::kMedium}));
  EXPECT_EQ(v.state_icon().image_size, 16);
  EXPECT_TRUE(v.state_icon().template_image);
  EXPECT_EQ(v.app_icon().image_size, 14);
  EXPECT_EQ(v.chrome().corner_radius, 22);
  EXPECT_NEAR(v.chrome().background.a, 0.64, kEps);

  // Without the app icon the detail row returns to x 16 and regains the 20 points.
  hud_.Present(Update("Recording", "full", ""));
  ExpectRect(View().detail_label().frame, {16, 34, 256, 16}, "detail without the icon");
  ExpectRect(View().app_icon().frame, kZero, "no app icon");

  hud_.Present(Update("Processing", "full"));
  ExpectRect(View().waveform().frame, kZero, "no levels while processing");
  EXPECT_TRUE(View().waveform().hidden);
  EXPECT_TRUE(View().waveform().levels.empty());
  EXPECT_TRUE(View().app_icon().hidden) << "no app icon while processing";
}

// 224 × 60: glyph at floor((60 − 14)/2) = 23, app icon at 224 − 12 − 18 = 194, levels 150 wide.
TEST_F(HudTest, CompactRecordingWithTheApplicationIcon) {
  hud_.Present(Update("Recording", "compact"));
  const ContentView& v = View();
  ExpectRect(v.state_icon().frame, {12, 23, 14, 14}, "state icon");
  ExpectRect(v.waveform().frame, {36, 18, 150, 24}, "levels");
  ExpectRect(v.app_icon().frame, {194, 21, 18, 18}, "app icon");
  EXPECT_TRUE(v.detail_label().hidden) << "the icon takes the mode name's place";
  EXPECT_TRUE(v.phase_label().hidden);
  EXPECT_EQ(v.app_icon().image_size, 18);
  EXPECT_EQ(v.state_icon().image_size, 14);
  EXPECT_EQ(v.chrome().corner_radius, 18);
  EXPECT_NEAR(v.chrome().background.a, 0.62, kEps);
}

TEST_F(HudTest, CompactProcessing) {
  // The 20-point glyph moves text to 12 + 20 + 10 = 42, leaving 188 − 42 − 12 = 134.
  hud_.Present(Update("Processing", "compact"));
  const ContentView& v = View();
  EXPECT_EQ(hud_.panel_frame().w, 188);
  ExpectRect(v.state_icon().frame, {12, 20, 20, 20}, "state icon");
  ExpectRect(v.detail_label().frame, {42, 21, 134, 18}, "text");
  EXPECT_EQ(v.detail_label().text, "Processing\u2026");
  EXPECT_EQ(v.detail_label().font, (Font{12, FontWeight::kSemibold}));
  EXPECT_EQ(v.detail_label().align, TextAlign::kLeft);
  EXPECT_TRUE(v.waveform().hidden);
  EXPECT_TRUE(v.app_icon().hidden);
  EXPECT_EQ(v.state_icon().image_size, 20);
}

TEST_F(HudTest, CompactModeNameWidthRule) {
  struct Case {
    std::string mode;
    double label_w;
  };
  // 5.5 points per character at 11 pt.
  const std::vector<Case> cases = {
      {"A", 32},                        // 7.5 → at least 32
      {"Dictation", 52},                // 49.5 + 2 → 51.5 → 52
      {"Long mode name here", 62.72},   // 106.5 → 72 → limited to 0.28 × 224
  };
  // No app icon, so the mode name holds the right end and the levels lose its width plus an
  // 8-point gap from 176 = 224 − 36 − 12.
  for (const Case& c : cases) {
    HudUpdate u = Update("Recording", "compact", "");
    u.mode = c.mode;
    hud_.Present(u);
    const ContentView& v = View();
    // Centred at floor((60 − 16)/2) = 22 and inset 12 from the right edge.
    ExpectRect(v.detail_label().frame, {224 - 12 - c.label_w, 22, c.label_w, 16}, c.mode);
    EXPECT_EQ(v.detail_label().text, c.mode);
    EXPECT_EQ(v.detail_label().align, TextAlign::kRight);
    ExpectRect(v.waveform().frame, {36, 18, 176 - (c.label_w + 8), 24}, c.mode + " levels");
  }
}

TEST_F(HudTest, EmptyTextsAndMissingGlyph) {
  // Empty phase, mode and app fall back to "Recording" and "Mode"; an unregistered glyph path
  // leaves the state icon hidden, so the phase label starts at 16.
  HudUpdate u = Update("", "full", "");
  u.mode = "";
  u.app = "";
  u.state_icon_path = "/missing.svg";
  hud_.Present(u);
  const ContentView& v = View();
  EXPECT_EQ(v.phase_label().text, "Recording");
  EXPECT_EQ(v.detail_label().text, "Mode");
  EXPECT_TRUE(v.state_icon().hidden);
  ExpectRect(v.phase_label().frame, {16, 56, 256, 22}, "phase without the glyph");
  u.app = "Notes";
  hud_.Present(u);
  EXPECT_EQ(View().detail_label().text, "Mode \u00b7 Notes");
}

TEST_F(HudTest, PresentReusesThePanelAndRecentresIt) {
  // On the 1440-wide screen: floor(720 − 144) = 576 for full and floor(720 − 112) = 608 for
  // compact, both 36 above the bottom.
  hud_.Present(Update("Recording", "full"));
  ExpectRect(hud_.panel_frame(), {576, 36, 288, 92}, "full");
  hud_.Present(Update("Recording", "Compact"));
  ExpectRect(hud_.panel_frame(), {608, 36, 224, 60}, "compact");
  EXPECT_EQ(hud_.panels_created(), 1);
  EXPECT_EQ(View().current_layout(), "Compact");
  ExpectRect(View().frame(), {0, 0, 224, 60}, "content view");

  // Visible frame at (100, 50), 800 wide: x = floor(100 + 400 − 144) = 356, y = 50 + 36 = 86.
  screen_.Set(Rect{100, 50, 800, 600});
  hud_.Present(Update("Recording", "full"));
  ExpectRect(hud_.panel_frame(), {356, 86, 288, 92}, "another visible frame");

  // Position returns early with no visible frame, so only the size changes.
  screen_.Set(std::nullopt);
  hud_.Present(Update("Processing", "compact"));
  ExpectRect(hud_.panel_frame(), {356, 86, 188, 60}, "no screen keeps the position");
  EXPECT_EQ(surface_.log(), (std::vector<std::string>{"present 576,36 288x92", "present 608,36 224x60",
                                                       "present 356,86 288x92", "present 356,86 188x60"}));
}

TEST_F(HudTest, DismissThenPresentBuildsANewPanel) {
  // Dismiss returns before touching the surface when no view exists.
  hud_.Dismiss();  // nothing shown: nothing to do
  EXPECT_TRUE(surface_.log().empty());
  hud_.Present(Update("Recording", "compact"));
  hud_.Dismiss();
  EXPECT_FALSE(hud_.has_panel());
  hud_.Present(Update("Recording", "full"));
  // After Dismiss the next Present builds a second view, whose layout is this update's.
  EXPECT_EQ(hud_.panels_created(), 2);
  EXPECT_EQ(View().current_layout(), "full");
  EXPECT_EQ(surface_.log(),
            (std::vector<std::string>{"present 608,36 224x60", "dismiss", "present 576,36 288x92"}));
}

TEST_F(HudTest, TheDrawListHasTheChromeAndTheVisibleViews) {
  hud_.Present(Update("Recording", "full"));
  const DrawList& list = surface_.last_content();
  ASSERT_GE(list.size(), 2u);
  const auto& bg = std::get<ShapeItem>(list[0]);
  EXPECT_EQ(bg.shape.rect, (Rect{0, 0, 288, 92}));
  EXPECT_EQ(bg.shape.rx, 22);
  const auto& border = std::get<ShapeItem>(list[1]);
  EXPECT_FALSE(border.paint.fill);
  EXPECT_NEAR(border.paint.color.a, 0.06, kEps);
  std::vector<std::string> texts;
  int images = 0, shapes = 0;
  for (const DrawItem& item : list) {
    if (const auto* t = std::get_if<TextItem>(&item)) texts.push_back(t->text);
    if (std::holds_alternative<ImageItem>(item)) ++images;
    if (std::holds_alternative<ShapeItem>(item)) ++shapes;
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"Recording", "Dictation \u00b7 Notes"}));
  EXPECT_EQ(images, 2);
  // The two images are the glyph and the app icon, and the texts come in push order, phase before
  // detail.
  EXPECT_EQ(shapes, 2 + 4) << "chrome and the ribbon";
  // The ribbon sits in the level display's frame.
  const auto& band = std::get<ShapeItem>(list[list.size() - 4]);
  // The ribbon's first shape is four from the end since the levels are drawn last; the expected
  // coordinates add the frame origin (16, 10) to its local ones.
  EXPECT_NEAR(band.shape.path[0].x, 16 + 2, kEps);
  EXPECT_NEAR(band.shape.path[0].y, 10 + 10 + std::pow(0.5, 0.82) * 5.8 + 1.2, kEps);
}

}  // namespace
}  // namespace talvor::windowing
