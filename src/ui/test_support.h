#pragma once

// What the tray's tests share: a tray on a headless menu whose loop runs on a thread of its
// own, and clicks that wait for the item's listener first.

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "base/chan.h"
#include "base/main_queue.h"
#include "ui/menu_model.h"
#include "ui/tray.h"

namespace talvor::ui::testsupport {

inline constexpr base::Duration kWait = base::kSecond * 10;

// Clicks once the item has a listener; the answer is whether the listener took the click.
inline bool ClickItem(MenuModel& model, ItemId id) {
  if (!model.WaitForListener(id, kWait)) return false;
  return model.Click(id);
}

// A tray whose menu loop runs on a thread; the ready callback builds the menu.
class RunningTray {
 public:
  explicit RunningTray(std::function<void(Tray&)> build = {}, std::function<void(Tray&)> before_run = {})
      : model(queue), tray(model) {
    if (before_run) before_run(tray);
    base::Chan<base::Empty> built(1);
    loop = std::thread([this, build, built] {
      tray.Run([this, build, built] {
        if (build) build(tray);
        built.TrySend({});
      });
    });
    EXPECT_TRUE(built.RecvFor(kWait).has_value());
    quit_item = WaitForQuitItem();
  }
  ~RunningTray() {
    model.Quit();
    loop.join();
  }

  ItemId WaitForQuitItem() {
    for (int i = 0; i < 5000; ++i) {
      if (ItemId id = model.Find("Quit"); id != 0) return id;
      std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return 0;
  }

  base::MainQueue queue;
  MenuModel model;
  Tray tray;
  std::thread loop;
  ItemId quit_item = 0;
};

}  // namespace talvor::ui::testsupport
