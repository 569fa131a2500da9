#include "platform/gtk/gtk_app.h"

namespace lumo::platform::gtk {

namespace {

struct TrayState {
  std::function<void(const std::string&)> on_menu_item;
  std::function<void(const TrayIconEvent&)> on_icon_event;
  std::function<void(bool)> on_shown_changed;
  GtkWidget* menu = nullptr;
  GtkApp* app = nullptr;
};

gboolean on_button_release(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
  auto* tray = static_cast<TrayState*>(data);
  if (event->type != GDK_BUTTON_RELEASE || !tray->on_icon_event) return FALSE;
  TrayIconEvent e;
  e.kind = TrayIconEventKind::Click;
  e.state = ButtonState::Up;
  switch (event->button) {
    case 1:
      e.button = MouseButton::Left;
      break;
    case 2:
      e.button = MouseButton::Middle;
      break;
    case 3:
      e.button = MouseButton::Right;
      break;
    default:
      return FALSE;
  }
  tray->on_icon_event(e);
  return FALSE;
}

gboolean on_button_press(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
  auto* tray = static_cast<TrayState*>(data);
  if (event->type == GDK_2BUTTON_PRESS && event->button == 1 && tray->on_icon_event) {
    tray->on_icon_event({TrayIconEventKind::DoubleClick, MouseButton::Left, ButtonState::Down});
  }
  return FALSE;
}

void on_popup_menu(GtkStatusIcon*, guint, guint, gpointer data) {
  auto* tray = static_cast<TrayState*>(data);
  gtk_menu_popup_at_pointer(GTK_MENU(tray->menu), nullptr);
}

}  // namespace

Status GtkApp::create_tray(TraySpec spec) {
  if (spec.icon.width <= 0 || spec.icon.height <= 0 ||
      spec.icon.rgba.size() != static_cast<size_t>(spec.icon.width) * spec.icon.height * 4) {
    return Error{"tray icon: not an RGBA image"};
  }
  auto* tray = new TrayState{std::move(spec.on_menu_item), std::move(spec.on_icon_event),
                             std::move(spec.on_shown_changed)};
  tray->menu = gtk_menu_new();
  for (const TrayMenuItem& item : spec.menu) {
    GtkWidget* widget = item.id.empty() ? gtk_separator_menu_item_new()
                                        : gtk_menu_item_new_with_label(item.text.c_str());
    if (!item.id.empty()) {
      g_object_set_data_full(G_OBJECT(widget), "lumo-item-id", g_strdup(item.id.c_str()), g_free);
      g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem* w, gpointer data) {
                         auto* t = static_cast<TrayState*>(data);
                         const char* id = static_cast<const char*>(
                             g_object_get_data(G_OBJECT(w), "lumo-item-id"));
                         if (t->on_menu_item) t->on_menu_item(id);
                       }),
                       tray);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu), widget);
  }
  gtk_widget_show_all(tray->menu);

  auto* pixels = new std::vector<std::uint8_t>(std::move(spec.icon.rgba));
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
      pixels->data(), GDK_COLORSPACE_RGB, TRUE, 8, spec.icon.width, spec.icon.height,
      spec.icon.width * 4,
      +[](guchar*, gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); },
      pixels);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkStatusIcon* icon = gtk_status_icon_new_from_pixbuf(pixbuf);
  gtk_status_icon_set_name(icon, spec.id.c_str());
  gtk_status_icon_set_title(icon, spec.tooltip.c_str());
  gtk_status_icon_set_tooltip_text(icon, spec.tooltip.c_str());
  gtk_status_icon_set_visible(icon, TRUE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_object_unref(pixbuf);
  g_signal_connect(icon, "button-press-event", G_CALLBACK(on_button_press), tray);
  g_signal_connect(icon, "button-release-event", G_CALLBACK(on_button_release), tray);
  // The right-click menu is the tray's own; a left click never opens it.
  g_signal_connect(icon, "popup-menu", G_CALLBACK(on_popup_menu), tray);
  // GTK embeds the icon in every tray that starts, and notices a tray that ends.
  tray->app = this;
  g_signal_connect(icon, "notify::embedded",
                   G_CALLBACK(+[](GObject* icon, GParamSpec*, gpointer data) {
                     auto* t = static_cast<TrayState*>(data);
                     G_GNUC_BEGIN_IGNORE_DEPRECATIONS
                     bool shown = gtk_status_icon_is_embedded(GTK_STATUS_ICON(icon));
                     G_GNUC_END_IGNORE_DEPRECATIONS
                     if (t->app->tray_icon_shown_.exchange(shown) != shown && t->on_shown_changed) {
                       t->on_shown_changed(shown);
                     }
                   }),
                   tray);
  // The icon and its state live until the program ends.
  trays_.push_back(G_OBJECT(icon));
  return Status::success();
}

}  // namespace lumo::platform::gtk
