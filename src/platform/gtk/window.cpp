// clang-format off
#include "platform/desktop.h"
#include "platform/gtk/gtk_app.h"
#include <gdk/gdkx.h>
// Xlib names its status type with a macro; the shell has its own Status.
#undef Status
// clang-format on

#include <chrono>
#include <vector>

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

// A desktop panel, not a browser: the engine's own menu (Back, Forward, Stop, Reload) never
// opens. A text field keeps its editing menu, and selected text a menu with Copy alone.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult* hit, gpointer) {
  if (webkit_hit_test_result_context_is_editable(hit)) return FALSE;
  if (!webkit_hit_test_result_context_is_selection(hit)) return TRUE;
  std::vector<WebKitContextMenuItem*> others;
  for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
    auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
    if (webkit_context_menu_item_get_stock_action(entry) != WEBKIT_CONTEXT_MENU_ACTION_COPY) {
      others.push_back(entry);
    }
  }
  for (WebKitContextMenuItem* entry : others) webkit_context_menu_remove(menu, entry);
  return webkit_context_menu_get_n_items(menu) > 0 ? FALSE : TRUE;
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

// Whatever the docking loop looks at in the window has changed.
gboolean on_window_changed(GtkWidget*, GdkEvent*, gpointer) {
  DESKTOP_CHANGED.notify();
  return FALSE;
}

// The grips that resize the frameless window: thin along the edges, wider in the
// corners, which lie above the edges.
constexpr int kGripEdge = 5;
constexpr int kGripCorner = 12;

struct Grip {
  GdkWindowEdge edge;
  GtkAlign halign, valign;
  const char* cursor;
};

constexpr Grip kGrips[] = {
    {GDK_WINDOW_EDGE_NORTH, GTK_ALIGN_FILL, GTK_ALIGN_START, "n-resize"},
    {GDK_WINDOW_EDGE_SOUTH, GTK_ALIGN_FILL, GTK_ALIGN_END, "s-resize"},
    {GDK_WINDOW_EDGE_WEST, GTK_ALIGN_START, GTK_ALIGN_FILL, "w-resize"},
    {GDK_WINDOW_EDGE_EAST, GTK_ALIGN_END, GTK_ALIGN_FILL, "e-resize"},
    {GDK_WINDOW_EDGE_NORTH_WEST, GTK_ALIGN_START, GTK_ALIGN_START, "nw-resize"},
    {GDK_WINDOW_EDGE_NORTH_EAST, GTK_ALIGN_END, GTK_ALIGN_START, "ne-resize"},
    {GDK_WINDOW_EDGE_SOUTH_WEST, GTK_ALIGN_START, GTK_ALIGN_END, "sw-resize"},
    {GDK_WINDOW_EDGE_SOUTH_EAST, GTK_ALIGN_END, GTK_ALIGN_END, "se-resize"},
};

gboolean on_grip_pressed(GtkWidget* grip, GdkEventButton* event, gpointer window) {
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
  auto edge = GdkWindowEdge(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(grip), "lumo-edge")));
  gtk_window_begin_resize_drag(GTK_WINDOW(window), edge, int(event->button), int(event->x_root),
                               int(event->y_root), event->time);
  return TRUE;
}

// An overlay child gets a window of its own, the size of the grip: its cursor is the grip's.
void on_grip_realized(GtkWidget* grip, gpointer) {
  GdkWindow* own = gtk_widget_get_window(grip);
  auto* name = static_cast<const char*>(g_object_get_data(G_OBJECT(grip), "lumo-cursor"));
  GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(own), name);
  gdk_window_set_cursor(own, cursor);
  if (cursor) g_object_unref(cursor);
}

}  // namespace

