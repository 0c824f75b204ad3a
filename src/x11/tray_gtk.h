#pragma once

// The tray's menu as the desktop's status item: an indicator (StatusNotifierItem; the library
// falls back to a GTK status icon when no host answers) whose menu is GTK menu items. The item
// tree, click queues and loop are the headless menu's; every change is also applied to the GTK
// widgets on the GTK thread. Icons reach the indicator as PNG files in a private directory,
// template images drawn light for the panel.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/main_queue.h"
#include "base/result.h"
#include "ui/menu_backend.h"
#include "ui/menu_model.h"

namespace talvor::x11 {

class GtkTrayMenu final : public ui::MenuBackend {
 public:
  // Loads GTK on first use; fails when it is not installed or cannot open `display`.
  static base::Result<std::unique_ptr<GtkTrayMenu>> New(std::string_view display = {},
                                                        base::MainQueue& main = base::MainQueue::Shared());
  ~GtkTrayMenu() override;

  // The loop drives the main queue on the calling thread, as the headless menu's does; GTK
  // runs on a thread of its own.
  void Run(std::function<void()> on_ready, std::function<void()> on_exit) override;
  void Quit() override;
  void SetTitle(std::string_view title) override;
  void SetTooltip(std::string_view tooltip) override;
  void SetIcon(std::string_view bytes, bool template_icon) override;
  ui::ItemId AddItem(std::string_view title, std::string_view tooltip) override;
  void AddSeparator() override;
  ui::ItemId AddSubItem(ui::ItemId parent, std::string_view title, std::string_view tooltip) override;
  void SetItemTitle(ui::ItemId id, std::string_view title) override;
  void SetItemTooltip(ui::ItemId id, std::string_view tooltip) override;
  void SetItemEnabled(ui::ItemId id, bool enabled) override;
  void SetItemChecked(ui::ItemId id, bool checked) override;
  void SetItemVisible(ui::ItemId id, bool visible) override;
  bool WaitClick(ui::ItemId id) override;
  void CloseClicks() override;

  // What the GTK widgets show now, read back into a headless menu (after every change made so
  // far): titles, check marks, sensitivity, visibility and item tooltips; the title is the
  // indicator's label.
  std::unique_ptr<ui::MenuModel> ReadBack();
  // Activates the item's GTK widget as a click on it does.
  void Activate(ui::ItemId id);
  // The PNG file the indicator shows, or "" without an icon.
  std::string IconFile();
  // The item tree and click queues the widgets follow.
  ui::MenuModel& model() { return model_; }

  struct Widgets;

 private:
  GtkTrayMenu(base::MainQueue& main, std::unique_ptr<Widgets> widgets, std::string icon_dir);

  ui::MenuModel model_;
  std::unique_ptr<Widgets> widgets_;  // touched on the GTK thread only
  std::string icon_dir_;
  std::mutex mu_;  // changes reach the model and the GTK thread in the same order
  int icon_serial_ = 0;
};

}  // namespace talvor::x11
