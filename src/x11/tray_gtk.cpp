/*
 * Shows the tray menu as an app indicator whose menu is made of GTK menu items, mirroring a
 * MenuModel that holds the item tree and the click queues. Each setter takes mu_, changes model_,
 * then posts the same change to Widgets on the GTK thread, so the widgets follow the model in call
 * order. ReadBack, Activate and IconFile run through gtk::Call and return after it. Widgets stores
 * items by the model's ids, turns a plain item into a check item when it is first checked, and
 * sends widget activations back to model_ as clicks. Icons are rendered to PNG files in a private
 * directory and handed over by path.
 */
#include "x11/tray_gtk.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "store/private_files.h"
#include "windowing/render.h"
#include "x11/gtk_api.h"
#include "x11/gtk_loop.h"

namespace talvor::x11 {
namespace {

// The indicator's icon, in points, and the panel colour template images are drawn in.
constexpr double kIconPoints = 16;
// Pixel scale given to RenderPNG along with the 16-point size.
constexpr double kIconScale = 2;
constexpr windowing::RGBA kTemplateTint{0.94, 0.94, 0.94, 1};

// A private directory for the icon files (0700 from mkdtemp), under the runtime directory when
// there is one.
base::Result<std::string> MakeIconDir() {
  // XDG_RUNTIME_DIR is used only when set and absolute. mkdtemp rewrites the XXXXXX in templ in
  // place, so returning templ returns the created path.
  std::string base;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run != nullptr && *run == '/') base = run;
  if (base.empty()) base = std::filesystem::temp_directory_path().string();
  std::string templ = base + "/talvor-tray-XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) return base::NewError("x11: tray: cannot make a directory in " + base);
  return templ;
}

}  // namespace

// Lives on the GTK thread only; the GtkTrayMenu methods reach it through posted or called tasks.
struct GtkTrayMenu::Widgets {
  struct Item {
    GtkWidget* widget = nullptr;
    GtkWidget* submenu = nullptr;
    // 0 means the item sits in the top-level menu.
    ui::ItemId parent = 0;
    bool check = false;  // a check item since it was first checked
    bool checked = false;
  };
  struct Hook {
    Widgets* widgets;
    ui::ItemId id;
  };

  const gtk::Api* api = nullptr;
  ui::MenuModel* model = nullptr;
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  // Indexed by the model's ItemId. A resize leaves skipped slots with a null widget, and Find
  // rejects them.
  std::vector<Item> items{1};  // by id; 0 is no item
  // OnActivate returns at once while this is set, so marks changed by code are not reported as
  // clicks.
  bool applying = false;       // a check mark set here, not a click

  // Null for id 0, negative or out-of-range ids, and slots never filled by Add.
  Item* Find(ui::ItemId id) {
    if (id <= 0 || static_cast<std::size_t>(id) >= items.size() || items[id].widget == nullptr) return nullptr;
    return &items[id];
  }
  GtkMenuShell* ShellOf(const Item& item) {
    return reinterpret_cast<GtkMenuShell*>(item.parent == 0 ? menu : items[item.parent].submenu);
  }

  // The Hook carries the Widgets and the id. If GTK flipped a check item, the mark is put back to
  // item.checked under applying, and the model then gets the click.
  static void OnActivate(GtkMenuItem*, gpointer data) {
    auto* hook = static_cast<Hook*>(data);
    Widgets& w = *hook->widgets;
    if (w.applying) return;
    Item& item = w.items[hook->id];
    // A check item flips itself when activated; the mark stays what the menu says.
    auto* check = reinterpret_cast<GtkCheckMenuItem*>(item.widget);
    if (item.check && w.api->gtk_check_menu_item_get_active(check) != item.checked) {
      w.applying = true;
      w.api->gtk_check_menu_item_set_active(check, item.checked);
      w.applying = false;
    }
    w.model->Click(hook->id);
  }
  // Destroy-notify for the connection: the Hook is freed when its widget's handler goes, as when
  // MakeCheck destroys the old widget.
  static void FreeHook(gpointer data, GClosure*) { delete static_cast<Hook*>(data); }

