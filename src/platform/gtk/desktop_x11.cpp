// The desktop as the docking thread sees it: every query is posted to the main
// thread, where GTK lives, and the docking thread waits for the answer.
#include <cmath>
#include <future>
#include <thread>

#include "platform/desktop.h"
#include "platform/gtk/gtk_app.h"

// Xlib comes after the program's headers: its macro Status would hide theirs.
// clang-format off
#include <gdk/gdkx.h>
#include <X11/extensions/XInput2.h>
#undef Status
// clang-format on

namespace lumo::platform {
namespace {

// Runs `query` on the main thread and waits for its answer.
template <class T>
Result<T> on_main(App& app, std::function<Result<T>()> query) {
  auto answer = std::make_shared<std::promise<Result<T>>>();
  auto future = answer->get_future();
  if (!app.post([answer, query = std::move(query)] { answer->set_value(query()); })) {
    return Error{"the main loop has ended"};
  }
  try {
    return future.get();
  } catch (const std::future_error&) {
    return Error{"the main loop ended before answering"};  // the closure was dropped unrun
  }
}

// X11 has one scale for the whole screen; GDK hands out logical pixels.
int screen_scale() { return gdk_window_get_scale_factor(gdk_get_default_root_window()); }

Rect physical(const GdkRectangle& r, int scale) {
  return {r.x * scale, r.y * scale, r.width * scale, r.height * scale};
}

class GtkDesktopWindow : public DesktopWindow {
 public:
  explicit GtkDesktopWindow(AppHandle app) : app_(std::move(app)) {}

  Result<bool> is_minimized() override {
    return shell_query<bool>([](Window& w) { return w.is_minimized(); });
  }
  Result<bool> is_maximized() override { return has_state(GDK_WINDOW_STATE_MAXIMIZED); }
  Result<bool> is_fullscreen() override { return has_state(GDK_WINDOW_STATE_FULLSCREEN); }
  Result<bool> is_visible() override {
    return shell_query<bool>([](Window& w) { return w.is_visible(); });
  }
  Result<bool> is_focused() override {
    return shell_query<bool>([](Window& w) { return w.is_foreground(); });
  }
  Result<double> scale_factor() override {
    return gtk_query<double>([](gtk::GtkShellWindow& shell) -> Result<double> {
      GtkWindow* w = shell.gtk_window();
      return double(gtk_widget_get_scale_factor(GTK_WIDGET(w)));
    });
  }
  Result<Point> outer_position() override {
    return gtk_query<Point>([](gtk::GtkShellWindow& shell) -> Result<Point> {
      auto frame = frame_of(shell);
      if (!frame) return Error{frame.error()};
      return Point{frame->x, frame->y};
    });
  }
  Result<Size> outer_size() override {
    return gtk_query<Size>([](gtk::GtkShellWindow& shell) -> Result<Size> {
      auto frame = frame_of(shell);
      if (!frame) return Error{frame.error()};
      return Size{std::uint32_t(frame->width), std::uint32_t(frame->height)};
    });
  }
  // The client-side shadow that GTK announces in _GTK_FRAME_EXTENTS, in device pixels.
  Result<Borders> invisible_borders() override {
    return gtk_query<Borders>([](gtk::GtkShellWindow& shell) -> Result<Borders> {
      GtkWindow* w = shell.gtk_window();
      GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
      if (!gdk) return Error{"the window is not realised"};
      GdkAtom type;
      gint format = 0, length = 0;
      guchar* data = nullptr;
      Borders borders;
      // The length asked for counts four bytes per 32-bit value; the answer holds
      // each value as a long, and `length` counts those bytes.
      if (gdk_property_get(gdk, gdk_atom_intern_static_string("_GTK_FRAME_EXTENTS"),
                           gdk_atom_intern_static_string("CARDINAL"), 0, 4 * 4, FALSE, &type,
                           &format, &length, &data) &&
          format == 32 && length == 4 * sizeof(long)) {
        auto* extents = reinterpret_cast<const long*>(data);  // left, right, top, bottom
        borders = {int(extents[0]), int(extents[2]), int(extents[1]), int(extents[3])};
      }
      g_free(data);
      return borders;
    });
  }
  Result<std::optional<Rect>> current_work_area() override {
    return gtk_query<std::optional<Rect>>(
        [](gtk::GtkShellWindow& shell) -> Result<std::optional<Rect>> {
          GtkWindow* w = shell.gtk_window();
          GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
          if (!gdk) return Error{"the window is not realised"};
          GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk);
          if (!monitor) return std::optional<Rect>();
          GdkRectangle area;
          gdk_monitor_get_workarea(monitor, &area);
          return std::optional(physical(area, screen_scale()));
        });
  }
  Status set_position(Point outer) override {
    auto moved = gtk_query<bool>([outer](gtk::GtkShellWindow& shell) -> Result<bool> {
      double scale = screen_scale();
      shell.place(int(std::lround(outer.x / scale)), int(std::lround(outer.y / scale)));
      return true;
    });
    if (!moved) return Error{moved.error()};
    return {};
  }
  Status set_always_on_top(bool on) override {
    auto done = shell_query<bool>([on](Window& w) -> Result<bool> {
      if (Status s = w.set_always_on_top(on); !s) return Error{s.error()};
      return true;
    });
    if (!done) return Error{done.error()};
    return {};
  }

