// clang-format off
#include "platform/gtk/gtk_app.h"
#include <gdk/gdkx.h>
// Xlib names its status type with a macro; the shell has its own Status.
#undef Status
// clang-format on

namespace lumo::platform::gtk {

namespace {

// Keeps the view on the application's own pages: anything else is not loaded.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string prefix = std::string(GtkApp::APP_ORIGIN) + "/";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri &&
      std::string_view(uri).starts_with(prefix)) {
    return FALSE;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// The theme the desktop had before the page chose one.
bool system_prefers_dark() {
  static const bool initial = [] {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return dark != FALSE;
  }();
  return initial;
}

}  // namespace

GtkShellWindow::GtkShellWindow(GtkApp* app, const WindowConfig& config)
    : app_(app), label_(config.label) {
  system_prefers_dark();
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, config.title.c_str());
  gtk_window_set_default_size(window_, config.width, config.height);
  if (config.min_width > 0 || config.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(window_, config.resizable);
  gtk_window_set_deletable(window_, config.closable);
  gtk_window_set_decorated(window_, config.decorations);
  gtk_window_set_keep_above(window_, config.always_on_top);
  gtk_window_set_skip_taskbar_hint(window_, config.skip_taskbar);
  if (config.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  if (app->icon_list()) gtk_window_set_icon_list(window_, app->icon_list());

  WebKitSettings* settings = webkit_settings_new();
  // Software rendering: the panel needs no GPU, and it saves memory and start time.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  WebKitUserContentManager* manager = app->new_content_manager();
  view_ =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app->web_context(),
                                   "user-content-manager", manager, "settings", settings, nullptr));
  g_object_unref(manager);
  g_object_unref(settings);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);

  std::string url = std::string(GtkApp::APP_ORIGIN) + "/" + config.url;
  webkit_web_view_load_uri(view_, url.c_str());

  if (config.maximized) gtk_window_maximize(window_);
  if (config.fullscreen) gtk_window_fullscreen(window_);
  gtk_widget_show(GTK_WIDGET(view_));
  if (config.visible) {
    if (config.focus) {
      gtk_window_present(window_);
    } else {
      gtk_widget_show(GTK_WIDGET(window_));
    }
  }
}

GtkShellWindow::~GtkShellWindow() {
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
}

gboolean GtkShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<GtkShellWindow*>(self);
  return window->app_->close_prevented() ? TRUE : FALSE;
}

void GtkShellWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<GtkShellWindow*>(self);
  window->window_ = nullptr;
  window->view_ = nullptr;
  window->app_->window_destroyed(window->label_);
}

Status GtkShellWindow::alive() const {
  if (!window_) return Error{"the window " + label_ + " is closed"};
  return Status::success();
}

Status GtkShellWindow::show() {
  if (Status s = alive(); !s) return s;
  gtk_widget_show(GTK_WIDGET(window_));
  return Status::success();
}

Status GtkShellWindow::hide() {
  if (Status s = alive(); !s) return s;
  gtk_widget_hide(GTK_WIDGET(window_));
  return Status::success();
}

Status GtkShellWindow::unminimize() {
  if (Status s = alive(); !s) return s;
  gtk_window_deiconify(window_);
  return Status::success();
}

Status GtkShellWindow::set_focus() {
  if (Status s = alive(); !s) return s;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  // A real server time, so that the window manager's focus-stealing check lets it through.
  guint32 time = gdk && GDK_IS_X11_WINDOW(gdk) ? gdk_x11_get_server_time(gdk) : GDK_CURRENT_TIME;
  gtk_window_present_with_time(window_, time);
  return Status::success();
}

Result<bool> GtkShellWindow::is_visible() {
  if (Status s = alive(); !s) return Error{s.error()};
  return gtk_widget_get_visible(GTK_WIDGET(window_)) != FALSE;
}

Result<bool> GtkShellWindow::is_minimized() {
  if (Status s = alive(); !s) return Error{s.error()};
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

Result<bool> GtkShellWindow::is_foreground() {
  if (Status s = alive(); !s) return Error{s.error()};
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gdk) return false;
  GdkScreen* screen = gdk_window_get_screen(gdk);
  // Without a window manager there is no _NET_ACTIVE_WINDOW; GTK's own focus
  // tracking says the same thing then.
  if (GDK_IS_X11_SCREEN(screen) &&
      gdk_x11_screen_supports_net_wm_hint(screen,
                                          gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW"))) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GdkWindow* active = gdk_screen_get_active_window(screen);
    G_GNUC_END_IGNORE_DEPRECATIONS
    bool ours = active && gdk_x11_window_get_xid(active) == gdk_x11_window_get_xid(gdk);
    if (active) g_object_unref(active);
    return ours;
  }
  return gtk_window_is_active(window_) != FALSE;
}

Status GtkShellWindow::set_decorations(bool on) {
  if (Status s = alive(); !s) return s;
  gtk_window_set_decorated(window_, on);
  return Status::success();
}

Status GtkShellWindow::set_shadow(bool) {
  // On X11 the drop shadow of a managed window, framed or not, is drawn by the
  // compositing window manager; GTK has no switch for a server-side shadow.
  return alive();
}

Status GtkShellWindow::set_theme(Theme theme) {
  if (Status s = alive(); !s) return s;
  bool dark = theme == Theme::Dark || (theme == Theme::FollowSystem && system_prefers_dark());
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
  return Status::success();
}

Status GtkShellWindow::set_always_on_top(bool on) {
  if (Status s = alive(); !s) return s;
  gtk_window_set_keep_above(window_, on);
  return Status::success();
}

Status GtkShellWindow::page_window_op(const std::string& op) {
  if (Status s = alive(); !s) return s;
  if (op == "start-dragging") {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(window_, 1, x, y, GDK_CURRENT_TIME);
  } else if (op == "toggle-maximize") {
    if (gtk_window_is_maximized(window_)) {
      gtk_window_unmaximize(window_);
    } else {
      gtk_window_maximize(window_);
    }
  } else if (op == "minimize") {
    gtk_window_iconify(window_);
  } else if (op == "close") {
    // The same road as the close button: the window-event listeners decide.
    gtk_window_close(window_);
  } else {
    return Error{"unknown window operation " + op};
  }
  return Status::success();
}

}  // namespace lumo::platform::gtk