  // Each widget gets its own heap Hook, owned by the signal connection.
  GtkWidget* NewWidget(ui::ItemId id, const char* title, bool check) {
    GtkWidget* widget = check ? api->gtk_check_menu_item_new_with_label(title) : api->gtk_menu_item_new_with_label(title);
    api->g_signal_connect_data(widget, "activate", G_CALLBACK(&OnActivate), new Hook{this, id}, &FreeHook,
                               static_cast<GConnectFlags>(0));
    return widget;
  }
  void SetTooltip(GtkWidget* widget, const std::string& tooltip) {
    // An empty tooltip is passed as null, which clears the tooltip.
    api->gtk_widget_set_tooltip_text(widget, tooltip.empty() ? nullptr : tooltip.c_str());
  }

  // With an unknown parent nothing is added, and later updates for that id find no widget. A
  // parent's first child creates its submenu. Slots grow to id+1: adding id 5 with 3 slots resizes
  // to 6 and leaves slots 3 and 4 empty.
  void Add(ui::ItemId id, ui::ItemId parent, const std::string& title, const std::string& tooltip) {
    GtkMenuShell* shell = reinterpret_cast<GtkMenuShell*>(menu);
    if (parent != 0) {
      Item* p = Find(parent);
      if (p == nullptr) return;
      if (p->submenu == nullptr) {
        p->submenu = api->gtk_menu_new();
        api->gtk_menu_item_set_submenu(reinterpret_cast<GtkMenuItem*>(p->widget), p->submenu);
      }
      shell = reinterpret_cast<GtkMenuShell*>(p->submenu);
    }
    if (static_cast<std::size_t>(id) >= items.size()) items.resize(static_cast<std::size_t>(id) + 1);
    Item& item = items[id];
    item.parent = parent;
    item.widget = NewWidget(id, title.c_str(), false);
    SetTooltip(item.widget, tooltip);
    api->gtk_menu_shell_append(shell, item.widget);
    api->gtk_widget_show(item.widget);
  }

  // Separators go to the top-level menu and take no slot in items.
  void AddSeparator() {
    GtkWidget* sep = api->gtk_separator_menu_item_new();
    api->gtk_menu_shell_append(reinterpret_cast<GtkMenuShell*>(menu), sep);
    api->gtk_widget_show(sep);
  }

  // A plain item becomes a check item, in its place and with its title, tooltip, state and
  // submenu, the first time it is checked: unchecked items show no check box.
  void MakeCheck(ui::ItemId id, Item& item) {
    GtkWidget* old = item.widget;
    GtkMenuShell* shell = ShellOf(item);
    GList* children = api->gtk_container_get_children(reinterpret_cast<GtkContainer*>(shell));
    int position = api->g_list_index(children, old);
    api->g_list_free(children);
    auto* old_item = reinterpret_cast<GtkMenuItem*>(old);
    std::string title = api->gtk_menu_item_get_label(old_item);
    gchar* tip = api->gtk_widget_get_tooltip_text(old);
    std::string tooltip = tip == nullptr ? "" : tip;
    api->g_free(tip);
    bool sensitive = api->gtk_widget_get_sensitive(old), visible = api->gtk_widget_get_visible(old);
    GtkWidget* submenu = item.submenu;
    if (submenu != nullptr) {
      (api->g_object_ref)(submenu);  // parenthesised: GLib defines a macro of the name
      api->gtk_menu_item_set_submenu(old_item, nullptr);
    }
    api->gtk_widget_destroy(old);

    // item.checked is left alone; SetChecked sets the mark right after this returns.
    item.widget = NewWidget(id, title.c_str(), true);
    item.check = true;
    SetTooltip(item.widget, tooltip);
    api->gtk_widget_set_sensitive(item.widget, sensitive);
    if (submenu != nullptr) {
      api->gtk_menu_item_set_submenu(reinterpret_cast<GtkMenuItem*>(item.widget), submenu);
      api->g_object_unref(submenu);
    }
    // The same index keeps the order: an item at position 1 of 3 stays second.
    api->gtk_menu_shell_insert(shell, item.widget, position);
    api->gtk_widget_set_visible(item.widget, visible);
  }