GtkWidget* GtkShellWindow::with_resize_grips(GtkWidget* content) {
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), content);
  for (const Grip& spec : kGrips) {
    GtkWidget* grip = gtk_event_box_new();
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(grip), FALSE);
    bool corner = spec.halign != GTK_ALIGN_FILL && spec.valign != GTK_ALIGN_FILL;
    gtk_widget_set_size_request(grip,
                                spec.halign == GTK_ALIGN_FILL ? -1
                                : corner                      ? kGripCorner
                                                              : kGripEdge,
                                spec.valign == GTK_ALIGN_FILL ? -1
                                : corner                      ? kGripCorner
                                                              : kGripEdge);
    gtk_widget_set_halign(grip, spec.halign);
    gtk_widget_set_valign(grip, spec.valign);
    g_object_set_data(G_OBJECT(grip), "lumo-edge", GINT_TO_POINTER(spec.edge));
    g_object_set_data(G_OBJECT(grip), "lumo-cursor", const_cast<char*>(spec.cursor));
    g_signal_connect(grip, "button-press-event", G_CALLBACK(on_grip_pressed), window_);
    g_signal_connect_after(grip, "realize", G_CALLBACK(on_grip_realized), nullptr);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), grip);
    gtk_widget_show(grip);
    grips_.push_back(grip);
  }
  gtk_widget_show(overlay);
  return overlay;
}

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
  set_always_on_top(config.always_on_top);
  gtk_window_set_skip_taskbar_hint(window_, config.skip_taskbar);
  // The window opens centred whatever the configuration says: xfwm4 and icewm put a new
  // window in the top-left corner, where it would dock and slide out of sight at once.
  gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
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
  g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_page_process_ended), this);
  gtk_container_add(GTK_CONTAINER(window_),
                    config.resizable ? with_resize_grips(GTK_WIDGET(view_)) : GTK_WIDGET(view_));

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_state), this);
  g_signal_connect(window_, "map-event", G_CALLBACK(on_map), this);
  for (const char* signal : {"configure-event", "window-state-event", "map-event", "unmap-event",
                             "focus-in-event", "focus-out-event"}) {
    g_signal_connect(window_, signal, G_CALLBACK(on_window_changed), nullptr);
  }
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

gboolean GtkShellWindow::on_state(GtkWidget*, GdkEventWindowState*, gpointer self) {
  static_cast<GtkShellWindow*>(self)->show_grips();
  return FALSE;
}

// A maximised or full-screen window has no edges to drag, and the strip of one slid away at a
// screen edge is the dock's tab.
void GtkShellWindow::show_grips() {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  bool whole = gdk && (gdk_window_get_state(gdk) &
                       (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) != 0;
  for (GtkWidget* grip : grips_) gtk_widget_set_visible(grip, !whole && !unmanaged_);
}

Status GtkShellWindow::alive() const {
  if (!window_) return Error{"the window " + label_ + " is closed"};
  return Status::success();
}

Status GtkShellWindow::show() {
  if (Status s = alive(); !s) return s;
  // A window manager places a window that is mapped again as a new one. One hidden mostly on
  // screen comes back into the window manager's hands, which may nudge it on screen; one
  // hidden further out (slid away at an edge) comes back out of them, where it was.
  if (!gtk_widget_get_visible(GTK_WIDGET(window_)) && hidden_at_) {
    place(hidden_at_->x, hidden_at_->y, on_screen(hidden_at_->x, hidden_at_->y, 0.5));
  }
  if (!gtk_widget_get_visible(GTK_WIDGET(window_))) show_kept_above();
  return Status::success();
}

Status GtkShellWindow::hide() {
  if (Status s = alive(); !s) return s;
  if (gtk_widget_get_visible(GTK_WIDGET(window_))) {
    if (auto frame = frame_rect()) {
      int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
      hidden_at_ = Place{frame->x / scale, frame->y / scale};
    }
  }
  gtk_widget_hide(GTK_WIDGET(window_));
  return Status::success();
}

// Read from the window tree rather than from _NET_FRAME_EXTENTS, which a window
// manager may leave behind when it takes the frame away (metacity does).
std::optional<GdkRectangle> GtkShellWindow::frame_rect() const {
  GdkWindow* gdk = window_ ? gtk_widget_get_window(GTK_WIDGET(window_)) : nullptr;
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return std::nullopt;
  GdkDisplay* display = gdk_window_get_display(gdk);
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  ::Window outer = gdk_x11_window_get_xid(gdk), root = 0, parent = 0, *children = nullptr;
  unsigned count = 0, width = 0, height = 0, border = 0, depth = 0;
  int left = 0, top = 0;
  gdk_x11_display_error_trap_push(display);
  // The frame is the ancestor that is a child of the root window.
  while (XQueryTree(x, outer, &root, &parent, &children, &count)) {
    if (children) XFree(children);
    if (parent == root || parent == 0) break;
    outer = parent;
  }
  bool read = XGetGeometry(x, outer, &root, &left, &top, &width, &height, &border, &depth);
  if (gdk_x11_display_error_trap_pop(display) != 0 || !read) return std::nullopt;
  return GdkRectangle{left, top, int(width), int(height)};
}

// Whether at least `share` of the window's width and height lies on screen beyond the edges
// a window docks at; the bottom edge does not count.
bool GtkShellWindow::on_screen(int x, int y, double share) const {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkRectangle screen{};
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkRectangle monitor;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &monitor);
    if (i == 0) {
      screen = monitor;
    } else {
      gdk_rectangle_union(&screen, &monitor, &screen);
    }
  }
  int width = 0, height = 0;
  gtk_window_get_size(window_, &width, &height);
  const double out = 1 - share;
  return x >= screen.x - out * width && y >= screen.y - out * height &&
         x + share * width <= screen.x + screen.width;
}

