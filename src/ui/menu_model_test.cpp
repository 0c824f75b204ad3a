/*
 * Tests the in-memory menu: image sniffing by leading bytes, the icon reset for non-image bytes,
 * the text dump with its marks and hidden filtering, ignored changes to unknown items, the click
 * handoff that drops clicks nobody waits for, and Run driving the queue while on_ready runs on
 * another thread. Threaded steps wait through channels with a ten-second bound, so a broken
 * handoff fails the test rather than hanging it.
 */
#include "ui/menu_model.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/chan.h"
#include "glyphs/glyphs.h"

namespace talvor::ui {
namespace {

// The upper bound for each threaded wait.
constexpr base::Duration kMenuWait = base::kSecond * 10;

TEST(SniffImage, Table) {
  struct Case {
    std::string name, bytes;
    IconKind want;
  };
  // The zero byte and the empty string check that neither signature matches on short input.
  const Case cases[] = {
      {"svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", IconKind::kSVG},
      {"xml svg", "<?xml version=\"1.0\"?>\n<svg/>", IconKind::kSVG},
      {"png", std::string("\x89PNG\r\n\x1a\n", 8) + "rest", IconKind::kPNG},
      {"zero byte", std::string(1, '\0'), IconKind::kNone},
      {"empty", "", IconKind::kNone},
      {"text", "hello", IconKind::kNone},
      {"xml without svg", "<?xml version=\"1.0\"?><html/>", IconKind::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SniffImage(c.bytes), c.want);
  }
}

TEST(MenuModel, BytesThatAreNoImageRemoveTheIcon) {
  MenuModel m;
  // The idle glyph is SVG, so the icon is set before the non-image bytes clear it.
  m.SetIcon(*glyphs::Bytes("idle"), true);
  EXPECT_EQ(m.icon().kind, IconKind::kSVG);
  m.SetIcon(std::string(1, '\0'), false);
  EXPECT_EQ(m.icon().kind, IconKind::kNone);
  EXPECT_EQ(m.icon().bytes, "");
}

TEST(MenuModel, DumpShowsTreeAndMarks) {
  MenuModel m;
  m.SetIcon(*glyphs::Bytes("recording"), true);
  m.SetTitle("Email · Auto");
  m.SetTooltip("Talvor — recording");
  const ItemId a = m.AddItem("Open Settings", "Open Talvor settings");
  m.AddSeparator();
  const ItemId parent = m.AddItem("Mode", "");
  const ItemId c1 = m.AddSubItem(parent, "Email", "tip \"q\"");
  // An empty title is hidden so the two dumps differ in one line; the title still prints as empty
  // quotes.
  const ItemId c2 = m.AddSubItem(parent, "", "");
  const ItemId c3 = m.AddSubItem(parent, "Notes", "");
  m.SetItemChecked(c1, true);
  m.SetItemVisible(c2, false);
  m.SetItemEnabled(c3, false);
  // Enabling an item that is already enabled adds no mark.
  m.SetItemEnabled(a, true);
  EXPECT_EQ(m.Dump(),
            "icon: glyph-recording.svg (template)\n"
            "title: \"Email · Auto\"\n"
            "tooltip: \"Talvor — recording\"\n"
            "\"Open Settings\" tip=\"Open Talvor settings\"\n"
            "----\n"
            "\"Mode\" ▸\n"
            "  \"Email\" checked tip=\"tip \\\"q\\\"\"\n"
            "  \"\" hidden\n"
            "  \"Notes\" greyed\n");
  EXPECT_EQ(m.Dump({.hidden = false}),
            "icon: glyph-recording.svg (template)\n"
            "title: \"Email · Auto\"\n"
            "tooltip: \"Talvor — recording\"\n"
            "\"Open Settings\" tip=\"Open Talvor settings\"\n"
            "----\n"
            "\"Mode\" ▸\n"
            "  \"Email\" checked tip=\"tip \\\"q\\\"\"\n"
            "  \"Notes\" greyed\n");
  // The eight-byte signature plus "xx" is 10 bytes and matches no glyph, so the kind and size are
  // printed.
  m.SetIcon(std::string("\x89PNG\r\n\x1a\nxx", 10), false);
  EXPECT_EQ(m.Dump().substr(0, 20), "icon: png, 10 bytes\n");
}

TEST(MenuModel, ChangesBeforeTheItemExistsAreKeptForTheStatusItem) {
  MenuModel m;
  m.SetTitle("early");
  // No item has id 42, so the title change is ignored and Item gives the default node.
  m.SetItemTitle(42, "nothing there");  // no such item: ignored
  EXPECT_EQ(m.title(), "early");
  EXPECT_EQ(m.Item(42).id, 0);
}

TEST(MenuModel, ClicksWithoutAListenerAreDropped) {
  MenuModel m;
  const ItemId id = m.AddItem("Start Dictation", "");
  EXPECT_FALSE(m.Click(id)) << "nobody waits";
  EXPECT_FALSE(m.Click(999));

  // The channel holds four results, so each listener's TrySend has room.
  base::Chan<bool> results(4);
  std::thread listener([&] { results.TrySend(m.WaitClick(id)); });
  // Without waiting for the listener, the click could arrive first and be dropped.
  ASSERT_TRUE(m.WaitForListener(id, kMenuWait));
  EXPECT_TRUE(m.Click(id));
  // The only listener has already been given a click, so `waiting - given` is 0.
  EXPECT_FALSE(m.Click(id)) << "the one listener already has a click";
  EXPECT_EQ(results.RecvFor(kMenuWait), true);
  listener.join();

  m.SetItemEnabled(id, false);
  // This listener stays blocked through the greyed and hidden clicks; only CloseClicks ends it,
  // with false.
  std::thread waiting([&] { results.TrySend(m.WaitClick(id)); });
  ASSERT_TRUE(m.WaitForListener(id, kMenuWait));
  EXPECT_FALSE(m.Click(id)) << "greyed";
  m.SetItemEnabled(id, true);
  m.SetItemVisible(id, false);
  EXPECT_FALSE(m.Click(id)) << "hidden";
  m.CloseClicks();
  EXPECT_EQ(results.RecvFor(kMenuWait), false);
  waiting.join();
  // After closing, WaitClick returns false at once, without blocking.
  EXPECT_FALSE(m.WaitClick(id)) << "closed for good";
}

TEST(MenuModel, RunDrivesTheQueueAndCallsReadyOnItsOwnTask) {
  base::MainQueue queue;
  MenuModel m(queue);
  base::Chan<std::thread::id> ready_on(1), posted_on(1);
  base::Chan<base::Empty> exited(1);
  std::thread::id loop_thread;
  std::thread loop([&] {
    loop_thread = std::this_thread::get_id();
    m.Run(
        [&] {
          ready_on.TrySend(std::this_thread::get_id());
          // Main-thread work waited for from the ready task.
          EXPECT_TRUE(queue.RunSync([&] { posted_on.TrySend(std::this_thread::get_id()); }).ok());
          m.Quit();
        },
        [&] { exited.TrySend({}); });
  });
  const auto ready_id = ready_on.RecvFor(kMenuWait);
  const auto posted_id = posted_on.RecvFor(kMenuWait);
  EXPECT_TRUE(exited.RecvFor(kMenuWait).has_value());
  loop.join();
  ASSERT_TRUE(ready_id && posted_id);
  // The ready callback ran off the loop thread, while the posted work ran on it.
  EXPECT_NE(*ready_id, loop_thread);
  EXPECT_EQ(*posted_id, loop_thread);
  EXPECT_TRUE(m.ready());
  EXPECT_EQ(m.quit_calls(), 1);
}

}  // namespace
}  // namespace talvor::ui