  // The wanted state is stored even for a plain item, which OnActivate reads. An unchecked plain
  // item stays plain, since only the first check converts it.
  void SetChecked(ui::ItemId id, bool checked) {
    Item* item = Find(id);
    if (item == nullptr) return;
    item->checked = checked;
    if (!item->check && !checked) return;
    if (!item->check) MakeCheck(id, *item);
    applying = true;
    api->gtk_check_menu_item_set_active(reinterpret_cast<GtkCheckMenuItem*>(item->widget), checked);
    applying = false;
  }

  // Rebuilds the tree into out with ids that out assigns, recursing into submenus. Separators are
  // copied at the top level only, and marks only from check items.
  void ReadInto(ui::MenuModel& out, GtkWidget* shell, ui::ItemId parent) {
    GList* children = api->gtk_container_get_children(reinterpret_cast<GtkContainer*>(shell));
    for (GList* l = children; l != nullptr; l = l->next) {
      auto* widget = static_cast<GtkWidget*>(l->data);
      if (api->IsA(widget, api->gtk_separator_menu_item_get_type())) {
        if (parent == 0) out.AddSeparator();
        continue;
      }
      auto* menu_item = reinterpret_cast<GtkMenuItem*>(widget);
      const gchar* label = api->gtk_menu_item_get_label(menu_item);
      gchar* tip = api->gtk_widget_get_tooltip_text(widget);
      std::string title = label == nullptr ? "" : label, tooltip = tip == nullptr ? "" : tip;
      api->g_free(tip);
      ui::ItemId id = parent == 0 ? out.AddItem(title, tooltip) : out.AddSubItem(parent, title, tooltip);
      out.SetItemEnabled(id, api->gtk_widget_get_sensitive(widget));
      out.SetItemVisible(id, api->gtk_widget_get_visible(widget));
      if (api->IsA(widget, api->gtk_check_menu_item_get_type())) {
        out.SetItemChecked(id, api->gtk_check_menu_item_get_active(reinterpret_cast<GtkCheckMenuItem*>(widget)));
      }
      if (GtkWidget* sub = api->gtk_menu_item_get_submenu(menu_item)) ReadInto(out, sub, id);
    }
    api->g_list_free(children);
  }
};

GtkTrayMenu::GtkTrayMenu(base::MainQueue& main, std::unique_ptr<Widgets> widgets, std::string icon_dir)
    : model_(main), widgets_(std::move(widgets)), icon_dir_(std::move(icon_dir)) {
  // The model_ member lives as long as the Widgets that point at it.
  widgets_->model = &model_;
}