// A window manager drops the states of a window it no longer manages, metacity may not
// take them from a window it maps anew, and icewm never lets go of an above state that a
// window is mapped with: map the window without it and ask for it once it is mapped.
void GtkShellWindow::show_kept_above() {
  gtk_window_set_keep_above(window_, FALSE);
  gtk_widget_show(GTK_WIDGET(window_));
}

gboolean GtkShellWindow::on_map(GtkWidget* widget, GdkEvent*, gpointer self) {
  auto* window = static_cast<GtkShellWindow*>(self);
  // Centred once: from now on the window comes back where it was.
  gtk_window_set_position(GTK_WINDOW(widget), GTK_WIN_POS_NONE);
  if (!window->unmanaged_) gtk_window_set_keep_above(GTK_WINDOW(widget), window->keep_above_);
  if (window->refocus_on_map_) {
    window->refocus_on_map_ = false;
    (void)window->set_focus();
  }
  return FALSE;
}

// The page's process crashed or was ended for its memory: the window would stay blank and
// deaf for good, so the page is loaded again; it keeps its state in its own files. A page
// that ends its process again and again is loaded at most three times in five minutes.
void GtkShellWindow::on_page_process_ended(WebKitWebView* view,
                                           WebKitWebProcessTerminationReason reason,
                                           gpointer self) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto& reloads = static_cast<GtkShellWindow*>(self)->page_reloads_;
  constexpr gint64 kWindow = 5 * 60 * G_USEC_PER_SEC;
  const gint64 now = g_get_monotonic_time();
  while (!reloads.empty() && now - reloads.front() > kWindow) reloads.pop_front();
  if (reloads.size() >= 3) return;
  reloads.push_back(now);
  webkit_web_view_reload(view);
}

void GtkShellWindow::set_managed(bool managed) {
  gtk_widget_realize(GTK_WIDGET(window_));
  gdk_window_set_override_redirect(gtk_widget_get_window(GTK_WIDGET(window_)), !managed);
  unmanaged_ = !managed;
  show_grips();
}

// A withdrawn window stays in the window manager's hands until the manager has seen the
// unmap; a window mapped again before that is unmapped by the manager's own release.
void GtkShellWindow::wait_until_released() const {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return;
  // No window manager, none to wait for: one that ended leaves its WM_STATE behind.
  if (!gdk_x11_screen_supports_net_wm_hint(gdk_window_get_screen(gdk),
                                           gdk_atom_intern_static_string("_NET_WM_STATE"))) {
    return;
  }
  GdkDisplay* display = gdk_window_get_display(gdk);
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  const ::Window xid = gdk_x11_window_get_xid(gdk);
  const Atom wm_state = gdk_x11_get_xatom_by_name_for_display(display, "WM_STATE");
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (std::chrono::steady_clock::now() < give_up) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* state = nullptr;
    gdk_x11_display_error_trap_push(display);
    bool queried = XQueryTree(x, xid, &root, &parent, &children, &count);
    XGetWindowProperty(x, xid, wm_state, 0, 1, False, wm_state, &type, &format, &items, &after,
                       &state);
    gdk_x11_display_error_trap_pop_ignored(display);
    // ICCCM: the manager either removes WM_STATE or sets it to WithdrawnState (0).
    bool withdrawn = type == None || items == 0 || (state && *reinterpret_cast<long*>(state) == 0);
    if (children) XFree(children);
    if (state) XFree(state);
    if (!queried || (parent == root && withdrawn)) return;
    g_usleep(2000);
  }
}

