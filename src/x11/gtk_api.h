#pragma once

// The GTK, GLib and indicator functions the tray calls, resolved with dlsym. Each pointer has
// the type of the library's own declaration, so a mismatch does not compile.

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

namespace talvor::x11::gtk {

#define TALVOR_GTK_FUNCTIONS(X)                                                                        \
  X(gdk_set_allowed_backends) X(gtk_init_check) X(g_main_loop_new) X(g_main_loop_run)                   \
  X(g_main_loop_quit) X(gdk_display_get_default) X(gdk_x11_display_get_xdisplay) X(g_idle_add)           \
  X(g_free) X(g_list_free) X(g_list_index)                                                               \
  X(g_object_ref) X(g_object_unref) X(g_signal_connect_data) X(g_type_check_instance_is_a)                \
  X(gtk_menu_new) X(gtk_menu_item_new_with_label) X(gtk_check_menu_item_new_with_label)                  \
  X(gtk_separator_menu_item_new) X(gtk_menu_shell_append) X(gtk_menu_shell_insert)                      \
  X(gtk_menu_item_set_submenu) X(gtk_menu_item_get_submenu) X(gtk_menu_item_set_label)                   \
  X(gtk_menu_item_get_label) X(gtk_menu_item_activate) X(gtk_widget_set_tooltip_text)                    \
  X(gtk_widget_get_tooltip_text) X(gtk_widget_set_sensitive) X(gtk_widget_get_sensitive)                 \
  X(gtk_widget_set_visible) X(gtk_widget_get_visible) X(gtk_widget_show) X(gtk_widget_destroy)           \
  X(gtk_check_menu_item_set_active) X(gtk_check_menu_item_get_active) X(gtk_check_menu_item_get_type)    \
  X(gtk_separator_menu_item_get_type) X(gtk_container_get_children) X(app_indicator_new)                 \
  X(app_indicator_set_status) X(app_indicator_set_menu) X(app_indicator_set_icon_theme_path)              \
  X(app_indicator_set_icon_full) X(app_indicator_get_icon) X(app_indicator_set_label)                    \
  X(app_indicator_get_label)

struct Api {
#define TALVOR_GTK_POINTER(name) decltype(&::name) name = nullptr;
  TALVOR_GTK_FUNCTIONS(TALVOR_GTK_POINTER)
#undef TALVOR_GTK_POINTER

  // Instance type checks without GLib's macros, which would link the library.
  bool IsA(gpointer instance, GType type) const {
    return instance != nullptr && g_type_check_instance_is_a(static_cast<GTypeInstance*>(instance), type);
  }
};

}  // namespace talvor::x11::gtk
