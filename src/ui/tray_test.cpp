/*
 * Runs a real Tray against the headless menu model, mostly through RunningTray, and reads back the
 * icon, title, tooltip and items it produced. Cases cover each state in each style, the first
 * render, changes before Run and while hidden, the override label, the Quit item and item order.
 */
#include "ui/tray.h"

#include <gtest/gtest.h>

#include "glyphs/glyphs.h"
#include "ui/test_support.h"

namespace talvor::ui {
namespace {

using testsupport::ClickItem;
using testsupport::kWait;
using testsupport::RunningTray;

// The full style renders this status as "Dictation · Auto".
const TrayStatus kAuto{"Dictation", "auto", {}};

// The expected icon bytes for a glyph name, read from the same glyphs table the tray uses.
std::string Glyph(std::string_view state) { return *glyphs::Bytes(state); }

TEST(Tray, StatesInBothStyles) {
  struct Case {
    std::string style;
    void (Tray::*set)(const TrayStatus&);
    std::string icon;  // glyph bytes expected, or "" for none
    std::string title, tooltip;
  };
  const Case cases[] = {
      {"full", &Tray::SetIdle, "idle", "Dictation · Auto", "Talvor — idle"},
      {"full", &Tray::SetLoading, "", "⌛ Dictation · Auto", "Talvor — loading model…"},
      {"full", &Tray::SetRecording, "recording", "Dictation · Auto", "Talvor — recording"},
      {"full", &Tray::SetProcessing, "processing", "Dictation · Auto", "Talvor — transcribing"},
      {"compact", &Tray::SetIdle, "idle", "", "Talvor — idle"},
      {"compact", &Tray::SetLoading, "", "⌛", "Talvor — loading model…"},
      {"compact", &Tray::SetRecording, "recording", "", "Talvor — recording"},
      {"minimal", &Tray::SetProcessing, "processing", "", "Talvor — transcribing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style + " " + c.tooltip);
    // A fresh tray per case, with the style set before Run so the first render already uses it.
    RunningTray rt({}, [&](Tray& t) { t.SetStyle(c.style); });
    (rt.tray.*c.set)(kAuto);
    const StatusIcon icon = rt.model.icon();
    // Loading has no glyph, so no icon is set and its emoji moves into the title.
    if (c.icon.empty()) {
      EXPECT_EQ(icon.kind, IconKind::kNone);
    } else {
      EXPECT_EQ(icon.bytes, Glyph(c.icon));
      EXPECT_TRUE(icon.template_icon);
    }
    EXPECT_EQ(rt.model.title(), c.title);
    EXPECT_EQ(rt.model.tooltip(), c.tooltip);
  }
}

TEST(Tray, FirstRenderIsIdleWithEmptyStatusInTheStyleSetBeforeRun) {
  {
    RunningTray rt;
    // An empty status in the full style gives the title "Mode".
    EXPECT_EQ(rt.model.title(), "Mode");
    EXPECT_EQ(rt.model.tooltip(), "Talvor — idle");
    EXPECT_EQ(rt.model.icon().bytes, Glyph("idle"));
  }
  {
    RunningTray rt({}, [](Tray& t) { t.SetStyle("compact"); });
    EXPECT_EQ(rt.model.title(), "");
    EXPECT_EQ(rt.model.icon().bytes, Glyph("idle"));
  }
}

TEST(Tray, SettersBeforeRunOnlyStoreButStatusRendersAtOnce) {
  base::MainQueue queue;
  MenuModel model(queue);
  Tray tray(model);
  // Run has not happened, so visibility is only stored and nothing renders.
  tray.SetVisible(false);
  EXPECT_EQ(model.tooltip(), "") << "not ready: stored only";
  tray.SetVisible(true);
  // setStatus renders whether or not the tray is ready, so the title reaches the model at once.
  tray.SetRecording(kAuto);
  EXPECT_EQ(model.title(), "Dictation · Auto");
  EXPECT_EQ(model.icon().bytes, Glyph("recording"));
}

TEST(Tray, HiddenKeepsStateAndShowingBringsItBack) {
  RunningTray rt;
  rt.tray.SetRecording(TrayStatus{"Email", "override", {}});
  rt.tray.SetVisible(false);
  EXPECT_EQ(rt.model.icon().kind, IconKind::kNone);
  EXPECT_EQ(rt.model.title(), "");
  EXPECT_EQ(rt.model.tooltip(), "Talvor");

  // Changes while hidden are stored, not shown.
  rt.tray.SetProcessing(TrayStatus{"Notes", "auto", {}});
  EXPECT_EQ(rt.model.icon().kind, IconKind::kNone);
  EXPECT_EQ(rt.model.tooltip(), "Talvor");

  rt.tray.SetVisible(true);
  EXPECT_EQ(rt.model.icon().bytes, Glyph("processing"));
  EXPECT_EQ(rt.model.title(), "Notes · Auto");
  EXPECT_EQ(rt.model.tooltip(), "Talvor — transcribing");

  // A style change re-renders the stored processing state: compact empties the title but keeps the
  // icon.
  rt.tray.SetStyle("compact");
  EXPECT_EQ(rt.model.title(), "");
  EXPECT_EQ(rt.model.icon().bytes, Glyph("processing"));
}

TEST(Tray, OverrideShowsOnIdleAndPlainNameWhileRecording) {
  RunningTray rt;
  const TrayStatus s{"Email", "override", {}};
  rt.tray.SetIdle(s);
  EXPECT_EQ(rt.model.title(), "Email — Override");
  // ForActiveCapture turns override into manual, which adds no suffix to the title.
  rt.tray.SetRecording(s.ForActiveCapture());
  EXPECT_EQ(rt.model.title(), "Email");
}

TEST(Tray, QuitClosesDoneAndQuitsOnce) {
  RunningTray rt;
  ASSERT_NE(rt.quit_item, 0);
  EXPECT_EQ(rt.model.Item(rt.quit_item).tooltip, "Quit Talvor");
  const std::vector<MenuNode> items = rt.model.Items();
  ASSERT_GE(items.size(), 2u);
  EXPECT_TRUE(items[items.size() - 2].separator);

  EXPECT_FALSE(rt.tray.Done().Closed());
  EXPECT_TRUE(ClickItem(rt.model, rt.quit_item));
  EXPECT_TRUE(rt.tray.Done().WaitFor(kWait));
  // Run has returned after the Quit click; the finished thread is replaced by an empty one so the
  // fixture's destructor can still join it.
  rt.loop.join();  // Run returned
  rt.loop = std::thread([] {});
  EXPECT_EQ(rt.model.quit_calls(), 1);
  // The Quit listener returned false after the first click, so this click has no taker and Quit is
  // not called again.
  EXPECT_FALSE(rt.model.Click(rt.quit_item)) << "nobody listens after the first click";
  EXPECT_EQ(rt.model.quit_calls(), 1);
}

TEST(Tray, ReadyCallbackItemsComeBeforeQuit) {
  RunningTray rt([](Tray& t) { t.AddOpenSettingsItem({}); });
  const std::vector<MenuNode> items = rt.model.Items();
  // One item from the ready callback, then the separator and Quit that Run appends after it.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].title, "Open Settings");
  EXPECT_TRUE(items[1].separator);
  EXPECT_EQ(items[2].title, "Quit");
}

}  // namespace
}  // namespace talvor::ui