void GtkShellWindow::place(int x, int y) {
  if (window_) place(x, y, on_screen(x, y, 1));
}

void GtkShellWindow::place(int x, int y, bool managed) {
  GtkWidget* widget = GTK_WIDGET(window_);
  bool visible = gtk_widget_get_visible(widget);
  // The window manager looks at override-redirect only when a window is mapped.
  bool remap = visible && managed == unmanaged_;
  if (remap) {
    // Unmapped, the window loses the keyboard: one that comes back into the window manager's
    // hands with it (the hotkey showed it) takes it again once mapped.
    refocus_on_map_ = managed && has_input_focus();
    gtk_widget_hide(widget);
    if (!managed) wait_until_released();
  }
  if (!visible || remap) set_managed(managed);
  gtk_window_move(window_, x, y);
  if (remap) show_kept_above();
}

Status GtkShellWindow::minimize() {
  if (Status s = alive(); !s) return s;
  gtk_window_iconify(window_);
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
  if (unmanaged_ && gdk && gtk_widget_get_mapped(GTK_WIDGET(window_))) {
    // No window manager hands the focus to a window out of its hands: take it.
    GdkDisplay* display = gdk_window_get_display(gdk);
    gdk_window_raise(gdk);
    gdk_x11_display_error_trap_push(display);
    XSetInputFocus(GDK_DISPLAY_XDISPLAY(display), gdk_x11_window_get_xid(gdk), RevertToParent,
                   time);
    gdk_x11_display_error_trap_pop_ignored(display);
    return Status::success();
  }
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
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return false;
  GdkScreen* screen = gdk_window_get_screen(gdk);
  if (!unmanaged_ && gdk_x11_screen_supports_net_wm_hint(
                         screen, gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW"))) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GdkWindow* active = gdk_screen_get_active_window(screen);
    G_GNUC_END_IGNORE_DEPRECATIONS
    bool ours = active && gdk_x11_window_get_xid(active) == gdk_x11_window_get_xid(gdk);
    if (active) g_object_unref(active);
    return ours;
  }
  return has_input_focus();
}

// Out of a window manager's hands, or without one, the foreground window is the one with the
// keyboard focus. Asked of the server: GTK counts the window as inactive while a key grab is
// active, as it is while the hotkey is held.
bool GtkShellWindow::has_input_focus() const {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  GdkDisplay* display = gdk_window_get_display(gdk);
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  const ::Window ours = gdk_x11_window_get_xid(gdk);
  ::Window focus = None;
  int revert = 0;
  gdk_x11_display_error_trap_push(display);
  XGetInputFocus(x, &focus, &revert);
  // The focus follows the pointer: it is in the top-level window under the pointer.
  if (focus == PointerRoot) {
    ::Window root = 0, child = None;
    int root_x = 0, root_y = 0, x_in = 0, y_in = 0;
    unsigned mask = 0;
    XQueryPointer(x, gdk_x11_get_default_root_xwindow(), &root, &child, &root_x, &root_y, &x_in,
                  &y_in, &mask);
    focus = child;
  }
  // GDK gives the focus to the window or to a child of it that it keeps for that.
  while (focus != None && focus != ours) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x, focus, &root, &parent, &children, &count)) parent = None;
    if (children) XFree(children);
    focus = parent;
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  return focus == ours;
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
  keep_above_ = on;
  gtk_window_set_keep_above(window_, on);
  // Out of the window manager's hands, only the stacking order keeps it above.
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (on && unmanaged_ && gdk) gdk_window_raise(gdk);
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
    return minimize();
  } else if (op == "close") {
    // The same road as the close button: the window-event listeners decide.
    gtk_window_close(window_);
  } else {
    return Error{"unknown window operation " + op};
  }
  return Status::success();
}

}  // namespace lumo::platform::gtk