base::Result<std::unique_ptr<GtkTrayMenu>> GtkTrayMenu::New(std::string_view display, base::MainQueue& main) {
  auto api = gtk::Start(display);
  if (!api.ok()) return std::move(api).error();
  auto dir = MakeIconDir();
  if (!dir.ok()) return std::move(dir).error();
  auto widgets = std::make_unique<Widgets>();
  // gtk::Start succeeded, so the API table is loaded; the directory is made before any GTK work,
  // so failing there leaves no widgets.
  widgets->api = *api;
  Widgets* w = widgets.get();
  gtk::Call([w] {
    const gtk::Api& a = *w->api;
    w->menu = a.gtk_menu_new();
    (a.g_object_ref)(w->menu);  // kept until the destructor, whatever the indicator does with it
    // One status item for the process, never finalised: the indicator library leaves sources
    // behind that still use it after its last unref. A later tray takes it over.
    static AppIndicator* shared = a.app_indicator_new("talvor", "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    w->indicator = shared;
    // Blanks label and icon so a reused indicator keeps nothing from an earlier tray.
    a.app_indicator_set_label(w->indicator, "", "");
    a.app_indicator_set_icon_full(w->indicator, "", "Talvor");
    a.app_indicator_set_menu(w->indicator, reinterpret_cast<GtkMenu*>(w->menu));
    a.app_indicator_set_status(w->indicator, APP_INDICATOR_STATUS_ACTIVE);
  });
  return std::unique_ptr<GtkTrayMenu>(new GtkTrayMenu(main, std::move(widgets), std::move(dir).value()));
}

GtkTrayMenu::~GtkTrayMenu() {
  // Clicks are closed first, so threads in WaitClick return before the widgets go.
  model_.CloseClicks();
  Widgets* w = widgets_.get();
  gtk::Call([w] {
    const gtk::Api& a = *w->api;
    a.app_indicator_set_status(w->indicator, APP_INDICATOR_STATUS_PASSIVE);
    a.gtk_widget_destroy(w->menu);  // the indicator keeps its reference until the next menu
    // Drops the reference New took on the menu.
    a.g_object_unref(w->menu);
  });
  std::error_code ec;
  // The error_code overload reports failure in ec instead of throwing from the destructor.
  std::filesystem::remove_all(icon_dir_, ec);
}

void GtkTrayMenu::Run(std::function<void()> on_ready, std::function<void()> on_exit) {
  model_.Run(std::move(on_ready), std::move(on_exit));
}

void GtkTrayMenu::Quit() { model_.Quit(); }

void GtkTrayMenu::SetTitle(std::string_view title) {
  std::lock_guard lock(mu_);
  model_.SetTitle(title);
  Widgets* w = widgets_.get();
  // The title is given as both label and guide.
  gtk::Post([w, t = std::string(title)] { w->api->app_indicator_set_label(w->indicator, t.c_str(), t.c_str()); });
}

// The indicator has no tooltip: it is kept in the model only.
void GtkTrayMenu::SetTooltip(std::string_view tooltip) {
  std::lock_guard lock(mu_);
  model_.SetTooltip(tooltip);
}

// Rendering runs outside mu_. name stays empty when the bytes are no known image, or rendering or
// the write fails. Then the model gets empty bytes and the indicator gets an empty icon name.
void GtkTrayMenu::SetIcon(std::string_view bytes, bool template_icon) {
  ui::IconKind kind = ui::SniffImage(bytes);
  std::string name;
  if (kind != ui::IconKind::kNone) {
    windowing::ImageItem image{{0, 0, kIconPoints, kIconPoints}, std::string(bytes), kind == ui::IconKind::kSVG,
                               template_icon, kTemplateTint};
    auto png = windowing::RenderPNG({image}, kIconPoints, kIconPoints, kIconScale);
    // Guards icon_serial_, so each call gets its own file name.
    std::lock_guard lock(mu_);
    // A new name each time: the host caches icons by name.
    // The file's full path is the icon's name: the library's icon-theme path breaks its
    // fallback status icon.
    std::string candidate = icon_dir_ + "/icon-" + std::to_string(++icon_serial_) + ".png";
    // WritePrivateFile returns a falsy value when the write worked, and only then is the file
    // used.
    if (png.ok() && !store::WritePrivateFile(candidate, *png)) name = candidate;
  }
  std::lock_guard lock(mu_);
  model_.SetIcon(name.empty() ? std::string_view() : bytes, template_icon);
  Widgets* w = widgets_.get();
  // The previous file is unlinked only after the indicator has moved to the new one. For example,
  // icon-1.png goes once icon-2.png is set, and an unchanged or empty name deletes nothing.
  gtk::Post([w, name] {
    const char* before = w->api->app_indicator_get_icon(w->indicator);
    std::string previous = before == nullptr ? "" : before;
    w->api->app_indicator_set_icon_full(w->indicator, name.c_str(), "Talvor");
    if (!previous.empty() && previous != name) ::unlink(previous.c_str());
  });
}

ui::ItemId GtkTrayMenu::AddItem(std::string_view title, std::string_view tooltip) {
  std::lock_guard lock(mu_);
  ui::ItemId id = model_.AddItem(title, tooltip);
  Widgets* w = widgets_.get();
  gtk::Post([w, id, t = std::string(title), tip = std::string(tooltip)] { w->Add(id, 0, t, tip); });
  return id;
}

void GtkTrayMenu::AddSeparator() {
  std::lock_guard lock(mu_);
  model_.AddSeparator();
  Widgets* w = widgets_.get();
  gtk::Post([w] { w->AddSeparator(); });
}

ui::ItemId GtkTrayMenu::AddSubItem(ui::ItemId parent, std::string_view title, std::string_view tooltip) {
  std::lock_guard lock(mu_);
  ui::ItemId id = model_.AddSubItem(parent, title, tooltip);
  // The model returns 0 for an unknown parent, and nothing is posted.
  if (id == 0) return 0;
  Widgets* w = widgets_.get();
  gtk::Post([w, id, parent, t = std::string(title), tip = std::string(tooltip)] { w->Add(id, parent, t, tip); });
  return id;
}

// This and the setters below skip the GTK side when Find gives no widget for the id.
void GtkTrayMenu::SetItemTitle(ui::ItemId id, std::string_view title) {
  std::lock_guard lock(mu_);
  model_.SetItemTitle(id, title);
  Widgets* w = widgets_.get();
  gtk::Post([w, id, t = std::string(title)] {
    if (auto* item = w->Find(id)) w->api->gtk_menu_item_set_label(reinterpret_cast<GtkMenuItem*>(item->widget), t.c_str());
  });
}

void GtkTrayMenu::SetItemTooltip(ui::ItemId id, std::string_view tooltip) {
  std::lock_guard lock(mu_);
  model_.SetItemTooltip(id, tooltip);
  Widgets* w = widgets_.get();
  gtk::Post([w, id, tip = std::string(tooltip)] {
    if (auto* item = w->Find(id)) w->SetTooltip(item->widget, tip);
  });
}

void GtkTrayMenu::SetItemEnabled(ui::ItemId id, bool enabled) {
  std::lock_guard lock(mu_);
  model_.SetItemEnabled(id, enabled);
  Widgets* w = widgets_.get();
  gtk::Post([w, id, enabled] {
    if (auto* item = w->Find(id)) w->api->gtk_widget_set_sensitive(item->widget, enabled);
  });
}

void GtkTrayMenu::SetItemChecked(ui::ItemId id, bool checked) {
  std::lock_guard lock(mu_);
  model_.SetItemChecked(id, checked);
  Widgets* w = widgets_.get();
  // SetChecked may replace the widget, which MakeCheck handles on this same thread.
  gtk::Post([w, id, checked] { w->SetChecked(id, checked); });
}

void GtkTrayMenu::SetItemVisible(ui::ItemId id, bool visible) {
  std::lock_guard lock(mu_);
  model_.SetItemVisible(id, visible);
  Widgets* w = widgets_.get();
  gtk::Post([w, id, visible] {
    if (auto* item = w->Find(id)) w->api->gtk_widget_set_visible(item->widget, visible);
  });
}

// Clicks come from OnActivate through model_.Click, so waiting needs only the model.
bool GtkTrayMenu::WaitClick(ui::ItemId id) { return model_.WaitClick(id); }

void GtkTrayMenu::CloseClicks() { model_.CloseClicks(); }

std::unique_ptr<ui::MenuModel> GtkTrayMenu::ReadBack() {
  auto out = std::make_unique<ui::MenuModel>();
  Widgets* w = widgets_.get();
  // Call runs behind the tasks already posted, so the read sees every earlier change.
  gtk::Call([w, &out] {
    w->ReadInto(*out, w->menu, 0);
    const gchar* label = w->api->app_indicator_get_label(w->indicator);
    out->SetTitle(label == nullptr ? "" : label);
  });
  return out;
}

void GtkTrayMenu::Activate(ui::ItemId id) {
  Widgets* w = widgets_.get();
  gtk::Call([w, id] {
    // Activation takes the same OnActivate path as a click; an unknown id does nothing.
    if (auto* item = w->Find(id)) w->api->gtk_menu_item_activate(reinterpret_cast<GtkMenuItem*>(item->widget));
  });
}

// The indicator's icon name, which this class sets to a file path or to "".
std::string GtkTrayMenu::IconFile() {
  std::string name;
  Widgets* w = widgets_.get();
  gtk::Call([w, &name] {
    const gchar* icon = w->api->app_indicator_get_icon(w->indicator);
    name = icon == nullptr ? "" : icon;
  });
  return name;
}

}  // namespace talvor::x11