 private:
  // The outer rectangle, window-manager frame included, in physical pixels.
  static Result<Rect> frame_of(gtk::GtkShellWindow& shell) {
    auto frame = shell.frame_rect();
    if (!frame) return Error{"the window is not realised"};
    return Rect{frame->x, frame->y, frame->width, frame->height};
  }

  Result<bool> has_state(GdkWindowState state) {
    return gtk_query<bool>([state](gtk::GtkShellWindow& shell) -> Result<bool> {
      GtkWindow* w = shell.gtk_window();
      GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
      return gdk && (gdk_window_get_state(gdk) & state) != 0;
    });
  }

  // A question to the shell's own window "main".
  template <class T>
  Result<T> shell_query(std::function<Result<T>(Window&)> query) {
    AppHandle app = app_;
    return on_main<T>(*app_, [app, query = std::move(query)]() -> Result<T> {
      auto window = app->window(MAIN_WINDOW_LABEL);
      if (!window) return Error{"no main window"};
      return query(*window);
    });
  }

  // A question to the GTK window behind "main".
  template <class T>
  Result<T> gtk_query(std::function<Result<T>(gtk::GtkShellWindow&)> query) {
    return shell_query<T>([query = std::move(query)](Window& window) -> Result<T> {
      auto* shell = dynamic_cast<gtk::GtkShellWindow*>(&window);
      if (!shell || !shell->gtk_window()) return Error{"the window is closed"};
      return query(*shell);
    });
  }

  AppHandle app_;
};

// The pointer wakes the docking loop when it moves anywhere on the screen: raw motion
// events of the root window come whichever window has the pointer or holds a grab.
// A warped pointer (XWarpPointer) makes no raw motion, only crossings of our windows.
bool watch_pointer_motion() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  static int xi_opcode = 0;
  int event = 0, error = 0;
  if (xi_opcode || !XQueryExtension(x, "XInputExtension", &xi_opcode, &event, &error)) {
    return false;
  }
  unsigned char bits[XIMaskLen(XI_RawMotion)] = {};
  XISetMask(bits, XI_RawMotion);
  XIEventMask mask{XIAllMasterDevices, int(sizeof(bits)), bits};
  XISelectEvents(x, DefaultRootWindow(x), &mask, 1);
  gdk_window_add_filter(
      nullptr,
      +[](GdkXEvent* native, GdkEvent*, gpointer) {
        auto* e = static_cast<XEvent*>(native);
        bool crossing = e->type == EnterNotify || e->type == LeaveNotify;
        if (e->type == GenericEvent && e->xcookie.extension == xi_opcode) {
          int type = e->xcookie.evtype;
          crossing = type == XI_RawMotion || type == XI_Enter || type == XI_Leave;
        }
        if (crossing) DESKTOP_CHANGED.notify();
        return GDK_FILTER_CONTINUE;
      },
      nullptr);
  return true;
}

// A screen that changes its size or its monitors wakes the docking loop: a window docked
// out of sight does not move, and no event of its own says that its edge has moved.
bool watch_monitors() {
  GdkScreen* screen = gdk_screen_get_default();
  if (!screen) return false;
  for (const char* signal : {"size-changed", "monitors-changed"}) {
    g_signal_connect(screen, signal,
                     G_CALLBACK(+[](GdkScreen*, gpointer) { DESKTOP_CHANGED.notify(); }), nullptr);
  }
  return true;
}

class GtkDesktop : public Desktop {
 public:
  explicit GtkDesktop(AppHandle app) : app_(std::move(app)) {
    on_main<bool>(*app_, []() -> Result<bool> {
      bool pointer = watch_pointer_motion();
      bool monitors = watch_monitors();
      return pointer && monitors;
    });
  }

  std::shared_ptr<DesktopWindow> main_window() override {
    AppHandle app = app_;
    auto exists = on_main<bool>(
        *app_, [app]() -> Result<bool> { return app->window(MAIN_WINDOW_LABEL) != nullptr; });
    if (!exists || !*exists) return nullptr;
    return std::make_shared<GtkDesktopWindow>(app_);
  }

  Result<Point> cursor_position() override {
    return on_main<Point>(*app_, []() -> Result<Point> {
      GdkDisplay* display = gdk_display_get_default();
      GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
      GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
      if (!pointer) return Error{"no pointer"};
      int x = 0, y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      int scale = screen_scale();
      return Point{x * scale, y * scale};
    });
  }

  bool monitor_contains(Point point) override {
    auto inside = on_main<bool>(*app_, [point]() -> Result<bool> {
      GdkDisplay* display = gdk_display_get_default();
      if (!display) return false;
      int scale = screen_scale();
      for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
        GdkRectangle geometry;
        gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &geometry);
        Rect r = physical(geometry, scale);
        if (point.x >= r.x && point.x < r.x + r.width && point.y >= r.y &&
            point.y < r.y + r.height) {
          return true;
        }
      }
      return false;
    });
    return inside && *inside;
  }

  Clock::time_point now() override { return Clock::now(); }
  void sleep_for(std::chrono::milliseconds duration) override {
    std::this_thread::sleep_for(duration);
  }
  void wait_for_change() override { DESKTOP_CHANGED.wait(); }

 private:
  AppHandle app_;
};

}  // namespace

std::unique_ptr<Desktop> open_desktop(AppHandle app) {
  return std::make_unique<GtkDesktop>(std::move(app));
}

}  // namespace lumo::platform
