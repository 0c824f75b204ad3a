// The tray's GTK status item under the private Xvfb. No status-notifier host runs there, so the
// tests read the GTK menu the backend built, not a panel icon.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/chan.h"
#include "base/main_queue.h"
#include "testing/demo_menu.h"
#include "testing/files.h"
#include "testing/source_path.h"
#include "testing/xvfb.h"
#include "ui/tray.h"
#include "windowing/render.h"
#include "x11/select.h"
#include "x11/tray_gtk.h"

namespace talvor::x11 {
namespace {

constexpr base::Duration kTrayBound = 10 * base::kSecond;

// Everything after the first `n` lines.
std::string DropLines(const std::string& text, int n) {
  std::size_t at = 0;
  for (int i = 0; i < n && at != std::string::npos; ++i) {
    at = text.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  return at == std::string::npos ? "" : text.substr(at);
}

std::string Line(const std::string& text, int index) {
  std::string rest = DropLines(text, index);
  return rest.substr(0, rest.find('\n'));
}

class TrayGtk : public ::testing::Test {
 protected:
  void SetUp() override {
    const testing::XvfbServer& server = testing::SharedXvfb();
    if (!server.installed) GTEST_SKIP() << server.problem;
    ASSERT_FALSE(server.display.empty()) << server.problem;
    auto made = GtkTrayMenu::New(server.display, queue_);
    ASSERT_TRUE(made.ok()) << made.error().message();
    menu_ = std::move(made).value();
  }
  void TearDown() override {
    if (loop_.joinable()) {
      menu_->Quit();
      loop_.join();
    }
    tray_.reset();  // after its loop has returned
  }

  // Runs a tray's loop on a thread; `build` runs on the ready task, and the call returns once
  // the tray has appended its last item.
  void RunTray(std::function<void()> build) {
    base::Chan<base::Empty> built(1);
    loop_ = std::thread([tray = tray_.get(), build, built] {
      tray->Run([build, built] {
        build();
        built.TrySend({});
      });
    });
    ASSERT_TRUE(built.RecvFor(kTrayBound).has_value());
    auto deadline = std::chrono::steady_clock::now() + kTrayBound.ToChrono();
    while (menu_->model().Find("Quit") == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_NE(menu_->model().Find("Quit"), 0);
  }

  base::MainQueue queue_;
  std::unique_ptr<GtkTrayMenu> menu_;
  testing::DemoMenu demo_;  // outlives the tray that serves its items
  std::unique_ptr<ui::Tray> tray_;
  std::thread loop_;
};

struct GoldenCase {
  std::string state, style;
};

class TrayGtkGolden : public TrayGtk, public ::testing::WithParamInterface<GoldenCase> {};

// The whole tray menu, built by the real builders, as GTK menu items: the same titles, check
// marks, sensitivity and tooltips as the headless menu's golden dumps.
TEST_P(TrayGtkGolden, WidgetsMatchTheMenuDump) {
  const GoldenCase& c = GetParam();
  tray_ = std::make_unique<ui::Tray>(*menu_);
  tray_->SetStyle(c.style);
  RunTray([&] { demo_ = testing::BuildDemoMenu(*tray_); });
  ASSERT_TRUE(testing::ShowDemoState(*tray_, demo_, c.state));

  const std::string want = testing::ReadAll(testing::SourceDirOf(__FILE__) + "/../ui/testdata/menu-" + c.state +
                                            "-" + c.style + ".txt");
  ASSERT_FALSE(want.empty());
  const std::string got = menu_->ReadBack()->Dump({.hidden = false});
  EXPECT_EQ(DropLines(got, 3), DropLines(want, 3));
  EXPECT_EQ(Line(got, 1), Line(want, 1));  // the indicator's label is the title

  // The state glyph reaches the indicator as a PNG file, a template drawn light; a state shown
  // by its title alone has none.
  const std::string file = menu_->IconFile();
  if (Line(want, 0) == "icon: none") {
    EXPECT_EQ(file, "");
    return;
  }
  ASSERT_FALSE(file.empty());
  const std::string png = testing::ReadAll(file);
  ASSERT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  windowing::Canvas canvas(32, 32);
  ASSERT_FALSE(canvas.Draw({windowing::ImageItem{{0, 0, 32, 32}, png, false, false, {}}}));
  int opaque = 0, dark = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      std::uint32_t p = canvas.Pixel(x, y);
      unsigned a = p >> 24, g = (p >> 8) & 0xff;
      if (a < 200) continue;
      ++opaque;
      if (g < 180) ++dark;
    }
  }
  EXPECT_GT(opaque, 0);
  EXPECT_EQ(dark, 0);
}

INSTANTIATE_TEST_SUITE_P(States, TrayGtkGolden,
                         ::testing::Values(GoldenCase{"idle", "full"}, GoldenCase{"recording", "full"},
                                           GoldenCase{"processing", "compact"}, GoldenCase{"loading", "compact"}),
                         [](const auto& info) { return info.param.state + "_" + info.param.style; });

TEST_F(TrayGtk, ActivatingAnItemReachesItsListenerAndLeavesTheCheckMarkToTheMenu) {
  ui::ItemId toggle = menu_->AddItem("Cleanup", "Toggle transcript cleanup");
  menu_->SetItemChecked(toggle, true);
  ui::ItemId greyed = menu_->AddItem("Transcribing…", "");
  menu_->SetItemEnabled(greyed, false);

  base::Chan<bool> clicks(4);
  std::thread listener([&] {
    while (menu_->WaitClick(toggle)) clicks.TrySend(true);
  });
  ASSERT_TRUE(menu_->model().WaitForListener(toggle, kTrayBound));
  menu_->Activate(toggle);
  EXPECT_TRUE(clicks.RecvFor(kTrayBound).has_value());
  // GTK flips a check item on activation; what the menu holds stays until the tray changes it.
  auto after = menu_->ReadBack();
  EXPECT_TRUE(after->Item(after->Find("Cleanup")).checked);
  menu_->SetItemChecked(toggle, false);
  after = menu_->ReadBack();
  EXPECT_FALSE(after->Item(after->Find("Cleanup")).checked);

  // A greyed item takes no click.
  std::atomic<bool> greyed_clicked{false};
  std::thread greyed_listener([&] { greyed_clicked = menu_->WaitClick(greyed); });
  ASSERT_TRUE(menu_->model().WaitForListener(greyed, kTrayBound));
  menu_->Activate(greyed);
  menu_->ReadBack();  // the activation has been handled
  menu_->CloseClicks();
  listener.join();
  greyed_listener.join();
  EXPECT_FALSE(greyed_clicked);
}

TEST_F(TrayGtk, SettingACheckMarkIsNoClick) {
  ui::ItemId mic = menu_->AddItem("Default", "");
  std::atomic<bool> clicked{false};
  std::thread listener([&] { clicked = menu_->WaitClick(mic); });
  ASSERT_TRUE(menu_->model().WaitForListener(mic, kTrayBound));
  menu_->SetItemChecked(mic, true);   // becomes a check item
  menu_->SetItemChecked(mic, false);  // and changes its mark
  menu_->SetItemChecked(mic, true);
  auto read = menu_->ReadBack();  // every change has been applied
  menu_->CloseClicks();
  listener.join();
  EXPECT_FALSE(clicked);
  EXPECT_TRUE(read->Item(read->Find("Default")).checked);
}

TEST_F(TrayGtk, AnItemCheckedLaterKeepsItsPlaceSubmenuAndState) {
  ui::ItemId first = menu_->AddItem("First", "");
  ui::ItemId parent = menu_->AddItem("Mode", "Select transcription mode");
  menu_->AddSubItem(parent, "Standard", "");
  menu_->AddItem("Last", "");
  menu_->SetItemEnabled(parent, false);
  menu_->SetItemChecked(parent, true);
  menu_->SetItemTitle(parent, "Mode ✓");
  menu_->SetItemVisible(first, false);
  EXPECT_EQ(menu_->ReadBack()->Dump(),
            "icon: none\ntitle: \"\"\ntooltip: \"\"\n"
            "\"First\" hidden\n"
            "\"Mode ✓\" ▸ checked greyed tip=\"Select transcription mode\"\n"
            "  \"Standard\"\n"
            "\"Last\"\n");
}

TEST_F(TrayGtk, SelectionTakesTheStatusItemWithTheX11Layers) {
  DesktopLayers x = SelectLayers(testing::SharedXvfb().display, queue_);
  ASSERT_TRUE(x.x11);
  EXPECT_TRUE(x.tray);
  EXPECT_NE(dynamic_cast<GtkTrayMenu*>(x.menu), nullptr);
  DesktopLayers none = SelectLayers(":4093", queue_);
  EXPECT_FALSE(none.tray);
  EXPECT_NE(dynamic_cast<ui::MenuModel*>(none.menu), nullptr);
}

}  // namespace
}  // namespace talvor::x11
