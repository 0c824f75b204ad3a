/*
 * Tests the tray submenu helpers in two layers. Table tests pin the text of mode tooltips, history
 * titles and model labels, including how multibyte and invalid UTF-8 input is cut. The MenuTest
 * fixture builds a Tray over a headless MenuModel and drives each submenu through rebuilds and
 * clicks. Callbacks report into channels that tests read with a timeout, or check for emptiness
 * after the listener has settled. The last tests cover the cleanup toggle, the context and action
 * items, and Open Config with a FakeRunner and captured log.
 */
#include "ui/submenus.h"

#include <gtest/gtest.h>

#include "base/chan.h"
#include "base/error.h"
#include "base/strings.h"
#include "testing/fake_runner.h"
#include "testing/log_capture.h"
#include "ui/test_support.h"
#include "ui/tray.h"

namespace talvor::ui {
namespace {

using testsupport::ClickItem;
using testsupport::kWait;

std::string Repeat(std::string_view s, std::size_t n) { return base::Repeat(s, n); }

TEST(ModeTooltip, Table) {
  struct Case {
    std::string name;
    bool translate;
    std::string prompt, want;
  };
  // a59 is 59 bytes, so one more byte makes 60 and is kept whole, while two more make 61 and the
  // cut after byte 60 adds "…".
  const std::string a59 = Repeat("a", 59);
  const Case cases[] = {
      {"Spanish", true, "", "Spanish — ES→EN (Whisper native)"},
      {"Dictation", false, "", "Dictation — auto transcription"},
      {"Short", true, "Fix grammar.", "Fix grammar."},
      {"59", false, a59, a59},
      {"60", false, a59 + "b", a59 + "b"},
      {"61", false, a59 + "bc", a59 + "b…"},
      // A two-byte character over bytes 60 and 61 is left out whole.
      {"across", false, a59 + "é", a59 + "…"},
      {"across-more", false, a59 + "éé", a59 + "…"},
      // A character ending exactly at byte 60 stays.
      {"ends-at-60", false, Repeat("a", 58) + "é" + "x", Repeat("a", 58) + "é…"},
      // An invalid byte is a character of its own.
      {"invalid", false, a59 + "\xff" + "zz", a59 + "\xff…"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mode::Mode m;
    m.name = c.name;
    m.translate = c.translate;
    m.prompt = c.prompt;
    EXPECT_EQ(modeTooltip(m), c.want);
  }
}

TEST(ModeItems, OnePerModeInOrder) {
  mode::Mode a, b;
  a.name = "A";
  b.name = "B";
  b.prompt = "Write it as an email.";
  EXPECT_EQ(ModeItems({a, b}),
            (std::vector<ModeItem>{{"A", "A — auto transcription"}, {"B", "Write it as an email."}}));
}

// The limit is 50 characters, not bytes, so 50 copies of the two-byte é (100 bytes) stay whole. In
// "mixed", the lone lead byte \xc3 counts as the 50th character, so "yz" is dropped.
TEST(HistoryTitle, CountsCharactersAsGoDoes) {
  struct Case {
    std::string name, text, want;
  };
  const Case cases[] = {
      {"50 ascii", Repeat("x", 50), Repeat("x", 50)},
      {"51 ascii", Repeat("x", 51), Repeat("x", 50) + "…"},
      {"50 two-byte", Repeat("é", 50), Repeat("é", 50)},
      {"51 two-byte", Repeat("é", 51), Repeat("é", 50) + "…"},
      {"invalid bytes kept", Repeat("\xff", 51), Repeat("\xff", 50) + "…"},
      {"mixed", Repeat("x", 49) + "\xc3" + "yz", Repeat("x", 49) + "\xc3" + "…"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(historyTitle(c.text), c.want);
  }
}

TEST(ModelLabels, Table) {
  EXPECT_EQ(modelLabel("small"), "Small [Multilingual]");
  EXPECT_EQ(modelLabel("distil-large-v3.5-q4_0"), "English - Small [English Only]");
  EXPECT_EQ(modelLabel("my-own"), "my-own");

  struct Case {
    std::string id;
    bool installed, update;
    std::string current, want;
  };
  // The arrow follows the installed and update state. "(update)" is added only when the id is also
  // current_id. An installed model without an update gets two leading spaces instead of an arrow.
  const Case cases[] = {
      {"small", true, true, "small", "⬆ Small [Multilingual] (update)"},
      {"small", true, true, "tiny", "⬆ Small [Multilingual]"},
      {"small", true, false, "small", "  Small [Multilingual]"},
      {"small", false, false, "tiny", "⬇ Small [Multilingual]"},
      {"my-own", false, false, "", "⬇ my-own"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(modelItemTitle(c.id, c.installed, c.update, c.current), c.want);
  }
}

// A tray on a headless menu, without the loop: builders and listeners need none.
class MenuTest : public ::testing::Test {
 protected:
  std::vector<MenuNode> ChildrenOf(ItemId parent) { return model.Item(parent).children; }
  // Keeps only visible children, so slots hidden by a rebuild are filtered out.
  std::vector<MenuNode> Shown(ItemId parent) {
    std::vector<MenuNode> out;
    for (const MenuNode& n : ChildrenOf(parent)) {
      if (n.visible) out.push_back(n);
    }
    return out;
  }
  // Clicks and waits until the listener is back, so whatever the click does is done.
  void ClickAndSettle(ItemId id) {
    ASSERT_TRUE(ClickItem(model, id));
    ASSERT_TRUE(model.WaitForListener(id, kWait));
  }

  base::MainQueue queue;
  MenuModel model{queue};
  Tray tray{model};
  // The channel holds up to 64 values, and TrySend keeps record from blocking a click.
  base::Chan<std::string> got{64};
  TextCallback record = [this](const std::string& v) { got.TrySend(v); };
};

// Produces names "Mode 0" to "Mode n-1" with matching tips.
std::vector<ModeItem> NumberedModes(int n) {
  std::vector<ModeItem> out;
  for (int i = 0; i < n; ++i) out.push_back({"Mode " + std::to_string(i), "tip " + std::to_string(i)});
  return out;
}

TEST_F(MenuTest, SlotMenusListAtMostTheirSlots) {
  // Each list is one entry longer than its menu's slots (20, 20, 32), so the last entry is dropped
  // while count() still reports all 21 modes.
  auto modes = tray.AddModeMenu(NumberedModes(21), record);
  std::vector<config::WatchFolder> folders(21);
  for (int i = 0; i < 21; ++i) folders[i].id = "f" + std::to_string(i);
  auto watch = tray.AddWatchFolderMenu(folders, record);
  std::vector<std::string> devices;
  for (int i = 0; i < 33; ++i) devices.push_back("Mic " + std::to_string(i));
  auto mics = tray.AddDeviceMenu(devices, record);

  struct Case {
    ItemId parent;
    std::size_t slots;
    std::string last;
  };
  // The last shown title is the entry at index slots-1. A folder that is unnamed and not enabled
  // shows "○" and its id.
  for (const Case& c : {Case{modes->parent(), 20, "Mode 19"}, Case{watch->parent(), 20, "○ f19"},
                        Case{mics->parent(), 32, "Mic 31"}}) {
    SCOPED_TRACE(c.last);
    EXPECT_EQ(ChildrenOf(c.parent).size(), c.slots);
    const auto shown = Shown(c.parent);
    ASSERT_EQ(shown.size(), c.slots);
    EXPECT_EQ(shown.back().title, c.last);
  }
  EXPECT_EQ(modes->count(), 21u);

  // Fewer entries later: the rest hide and their values clear.
  modes->Rebuild(NumberedModes(2), "Mode 1");
  EXPECT_EQ(Shown(modes->parent()).size(), 2u);
  EXPECT_TRUE(model.Item(modes->slot(1)).checked);
  EXPECT_FALSE(model.Item(modes->slot(0)).checked);
  // Slot 5 held "Mode 5" before the rebuild, but its value is now empty, so Clicked sends nothing.
  modes->Clicked(5);
  EXPECT_FALSE(got.TryRecv().has_value()) << "an emptied slot passes nothing";
}

// Adding the menu leaves every slot unchecked. A rebuild with "Email" checks both Email slots,
// while "email" matches neither.
TEST_F(MenuTest, ModeMenuStartsUncheckedAndChecksEveryMatchingName) {
  auto menu = tray.AddModeMenu({{"Email", "a"}, {"Notes", "b"}, {"Email", "c"}}, record);
  for (const MenuNode& n : Shown(menu->parent())) EXPECT_FALSE(n.checked) << n.title;
  menu->Rebuild({{"Email", "a"}, {"Notes", "b"}, {"Email", "c"}}, "Email");
  EXPECT_TRUE(model.Item(menu->slot(0)).checked);
  EXPECT_FALSE(model.Item(menu->slot(1)).checked);
  EXPECT_TRUE(model.Item(menu->slot(2)).checked);
  EXPECT_EQ(model.Item(menu->slot(2)).tooltip, "c");
  menu->Rebuild({{"Email", "a"}}, "email");
  EXPECT_FALSE(model.Item(menu->slot(0)).checked) << "names compare byte for byte";

  menu->Rebuild({{"Email", "a"}, {"Notes", "b"}, {"Email", "c"}}, "Email");
  // Both duplicate slots carry the same name as their value, so a click on either sends "Email".
  for (std::size_t slot : {0u, 2u}) {
    ASSERT_TRUE(ClickItem(model, menu->slot(slot)));
    EXPECT_EQ(got.RecvFor(kWait), "Email");
  }
}

// The callback calls Rebuild on the menu it was clicked from, which only completes because Clicked
// releases the lock first. done is sent after the rebuild, so slot 2's check ("Mode 2") is in
// place when it is read.
TEST_F(MenuTest, CallbackMayRebuildItsOwnMenu) {
  std::shared_ptr<ModeMenu> menu;
  base::Chan<base::Empty> done(1);
  menu = tray.AddModeMenu(NumberedModes(3), [&](const std::string& name) {
    menu->Rebuild(NumberedModes(3), name);
    done.TrySend({});
  });
  ASSERT_TRUE(ClickItem(model, menu->slot(2)));
  ASSERT_TRUE(done.RecvFor(kWait).has_value());
  EXPECT_TRUE(model.Item(menu->slot(2)).checked);
}

TEST_F(MenuTest, WatchFolders) {
  // An empty folder list shows the enabled placeholder, whose click reaches no callback.
  // ClickAndSettle waits for the listener before the channel is checked for emptiness.
  auto menu = tray.AddWatchFolderMenu({}, record);
  auto shown = Shown(menu->parent());
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "No Tracked Folders");
  EXPECT_EQ(shown[0].tooltip, "Add a watch folder in Settings to enable this menu");
  EXPECT_TRUE(shown[0].enabled);
  ClickAndSettle(menu->slot(0));
  EXPECT_FALSE(got.TryRecv().has_value());

  // off is never enabled and has no name, so its title is "○ calls" and its click sends the id.
  config::WatchFolder on, off;
  on.id = "inbox";
  on.name = "Inbox";
  on.path = "/Users/me/Inbox";
  on.enabled = true;
  off.id = "calls";
  off.path = "/Users/me/Calls";
  menu->Rebuild({on, off});
  shown = Shown(menu->parent());
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].title, "✓ Inbox");
  EXPECT_EQ(shown[0].tooltip, "/Users/me/Inbox");
  EXPECT_EQ(shown[1].title, "○ calls");
  ASSERT_TRUE(ClickItem(model, menu->slot(1)));
  EXPECT_EQ(got.RecvFor(kWait), "calls");
}

TEST_F(MenuTest, Devices) {
  // The test expects slot 0 to be checked right after adding. After the rebuild to one name,
  // SetActive looks only at slot 0, so slot 2 keeps its old check while hidden, and slot 0 now
  // sends "USB Mic".
  auto menu = tray.AddDeviceMenu({"Default", "USB Mic", "Headset"}, record);
  EXPECT_TRUE(model.Item(menu->slot(0)).checked);
  EXPECT_EQ(model.Item(menu->slot(1)).tooltip, "");
  menu->SetActive("Headset");
  EXPECT_FALSE(model.Item(menu->slot(0)).checked);
  EXPECT_TRUE(model.Item(menu->slot(2)).checked);
  menu->Rebuild({"USB Mic"}, "USB Mic");
  menu->SetActive("Headset");
  EXPECT_FALSE(model.Item(menu->slot(0)).checked);
  EXPECT_TRUE(model.Item(menu->slot(2)).checked) << "only used slots are looked at";
  EXPECT_FALSE(model.Item(menu->slot(2)).visible);
  ASSERT_TRUE(ClickItem(model, menu->slot(0)));
  EXPECT_EQ(got.RecvFor(kWait), "USB Mic");
}

TEST_F(MenuTest, History) {
  // The parent holds the "No history yet" item plus 10 slots, hence 11 children, and that item is
  // disabled and visible.
  auto menu = tray.AddHistoryMenu(record);
  const auto children = ChildrenOf(menu->parent());
  ASSERT_EQ(children.size(), 11u);
  EXPECT_EQ(children[0].title, "No history yet");
  EXPECT_FALSE(children[0].enabled);
  EXPECT_TRUE(children[0].visible);

  const std::string t50 = Repeat("ü", 50), t51 = Repeat("ü", 51);
  // 50 ü stay whole, while 51 are cut to 50 plus "…". The third entry's empty text still fills and
  // shows slot 2, but its click passes nothing, and slot 3 stays hidden.
  menu->Update({{t50, "Dictation", {}}, {t51, "Dictation", {}}, {"", "Dictation", {}}});
  EXPECT_FALSE(model.Item(menu->empty_item()).visible);
  EXPECT_EQ(model.Item(menu->slot(0)).title, t50);
  EXPECT_EQ(model.Item(menu->slot(1)).title, Repeat("ü", 50) + "…");
  EXPECT_TRUE(model.Item(menu->slot(2)).visible);
  EXPECT_FALSE(model.Item(menu->slot(3)).visible);

  ASSERT_TRUE(ClickItem(model, menu->slot(1)));
  EXPECT_EQ(got.RecvFor(kWait), t51) << "the full text";
  ClickAndSettle(menu->slot(2));
  EXPECT_FALSE(got.TryRecv().has_value()) << "an empty text does nothing";

  // An empty update shows the placeholder again and hides every slot, leaving one shown child.
  menu->Update({});
  EXPECT_TRUE(model.Item(menu->empty_item()).visible);
  EXPECT_EQ(Shown(menu->parent()).size(), 1u);

  base::Chan<base::Empty> cleared(4);
  // The clear item is appended after the slots, making 12 children, and it fires on every click,
  // here twice.
  menu->AddClearItem([&] { cleared.TrySend({}); });
  const auto after = ChildrenOf(menu->parent());
  ASSERT_EQ(after.size(), 12u);
  EXPECT_EQ(after.back().title, "Clear History");
  EXPECT_EQ(after.back().tooltip, "Delete all transcription history");
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(ClickItem(model, after.back().id));
    EXPECT_TRUE(cleared.RecvFor(kWait).has_value());
  }
}

TEST_F(MenuTest, Models) {
  // Each status gives an id, then installed, then has_update, and "small" is the current model.
  const std::vector<models::ModelStatus> statuses = {
      {"tiny", false, false}, {"small", true, false}, {"distil-large-v3.5-q4_0", true, false}};
  auto menu = tray.AddModelMenu(statuses, "small", record);
  // "small" is installed without an update, so it gets two leading spaces and is checked. The
  // English-only model is disabled because switching to it from "small" is not allowed.
  const MenuNode parent = model.Item(menu->parent());
  EXPECT_EQ(parent.title, "Models");
  EXPECT_EQ(parent.tooltip, "Switch or download Whisper models");
  ASSERT_EQ(parent.children.size(), 3u);
  EXPECT_EQ(parent.children[0].title, "⬇ Tiny [Multilingual]");
  EXPECT_EQ(parent.children[0].tooltip, models::Summary("tiny"));
  EXPECT_FALSE(parent.children[0].tooltip.empty());
  EXPECT_TRUE(parent.children[1].checked);
  EXPECT_EQ(parent.children[1].title, "  Small [Multilingual]");
  EXPECT_FALSE(parent.children[2].enabled) << "multilingual to English-only is not offered";

  // "gone" has no item because items exist only from when the menu was added, so item() returns 0
  // for it.
  menu->Update({{"small", true, true}, {"gone", true, true}}, "small");
  EXPECT_EQ(model.Item(menu->item("small")).title, "⬆ Small [Multilingual] (update)");
  EXPECT_EQ(model.Item(menu->parent()).title, "Models ●");
  EXPECT_EQ(menu->item("gone"), 0) << "items are fixed at creation";
  // "tiny" has an update but is not installed, so the parent loses its dot, and the check moves to
  // "tiny".
  menu->Update({{"small", true, false}, {"tiny", false, true}}, "tiny");
  EXPECT_EQ(model.Item(menu->parent()).title, "Models") << "an update counts only when installed";
  EXPECT_TRUE(model.Item(menu->item("tiny")).checked);
  EXPECT_FALSE(model.Item(menu->item("small")).checked);

  // 0.5 becomes "50%" and greys the item out. An unknown id is ignored, and SetHasUpdates sets the
  // dot directly.
  menu->SetDownloadProgress("tiny", 0.5);
  EXPECT_EQ(model.Item(menu->item("tiny")).title, "⏳ Tiny [Multilingual] 50%");
  EXPECT_FALSE(model.Item(menu->item("tiny")).enabled);
  menu->SetDownloadProgress("unknown", 0.5);
  menu->SetHasUpdates(true);
  EXPECT_EQ(model.Item(menu->parent()).title, "Models ●");
  menu->SetHasUpdates(false);
  EXPECT_EQ(model.Item(menu->parent()).title, "Models");

  // A model item's click sends its id.
  ASSERT_TRUE(ClickItem(model, menu->item("small")));
  EXPECT_EQ(got.RecvFor(kWait), "small");
}

TEST_F(MenuTest, CleanupToggle) {
  base::Chan<bool> changes(8);
  // The setter returned by AddCleanupToggle updates the check without calling back. A click flips
  // the stored value, so after set(true) the next click sends false and nothing more.
  auto set = tray.AddCleanupToggle(true, [&](bool v) { changes.TrySend(v); });
  const ItemId id = model.Find("Cleanup");
  EXPECT_EQ(model.Item(id).tooltip, "Toggle transcript cleanup");
  EXPECT_TRUE(model.Item(id).checked);
  ASSERT_TRUE(ClickItem(model, id));
  EXPECT_EQ(changes.RecvFor(kWait), false);
  EXPECT_FALSE(model.Item(id).checked);

  set(true);  // follows a change made elsewhere: no callback
  EXPECT_TRUE(model.Item(id).checked);
  ASSERT_TRUE(ClickItem(model, id));
  EXPECT_EQ(changes.RecvFor(kWait), false) << "the click flips the value the setter stored";
  EXPECT_FALSE(changes.TryRecv().has_value());
}

TEST_F(MenuTest, ContextItemAndActionItems) {
  base::Chan<std::string> clicks(8);
  // A context item starts hidden and untitled, and model.Click refuses a hidden item. Set shows
  // it, so ClickItem then gets through.
  auto ctx = tray.AddContextItem([&] { clicks.TrySend("ctx"); });
  EXPECT_FALSE(model.Item(ctx->item()).visible);
  EXPECT_EQ(model.Item(ctx->item()).title, "");
  EXPECT_FALSE(model.Click(ctx->item())) << "a hidden item cannot be clicked";
  ctx->Set("Start Dictation", "Start recording with Email", true);
  EXPECT_EQ(model.Item(ctx->item()).title, "Start Dictation");
  EXPECT_EQ(model.Item(ctx->item()).tooltip, "Start recording with Email");
  ASSERT_TRUE(ClickItem(model, ctx->item()));
  EXPECT_EQ(clicks.RecvFor(kWait), "ctx");
  ctx->SetEnabled(false);
  EXPECT_FALSE(model.Item(ctx->item()).enabled);

  // AddCLIPathItem returns a function that hides the item.
  auto hide = tray.AddCLIPathItem([&] { clicks.TrySend("cli"); });
  const ItemId cli = model.Find("Add CLI to Path");
  EXPECT_EQ(model.Item(cli).tooltip, "Create /usr/local/bin/talvor symlink");
  ASSERT_TRUE(ClickItem(model, cli));
  EXPECT_EQ(clicks.RecvFor(kWait), "cli");
  hide();
  EXPECT_FALSE(model.Item(cli).visible);

  tray.AddOpenSettingsItem([&] { clicks.TrySend("settings"); });
  // Open History has no callback, so it is clicked through ClickAndSettle since nothing arrives to
  // wait for.
  tray.AddOpenHistoryItem({});  // no callback: a click does nothing
  ASSERT_TRUE(ClickItem(model, model.Find("Open Settings")));
  EXPECT_EQ(clicks.RecvFor(kWait), "settings");
  ClickAndSettle(model.Find("Open History"));
  EXPECT_EQ(model.Item(model.Find("Open History")).tooltip, "Open Talvor history");
}

TEST_F(MenuTest, OpenConfig) {
  testing::FakeRunner runner;
  runner.AddExecutable("xdg-open", "/usr/bin/xdg-open");
  // The doubled slash and the "./" are removed from the path in both the tooltip and the opener's
  // argv, and the opener is run by its resolved path.
  tray.AddOpenConfigItem("/home/me//Library/./config.yaml", runner);
  const ItemId id = model.Find("Open Config");
  EXPECT_EQ(model.Item(id).tooltip, "Edit /home/me/Library/config.yaml");
  ClickAndSettle(id);
  ASSERT_EQ(runner.calls().size(), 1u);
  EXPECT_EQ(runner.calls()[0].argv, (std::vector<std::string>{"/usr/bin/xdg-open", "/home/me/Library/config.yaml"}));
  EXPECT_TRUE(runner.calls()[0].started);

  testing::LogCapture logs;
  // When the runner fails to start the opener, the click logs a line starting "tray: open config:
  // " and the item stays visible.
  runner.SetStartError(base::Error::New("no opener"));
  ClickAndSettle(id);
  bool logged = false;
  for (const std::string& line : logs.lines()) logged |= base::HasPrefix(line, "tray: open config: ");
  EXPECT_TRUE(logged);
  EXPECT_TRUE(model.Item(id).visible) << "the item stays";
}

}  // namespace
}  // namespace talvor::ui
